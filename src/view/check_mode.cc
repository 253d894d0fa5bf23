/*
 * Reads the pages of all given files into one store first, then passes the table check a callback
 * that turns the map it is called with into warning lines for those pages.
 */
#include "view/check_mode.h"

#include <memory>
#include <string>
#include <vector>

#include "view/page/listing.h"
#include "view/page/page_store.h"
#include "view/page/view_file.h"
#include "view/table/colour_warnings.h"
#include "view/table/view_map.h"

namespace hueshift::view {

int run_check_mode(const ViewOptions& options, const ViewEnvironment& environment,
                   dos::Dos& table_drives, dos::Output& out, dos::Output& err) {
  // The files' pages, read once, for the warnings of the map on them.
  PageStore store;
  auto page = std::make_unique<PageBytes>();
  for (const std::string& file : options.files) {
    store.begin_file(file);
    const FileReading reading = read_view_file(file, environment.drives,
                                               {options.menu, options.page}, nullptr, store, *page);
    // A bad verdict is reported but ends neither the loop nor the run: the status returned comes
    // from the table check alone.
    if (reading.verdict.code != work::kOk) {
      err.print("hueview: %s: %s\n", file.c_str(),
                verdict_line(reading.verdict, reading.open_error).c_str());
    }
  }
  // Holds `store` by reference, so it may be called only while this function runs.
  const ScreenCheck screens = [&store](const colour::AttributeMap& table) {
    std::vector<std::string> lines;
    for (const ColourWarning& w : find_colour_warnings(store.pages(), table)) {
      lines.push_back(warning_line(w, store.files()));
    }
    return lines;
  };
  // Without files the pointer is null, which differs from a callback that finds nothing and
  // returns an empty list.
  return check_view_table(table_drives, environment.drive_root, options.check_table, out,
                          environment.drives != nullptr && !environment.own_drives,
                          options.files.empty() ? nullptr : &screens);
}

}  // namespace hueshift::view
