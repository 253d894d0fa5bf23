#include "view/colours_mode.h"

#include <memory>
#include <string>

#include "view/page/listing.h"
#include "view/page/view_file.h"
#include "view/table/colour_census.h"
#include "view/table/table_skeleton.h"

namespace hueshift::view {

namespace {

std::string count(unsigned long n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

// The text is written by length and not used as a format, so a percent sign in a file name stays
// as it is.
void write_line(dos::Output& out, const std::string& text) {
  const std::string line = text + "\n";
  out.write(line.data(), line.size());
}

}  // namespace

int run_colours_mode(const ViewOptions& options, const ViewEnvironment& environment,
                     const colour::AttributeMap* map, dos::Output& out, dos::Output& err) {
  const bool skeleton = options.table_skeleton;
  // The skeleton is the table text alone on standard output; what the
  // listing would say of a file goes to the error stream.
  dos::Output& notes = skeleton ? err : out;
  ColourCensus all_files{};
  auto page = std::make_unique<PageBytes>();
  bool all_clean = true;
  bool missing = false;
  bool any_read = false;  // a page of some file was read
  for (const std::string& file : options.files) {
    if (!skeleton) write_line(out, file);
    ColourCensus census{};
    CensusOutput counter(census);
    const FileReading reading =
        read_view_file(file, environment.drives, {options.menu, options.page}, map, counter, *page);
    if (!skeleton) {
      for (unsigned a = 0; a < census.size(); ++a) {
        if (census[a].cells == 0) continue;
        write_line(out, colour_line(static_cast<uint8_t>(a), census[a], environment.colour,
                                    options.bright_background));
      }
      if (attributes_in_use(census) == 0 && reading.page_found) {
        write_line(out, "  no attributes: the pages chosen hold no cells");
      }
    }
    merge_census(census, all_files);
    any_read = any_read || reading.page_found;

    // In the skeleton's notes every line names its file.
    const std::string about = skeleton ? "hueview: " + file + ": " : "  ";
    if (!reading.missing.empty()) {
      write_line(notes, about + reading.missing);
      missing = true;
    }
    if (!skeleton || reading.verdict.code != work::kOk) {
      write_line(notes, about + verdict_line(reading.verdict, reading.open_error));
    }
    all_clean = all_clean && reading.verdict.code == work::kOk;
  }

  if (!skeleton && options.files.size() > 1) {
    write_line(out, "all " + count(options.files.size(), "file", "files") + ": " +
                        count(attributes_in_use(all_files), "attribute", "attributes") + " in use");
  }
  if (skeleton && !any_read) {
    // A table of no attributes would load and change nothing: it is not
    // written, and the run does not pass for a clean one.
    write_line(err, "hueview: no table written: no page of these files could be read");
    return kViewFailed;
  }
  if (skeleton) {
    const Skeleton table = table_skeleton(all_files, options.files);
    out.write(table.text.data(), table.text.size());
    if (table.shortened) {
      write_line(err,
                 "hueview: the file names and cell counts are left out of the table's comments, "
                 "to keep it within hueshift's limit of 11616 bytes");
    }
  }
  if (missing) return kViewFailed;
  return all_clean ? kViewClean : kViewWouldStop;
}

}  // namespace hueshift::view
