/*
 * Loads a job's journal from a file the caller has already opened, and puts any failure into one
 * error line that starts with the backup variable's name.
 */
#include "driver/job_setup.h"

#include <utility>

namespace hueshift::driver {
namespace {

std::string prefix() { return std::string(kBackupVariable) + ": "; }

}  // namespace

std::string job_in_use_error() { return prefix() + "the backup folder is in use by another run"; }

bool load_job(dos::JournalFile& file, JobAccess access, const std::string& journal_path,
              std::unique_ptr<dos::MemoryJournalFile>& probe,
              std::unique_ptr<job::Journal>& journal, std::string& error) {
  dos::JournalFile* source = &file;
  if (access == JobAccess::kProbe) {
    std::string text;
    if (!file.read_all(text)) {
      error = prefix() + journal_path + ": the journal cannot be read";
      return false;
    }
    probe = std::make_unique<dos::MemoryJournalFile>(std::move(text));
    source = probe.get();
  }
  journal = std::make_unique<job::Journal>(*source);
  std::string reason;
  // `journal` is set even when loading fails, so callers must go by the return value, not by a
  // non-null pointer.
  if (!journal->load(reason)) {
    error = prefix() + journal_path + ": " + reason;
    return false;
  }
  return true;
}

}  // namespace hueshift::driver
