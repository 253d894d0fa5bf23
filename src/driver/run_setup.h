// The set-up of a hueshift run on this host, made in one place for
// hueshift, hueview's dry run and its report: HUESHIFT_DRIVES (read once)
// opened into the run's drives, HUESHIFT_BACKUP's folder hidden in every
// host folder of them, and its job, the journal locked and read. Each host
// has one function that makes it (posix_setup.cc, win_setup.cc), and one
// that makes huerestore's from the folder its command line names
// (open_restore_setup in posix_setup.h, win_setup.h); what they hand out
// is the host's own but seen through the portable interfaces.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "dos/backup_store.h"
#include "dos/drives/host_drives.h"
#include "dos/output.h"
#include "driver/backup_folder_check.h"
#include "driver/run.h"
#include "job/job_clock.h"
#include "job/journal.h"

namespace hueshift::driver {

enum class SetupFor {
  // hueshift: the drives opened for writing, the journal locked for
  // writing, the temporary copies a killed run left removed.
  kRun,
  // hueview's dry run: the drives opened as kRun's but nothing written
  // (DriveAccess::kDryRun), the journal read-locked and its new lines kept
  // in memory, the host folders noting what their searches pass over, and
  // what the backup folder has free.
  kDryRun,
};

struct RunSetup {
  // What the host's set-up keeps alive behind the pointers below.
  struct Held {
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    virtual ~Held() = default;
  };

  dos::HostDrives drives;
  std::unique_ptr<Held> held;          // declared after `drives`: goes first
  dos::BackupStore* backup = nullptr;  // null without a backup folder
  job::Journal* journal = nullptr;     // the job's journal; null without a backup folder
  job::JobClock* clock = nullptr;      // the clock of the journal's lines
  // kDryRun with a backup folder: what it has free, when the host tells.
  std::optional<BackupRoom> backup_room;

  // Keeps a host's `parts` (a Held with its `backup` store, null without
  // one, and its `job`) and points the fields above at them.
  template <typename Parts>
  void keep(std::unique_ptr<Parts> parts) {
    Parts& kept = *parts;
    held = std::move(parts);
    backup = kept.backup.get();
    journal = kept.job.journal.get();
    clock = &kept.job.clock;
  }

  // The run's drives.
  dos::Dos& dos() const { return *drives.dos; }
  // The backup store, the journal and the clock, for driver::run.
  RunHooks hooks() const { return {.backup = backup, .journal = journal, .clock = clock}; }
};

// Sets up the run from the process's environment and working directory.
// False when hueshift must not start (a mapping that cannot be opened
// whole; a backup folder that is missing, no folder, not writable, holds a
// drive or is in use): `error` holds the one line hueshift prints, in the
// code page it prints in.
bool open_run_setup(SetupFor purpose, RunSetup& setup, std::string& error);

// hueshift on this host: the run set up by open_run_setup(kRun), then
// driver::run with `argc`/`argv` over its drives, printing to `out`. A
// set-up that must not start prints the banner and its line. What went
// into a container is flushed before it returns (a failed flush is a
// failed write), and `out` too. Returns the exit status.
int run_on_host(int argc, const char* const* argv, dos::Output& out);

}  // namespace hueshift::driver
