// hueview --dry-run: a hueshift command run over a copy-on-write view of
// the host, so that nothing is written, followed by a plan of what the
// real run would do.
//
// The run is hueshift's own (driver::run, the parser, the walker, the
// converter, the colour table loader); only its Dos differs: reads come
// from the files, writes stay in memory, so a file selected twice is seen
// converted once before its second conversion, as the real run would see
// it. The output is (a) hueshift's output as the run prints it, then (b)
// the plan: every file in the order it would be converted, with its menus,
// pages and verdict; the files selected more than once; every entry passed
// over in the directories searched, and why; the reason of a "bad file
// specification"; and the status hueshift would end with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/backup_store.h"
#include "dos/dos.h"
#include "dos/file_query.h"
#include "dos/hidden_entries.h"
#include "dos/output.h"
#include "driver/backup_folder_check.h"
#include "job/job_clock.h"
#include "job/journal.h"

namespace hueshift::view {

// The dry run's exit status: 0 when hueshift would end with 0 and convert
// no file twice, else 1.
inline constexpr int kDryRunClean = 0;
inline constexpr int kDryRunNotClean = 1;

// What a report sees of every conversion in the plan.
class PlannedFiles {
 public:
  PlannedFiles() = default;
  PlannedFiles(const PlannedFiles&) = delete;
  PlannedFiles& operator=(const PlannedFiles&) = delete;
  virtual ~PlannedFiles() = default;

  // Before the first conversion is shown: the identity of every file the
  // run opened, for reading or for writing (its colour table, the files it
  // converts), where the backend tells it.
  virtual void on_files_opened(const std::vector<dos::FileIdentity>& files) {
    static_cast<void>(files);
  }
  // Conversion `number` (from 1) of the file `path` (its DOS path):
  // `before` holds the file as the conversion found it, at `before_path`,
  // and `after` as it left it, at `after_path`; `verdict` is the plan's
  // verdict line for it; `identity` is the file's identity on the host, or
  // null when the backend cannot tell it.
  virtual void on_planned_file(std::size_t number, const std::string& path, dos::Dos& before,
                               const char* before_path, dos::Dos& after, const char* after_path,
                               const std::string& verdict, const dos::FileIdentity* identity) = 0;
  // The run refused the specification `argument`, for `reason` (the
  // plan's words).
  virtual void on_bad_specification(const std::string& argument, const std::string& reason) {
    static_cast<void>(argument);
    static_cast<void>(reason);
  }
};

// What a dry run is given beside its arguments and its Dos, each optional.
struct DryRunHooks {
  // The entries that the Dos hides (null: none are listed).
  dos::HiddenEntryQuery* hidden = nullptr;
  // The backup folder: the run asks it, as the real run would, whether a
  // copy is there and whether one could be begun, but makes none (the plan
  // lists the copies it would make).
  dos::BackupStore* backup = nullptr;
  // Shown every file of the plan.
  PlannedFiles* planned = nullptr;
  // With `backup`: the job's journal (read, its new lines kept in memory)
  // and the clock of its lines, as driver::RunHooks takes them.
  job::Journal* journal = nullptr;
  job::JobClock* clock = nullptr;
  // What the backup folder has free: the plan marks the first copy that
  // would not fit (each copy's size rounded up to whole blocks), and the
  // run is not clean.
  const driver::BackupRoom* backup_room = nullptr;
  // Lines of dos::container_file_lines: the plan lists the host files
  // behind the virtual machine disks that the run reads or writes.
  const std::vector<std::string>* host_files = nullptr;
};

// Runs hueshift with `args` (its arguments, without the program's name)
// over a copy-on-write view of `dos`, and prints its output and the plan
// to `out`. Never writes through `dos` or the backup store. Returns the
// exit status above.
int dry_run(const std::vector<std::string>& args, dos::Dos& dos, dos::Output& out,
            const DryRunHooks& hooks = {});

// A set-up that hueshift would refuse before touching anything (a mapping
// that cannot be opened; a backup folder that is missing, cannot be
// written, holds a drive or is in use): prints to `out` its banner and
// `error`, as hueshift prints them, and the plan's note that it would
// touch no file. Returns kDryRunNotClean.
int refused_dry_run(const std::string& error, dos::Output& out);

// The same on the host, set up as hueshift sets it up (driver/run_setup.h): the drives of
// HUESHIFT_DRIVES (their host folders' hidden entries listed), or else drive
// C: as the working directory (on Windows, Windows' own drives beside those
// it maps, as hueshift.exe sees them); HUESHIFT_BACKUP's folder hidden on
// every host folder. A set-up that hueshift would refuse (a mapping that cannot
// be opened, a backup folder that is missing, not writable or holds a
// drive) is hueshift's output, its banner and the line, then the plan's
// note that it would stop before any file, and kDryRunNotClean.
int dry_run_on_host(const std::vector<std::string>& args, dos::Output& out,
                    PlannedFiles* planned = nullptr);

}  // namespace hueshift::view
