#include "view/viewer.h"

#include <memory>
#include <string>
#include <vector>

#include "colour/attribute_map.h"
#include "dos/posix/host_dos.h"
#include "view/colour_warnings.h"
#include "view/colours_mode.h"
#include "view/design_mode.h"
#include "view/list_mode.h"
#include "view/listing.h"
#include "view/page_store.h"
#include "view/view_file.h"
#include "view/view_map.h"

namespace hueshift::view {

int run_view(const ViewOptions& options, const ViewEnvironment& environment, dos::Output& out,
             dos::Output& err) {
  // A colour table is named as hueshift names it: on the drives hueshift
  // would see from here (those of HUESHIFT_DRIVES when it maps any).
  const bool mapped = environment.drives != nullptr;
  std::unique_ptr<dos::HostDos> drive_c;
  if (!mapped && (!options.check_table.empty() || !options.map_path.empty())) {
    drive_c = std::make_unique<dos::HostDos>(environment.drive_root);
  }
  dos::Dos* table_drives = mapped ? environment.drives : drive_c.get();
  if (!options.check_table.empty()) {
    // The files' pages, read once, for the warnings of the map on them.
    PageStore store;
    auto page = std::make_unique<PageBytes>();
    for (const std::string& file : options.files) {
      store.begin_file(file);
      const FileReading reading = read_view_file(
          file, environment.drives, {options.menu, options.page}, nullptr, store, *page);
      if (reading.verdict.code != work::kOk) {
        err.print("hueview: %s: %s\n", file.c_str(),
                  verdict_line(reading.verdict, reading.open_error).c_str());
      }
    }
    const ScreenCheck screens = [&store](const colour::AttributeMap& table) {
      std::vector<std::string> lines;
      for (const ColourWarning& w : find_colour_warnings(store.pages(), table)) {
        lines.push_back(warning_line(w, store.files()));
      }
      return lines;
    };
    return check_view_table(*table_drives, environment.drive_root, options.check_table, out, mapped,
                            options.files.empty() ? nullptr : &screens);
  }
  if (options.design) {
    // The design starts from the table it opens, or changes nothing.
    colour::AttributeMap opened{};
    colour::reset_attribute_map(opened);
    std::string text;
    if (!options.map_path.empty() &&
        (!load_view_map(*table_drives, environment.drive_root, options.map_path, opened, err,
                        mapped) ||
         !read_view_table_text(*table_drives, options.map_path, text))) {
      return kViewFailed;
    }
    const bool plain_name = options.map_path.find_first_of(":\\/") == std::string::npos;
    const std::string save_path = !options.save_path.empty()                ? options.save_path
                                  : !options.map_path.empty() && plain_name ? options.map_path
                                                                            : "DESIGN.TAB";
    return run_design_mode(options, environment, opened, text, save_path, out, err);
  }
  colour::AttributeMap map = colour::default_attribute_map();
  const colour::AttributeMap* shown_map = nullptr;
  if (!options.map_path.empty()) {
    if (!load_view_map(*table_drives, environment.drive_root, options.map_path, map, err, mapped)) {
      return kViewFailed;
    }
    shown_map = &map;
  } else if (options.mono) {
    shown_map = &map;
  }
  if (options.colours || options.table_skeleton) {
    return run_colours_mode(options, environment, shown_map, out, err);
  }
  return run_list_mode(options, environment, shown_map, out, err);
}

}  // namespace hueshift::view
