// One run of hueview: the mode its options choose (view_mode, the one
// place that chooses), then that mode, each in its own file (report_mode.h,
// the dry run of dry_run.h, check_mode.h, design_mode.h, colours_mode.h,
// list_mode.h), the file modes over the colour table they are asked to show
// the files through, each reading its files into the outputs it wants
// (page_output.h).
#pragma once

#include "dos/output.h"
#include "view/view_environment.h"
#include "view/view_options.h"

namespace hueshift::view {

enum class ViewMode {
  kReport,      // --report DIR: the dry run's plan as a report
  kDryRun,      // --dry-run: hueshift's run over a copy-on-write view
  kCheckTable,  // --check-table
  kDesign,      // --design (POSIX only)
  kColours,     // --colours, --table-skeleton
  kList,        // the listing and verdicts, --show, --png
};

// The mode that `options` choose.
ViewMode view_mode(const ViewOptions& options);

// What a program gives run_hueview of its host.
class ViewHost {
 public:
  ViewHost() = default;
  ViewHost(const ViewHost&) = delete;
  ViewHost& operator=(const ViewHost&) = delete;
  virtual ~ViewHost() = default;

  // Sets up `environment` for the file mode `mode` (kCheckTable and after):
  // the drives, the terminal or console. False, with its line on `err`,
  // when the run ends there (a bad drive mapping).
  virtual bool open_environment(ViewMode mode, const ViewOptions& options,
                                ViewEnvironment& environment, dos::Output& err) = 0;
};

// Runs hueview with parsed `options` in the mode they choose: --report and
// --dry-run set up hueshift's run themselves; every other mode reads its
// files in the environment `host` sets up (run_view). Returns the mode's
// exit status.
int run_hueview(const ViewOptions& options, ViewHost& host, dos::Output& out, dos::Output& err);

// Runs the file mode of `options` (kCheckTable and after), writing the listing, colours or
// drawings to `out` and problems to `err` (with --table-skeleton the table
// alone goes to `out`, the rest to `err`). Files are opened for reading
// only. Returns the exit status: kViewClean, kViewWouldStop, or kViewFailed
// when the colour table cannot be loaded (nothing else is done then), a PNG
// cannot be written, or a file lacks the menu or page that -m/-p ask for.
// With --check-table, the status of check_view_table.
int run_view(const ViewOptions& options, const ViewEnvironment& environment, dos::Output& out,
             dos::Output& err);

}  // namespace hueshift::view
