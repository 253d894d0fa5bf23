// huerestore's command line, the same on every host: the options, the
// backup folder and the DOS file specifications, its usage text and its
// exit statuses. Each host's main opens the job and the drives and hands
// them to run_restore.
#pragma once

#include <string>
#include <vector>

#include "dos/backup_store.h"
#include "dos/dos.h"
#include "dos/output.h"
#include "job/job_clock.h"
#include "job/journal.h"
#include "job/restore.h"

namespace hueshift::driver {

inline constexpr int kRestored = 0;
inline constexpr int kRestoreUsage = 1;
inline constexpr int kNotRestored = 2;

struct RestoreRequest {
  job::RestoreOptions options;
  bool list = false;               // --list: the job's files, nothing written
  std::string folder;              // DIR, as given
  std::size_t folder_at = 0;       // its index among the arguments
  std::vector<std::string> specs;  // FILEn
};

// Reads the arguments after the program's name. True with `request` to
// restore; false when the command is done: `status` is then its exit
// status, with the usage or the version printed on `out`.
bool parse_restore_command(const std::vector<std::string>& args, dos::Output& out,
                           RestoreRequest& request, int& status);

// Restores (or lists) what `request` chooses; its exit status.
int run_restore(const RestoreRequest& request, dos::Dos& dos, dos::BackupStore& store,
                job::Journal& journal, job::JobClock& clock, dos::Output& out);

}  // namespace hueshift::driver
