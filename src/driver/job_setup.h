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
  kWrite,  // a run or a restore: the journal locked for writing
  kProbe,  // a dry run: read-locked, its lines kept in memory
};

// The line for a journal that another process holds.
std::string job_in_use_error();

// Loads the journal of `file` (open and locked) into `journal`; for a
// probe, over a copy of its text in `probe`, so that nothing is written.
// `journal_path` names the file in the error line. False with one line in
// `error`.
bool load_job(dos::JournalFile& file, JobAccess access, const std::string& journal_path,
              std::unique_ptr<dos::MemoryJournalFile>& probe,
              std::unique_ptr<job::Journal>& journal, std::string& error);

}  // namespace hueshift::driver
