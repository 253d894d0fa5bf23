#include "driver/posix_setup.h"

#include "dos/posix/posix_backup_folder.h"
#include "driver/backup_folder_check.h"

namespace hueshift::driver {
namespace {

// Copies made inside a drive would be selected there, and rewritten.
std::string inside_error(char letter) {
  return std::string("HUESHIFT_BACKUP: drive ") + letter + ": lies inside the backup folder";
}

}  // namespace

HostSetup make_host_setup(const std::string& root, const char* backup_folder) {
  HostSetup setup;
  setup.dos = std::make_unique<dos::HostDos>(root);
  if (backup_folder != nullptr && backup_folder[0] != '\0') {
    setup.backup = std::make_unique<dos::HostBackupStore>(backup_folder);
    setup.error = check_backup_folder(backup_folder);
    if (!setup.error.empty()) return setup;
    setup.dos->hide_directory(backup_folder);
    if (setup.dos->root_within(backup_folder)) setup.error = inside_error('C');
  }
  return setup;
}

std::unique_ptr<dos::HostBackupStore> make_drives_backup(dos::HostDrives& drives,
                                                         const char* backup_folder,
                                                         std::string& error) {
  if (backup_folder == nullptr || backup_folder[0] == '\0') return nullptr;
  error = check_backup_folder(backup_folder);
  if (!error.empty()) return nullptr;
  auto store = std::make_unique<dos::HostBackupStore>(backup_folder);
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (dos::HostFolder* folder = drives.folder(letter)) {
      folder->hide_directory(backup_folder);
      if (error.empty() && folder->root_within(backup_folder)) error = inside_error(letter);
    }
  }
  if (!error.empty()) return nullptr;
  return store;
}

bool open_host_job(const char* backup_folder, JobAccess access, HostJob& job, std::string& error) {
  const std::string folder = backup_folder;
  const std::string prefix = std::string(kBackupVariable) + ": ";
  // The folder's own name first: nothing is made in a folder that is not
  // the user's alone.
  if (!dos::check_backup_folder(folder, false, error)) {
    error = prefix + error;
    return false;
  }
  const bool write = access == JobAccess::kWrite;
  std::string reason;
  switch (job.file.open(folder, job::kJournalName, write, reason)) {
    case dos::HostJournalFile::Open::kOk:
      break;
    case dos::HostJournalFile::Open::kInUse:
      error = job_in_use_error();
      return false;
    case dos::HostJournalFile::Open::kFailed:
      error = prefix + folder + "/" + job::kJournalName + ": " + reason;
      return false;
  }
  if (!dos::check_backup_folder(folder, true, error)) {
    error = prefix + error;
    return false;
  }
  if (write) dos::remove_stale_copies(folder);
  return load_job(job.file, access, folder + "/" + job::kJournalName, job.probe, job.journal,
                  error);
}

}  // namespace hueshift::driver
