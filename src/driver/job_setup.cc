/*
 * Words the failures around a backup folder's journal and loads that journal. The access mode
 * decides whether a line starts with the variable's name, and whether the journal is read from the
 * file or from a copy in memory.
 */
#include "driver/job_setup.h"

#include <utility>

namespace hueshift::driver {
std::string job_prefix(JobAccess access) {
  return is_restore(access) ? "" : std::string(kBackupVariable) + ": ";
}

std::string job_in_use_error(JobAccess access, const std::string& shown) {
  return (is_restore(access) ? shown + ": " : job_prefix(access)) +
         "the backup folder is in use by another run";
}

std::string restore_line(const std::string& error) {
  const std::string variable = job_prefix(JobAccess::kWrite);
  // Searching from position 0 matches only at the start, so a line without the prefix, or with it
  // further on, comes back unchanged.
  return error.rfind(variable, 0) == 0 ? error.substr(variable.size()) : error;
}

std::string no_job_error(const std::string& shown) {
  return shown + ": no job here (no " + job::kJournalName +
         "): not the backup folder of a hueshift run; nothing restored";
}

bool load_job(dos::JournalFile& file, JobAccess access, const std::string& journal_path,
              std::unique_ptr<dos::MemoryJournalFile>& probe,
              std::unique_ptr<job::Journal>& journal, std::string& error) {
  dos::JournalFile* source = &file;
  if (is_probe(access)) {
    std::string text;
    if (!file.read_all(text)) {
      error = job_prefix(access) + journal_path + ": the journal cannot be read";
      return false;
    }
    probe = std::make_unique<dos::MemoryJournalFile>(std::move(text));
    source = probe.get();
  }
  // Set before the load, so `journal` is non-null even when loading fails: callers must go by the
  // result, not the pointer.
  journal = std::make_unique<job::Journal>(*source);
  std::string reason;
  if (!journal->load(reason)) {
    error = job_prefix(access) + journal_path + ": " + reason;
    return false;
  }
  // No job, no restore: a journal of no file has no original to give back.
  if (is_restore(access) && journal->files().empty()) {
    error = journal_path + ": the job converted no file; nothing restored";
    return false;
  }
  return true;
}

}  // namespace hueshift::driver
