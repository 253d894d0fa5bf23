/*
 * Chooses the one mode that the parsed options ask for and hands the run to that mode's function.
 * The report and the dry run leave before the host is asked for an environment; the other modes go
 * on to run_view, which finds the drives a colour table is named on, loads the table and passes
 * the map along. A step that fails on the way returns kViewFailed; otherwise the mode's own status
 * is the result.
 */
#include "view/viewer.h"

#include <memory>

#include "colour/attribute_map.h"
#include "view/check_mode.h"
#include "view/colours_mode.h"
#include "view/dry_run/dry_run.h"
#include "view/list_mode.h"
#include "view/report_mode.h"
#include "view/table/view_map.h"

#ifndef _WIN32
#include "dos/posix/posix_dos.h"
#include "view/design_mode.h"
#endif

namespace hueshift::view {

// The first match wins, so the order decides when several options are set: a report folder comes
// before dry_run. kList is what is left, --show and --png included.
ViewMode view_mode(const ViewOptions& options) {
  if (!options.report_dir.empty()) return ViewMode::kReport;
  if (options.dry_run) return ViewMode::kDryRun;
  if (!options.check_table.empty()) return ViewMode::kCheckTable;
  if (options.design) return ViewMode::kDesign;
  if (options.colours || options.table_skeleton) return ViewMode::kColours;
  return ViewMode::kList;
}

int run_hueview(const ViewOptions& options, ViewHost& host, dos::Output& out, dos::Output& err) {
  const ViewMode mode = view_mode(options);
#ifdef _WIN32
  if (mode == ViewMode::kDesign) {
    err.print(
        "hueview: this Windows build has no designer (--design): it needs libcaca, which is not "
        "built for Windows\n");
    return kViewFailed;
  }
#endif
  if (mode == ViewMode::kReport) {
    return run_report_mode(options.report_dir, options.hueshift_args, options.command, out, err);
  }
  if (mode == ViewMode::kDryRun) return dry_run_on_host(options.hueshift_args, out);
  ViewEnvironment environment;
  if (!host.open_environment(mode, options, environment, err)) return kViewFailed;
  return run_view(options, environment, out, err);
}

int run_view(const ViewOptions& options, const ViewEnvironment& environment, dos::Output& out,
             dos::Output& err) {
  // A colour table is named as hueshift names it: on the drives hueshift
  // would see from here (those of HUESHIFT_DRIVES when it maps any).
  const bool mapped = environment.drives != nullptr && !environment.own_drives;
  // Owns the drives made here until the mode returns, as table_drives only points at them.
  std::unique_ptr<dos::Dos> drive_c;
#ifndef _WIN32
  if (environment.drives == nullptr &&
      (!options.check_table.empty() || !options.map_path.empty())) {
    drive_c = std::make_unique<dos::HostDos>(environment.drive_root);
  }
#endif
  // Stays null for --design without --map when the environment has no drives, so run_design_mode
  // must accept null.
  dos::Dos* table_drives = environment.drives != nullptr ? environment.drives : drive_c.get();
  const ViewMode mode = view_mode(options);
  if (mode == ViewMode::kCheckTable) {
    return run_check_mode(options, environment, *table_drives, out, err);
  }
#ifndef _WIN32
  if (mode == ViewMode::kDesign) {
    return run_design_mode(options, environment, table_drives, out, err);
  }
#endif
  colour::AttributeMap map = colour::default_attribute_map();
  // Null tells the mode that no map was asked for. --mono shows `map` just as it starts out, the
  // built-in one.
  const colour::AttributeMap* shown_map = nullptr;
  if (!options.map_path.empty()) {
    if (!load_view_map(*table_drives, environment.drive_root, options.map_path, map, err, mapped)) {
      return kViewFailed;
    }
    shown_map = &map;
  } else if (options.mono) {
    shown_map = &map;
  }
  if (mode == ViewMode::kColours) {
    return run_colours_mode(options, environment, shown_map, out, err);
  }
  return run_list_mode(options, environment, shown_map, out, err);
}

}  // namespace hueshift::view
