// What every host does alike once it holds a job's journal file: reads it,
// keeps a dry run's lines in memory, and loads the journal, with the lines
// that hueshift, hueview's dry run and huerestore print when that fails.
#pragma once

#include <memory>
#include <string>

#include "dos/journal_file.h"
#include "job/journal.h"

namespace hueshift::driver {

// The environment variable naming the backup folder.
inline constexpr const char* kBackupVariable = "HUESHIFT_BACKUP";

enum class JobAccess {
  kWrite,         // a run: the journal locked for writing, made when it is not there
  kProbe,         // a dry run: read-locked, its lines kept in memory; none reads as empty
  kRestore,       // huerestore: locked for writing; a folder without one is refused
  kRestoreProbe,  // huerestore --dry-run or --list: as a dry run, but none is refused
};

inline bool is_restore(JobAccess access) {
  return access == JobAccess::kRestore || access == JobAccess::kRestoreProbe;
}
inline bool is_probe(JobAccess access) {
  return access == JobAccess::kProbe || access == JobAccess::kRestoreProbe;
}

// What the lines about the folder `shown` begin with: "HUESHIFT_BACKUP: "
// for a run and its dry run, "" for huerestore, whose lines name the
// folder it was given (DIR) themselves.
std::string job_prefix(JobAccess access);

// The line for a journal that another process holds.
std::string job_in_use_error(JobAccess access, const std::string& shown);
// `error`, a line of the backup folder's set-up, as huerestore says it:
// without the variable's name, which it was not given.
std::string restore_line(const std::string& error);

// huerestore's line for a folder without a journal: no job, no restore.
std::string no_job_error(const std::string& shown);

// Loads the journal of `file` (open and locked) into `journal`; for a
// probe, over a copy of its text in `probe`, so that nothing is written.
// `journal_path` names the file in the error line. False with one line in
// `error`.
bool load_job(dos::JournalFile& file, JobAccess access, const std::string& journal_path,
              std::unique_ptr<dos::MemoryJournalFile>& probe,
              std::unique_ptr<job::Journal>& journal, std::string& error);

}  // namespace hueshift::driver
