/*
 * Runs the plain mode over the named files and turns the outcome into an exit status. The outputs
 * are gathered first, then read_view_file sends the content of each file to them, between the
 * lines for its name and its verdict. Files are handled in the order given, and a bad one does not
 * end the loop.
 */
#include "view/list_mode.h"

#include <memory>
#include <string>
#include <vector>

#include "view/kept_files.h"
#include "view/page/listing.h"
#include "view/page/png_names.h"
#include "view/page/png_output.h"
#include "view/page/terminal_output.h"
#include "view/page/view_file.h"

namespace hueshift::view {

namespace {

void write_line(dos::Output& out, const std::string& text) {
  const std::string line = text + "\n";
  out.write(line.data(), line.size());
}

}  // namespace

int run_list_mode(const ViewOptions& options, const ViewEnvironment& environment,
                  const colour::AttributeMap* map, dos::Output& out, dos::Output& err) {
  ListingOutput listing(out);
  TerminalOutput terminal({environment.colour, options.bright_background}, options.side_by_side,
                          out);
  PageOutputs outputs;
  outputs.add(listing);
  if (options.show) {
    // The environment's own screen takes precedence; `terminal` receives pages when there is none.
    outputs.add(environment.screen != nullptr ? *environment.screen
                                              : static_cast<PageOutput&>(terminal));
  }
  const bool png = !options.png_dir.empty();
  // Done before any file is read, so a folder that cannot be made ends the run without a partial
  // listing.
  if (png && !make_directory(options.png_dir, err)) return kViewFailed;
  // No image lands on a file being viewed, the colour table or a disk image
  // of the drives.
  std::vector<FileIdentity> inputs;
  std::vector<std::string> named = options.files;
  if (!options.map_path.empty()) named.push_back(options.map_path);
  keep_named_files(named, environment.drives, inputs);
  keep_mapped_images(inputs);
  // Made from the whole list at once and used by index, so stems[i] belongs to options.files[i].
  const std::vector<std::string> stems = image_stems(options.files);
  std::vector<FileIdentity> images;
  PngOutput pictures(
      {options.png_dir, options.png_scale, options.side_by_side, options.bright_background}, inputs,
      images, out, err);
  if (png) outputs.add(pictures);

  // One page buffer serves all the files, each reading overwriting the last.
  auto page = std::make_unique<PageBytes>();
  bool all_clean = true;
  bool missing = false;
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const std::string& file = options.files[i];
    write_line(out, file);
    // Must come before the reading, during which the pages are drawn and their images named.
    pictures.set_stem(stems[i]);
    const FileReading reading =
        read_view_file(file, environment.drives, {options.menu, options.page}, map, outputs, *page);
    if (!reading.missing.empty()) {
      write_line(out, "  " + reading.missing);
      missing = true;
    }
    write_line(out, "  " + verdict_line(reading.verdict, reading.open_error));
    // Once false it stays false: a good file after a bad one does not clear the result.
    all_clean = all_clean && reading.verdict.code == work::kOk;
  }
  // Failures outrank verdicts. With two sound files and a requested page missing from one, the
  // status is kViewFailed; kViewWouldStop needs a verdict other than kOk and no failure.
  if (pictures.failed()) return kViewFailed;
  if (missing) return kViewFailed;
  return all_clean ? kViewClean : kViewWouldStop;
}

}  // namespace hueshift::view
