#include "driver/posix_setup.h"

#include <cstdlib>
#include <utility>

#include "dos/posix/posix_backup_folder.h"
#include "driver/backup_folder_check.h"

namespace hueshift::driver {
namespace {

// Copies made inside a drive would be selected there, and rewritten.
std::string inside_error(char letter) {
  return std::string("HUESHIFT_BACKUP: drive ") + letter + ": lies inside the backup folder";
}

// What the set-up of a run keeps: the backup store and the job.
struct PosixHeld final : RunSetup::Held {
  std::unique_ptr<dos::HostBackupStore> backup;
  HostJob job;
};

}  // namespace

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

bool open_run_setup(SetupFor purpose, RunSetup& setup, std::string& error) {
  const bool dry = purpose == SetupFor::kDryRun;
  const char* backup_folder = std::getenv(kBackupVariable);
  const bool backup_named = backup_folder != nullptr && backup_folder[0] != '\0';
  // What the folder has free, for every copy the dry run plans.
  if (BackupRoom room; dry && backup_named && backup_folder_room(backup_folder, room)) {
    setup.backup_room = room;
  }
  // A mapping that cannot be opened whole ends the run before any file is
  // touched. The dry run opens the drives as the run does, for writing: an
  // open for writing is checked in them (FileQuery) before its copy-on-write
  // view takes it, so a read-only file is refused as in the real run.
  // Nothing is written: the view keeps every write, and an image's file is
  // stamped only when written through it. A container is served read-only
  // all the same.
  if (!dos::open_drives_from_environment(
          dry ? dos::DriveAccess::kDryRun : dos::DriveAccess::kReadWrite, setup.drives, error)) {
    return false;
  }
  // Copies of the files of every drive go to the backup folder, under their
  // drive letters; the host folders do not show it.
  auto held = std::make_unique<PosixHeld>();
  held->backup = make_drives_backup(setup.drives, backup_folder, error);
  if (!error.empty()) return false;
  // The job's journal: for the dry run read-locked, its new lines kept in
  // memory, so that a file this job converted already is planned as the
  // run would leave it.
  if (held->backup != nullptr &&
      !open_host_job(held->backup->folder().c_str(), dry ? JobAccess::kProbe : JobAccess::kWrite,
                     held->job, error)) {
    return false;
  }
  // The searches note what they pass over, for the plan.
  if (dry) setup.drives.note_hidden_entries();
  setup.keep(std::move(held));
  return true;
}

bool open_restore_setup(const char* backup_folder, JobAccess access, RunSetup& setup,
                        std::string& error) {
  auto held = std::make_unique<PosixHeld>();
  if (!open_host_job(backup_folder, access, held->job, error)) return false;
  if (!dos::open_drives_from_environment(dos::DriveAccess::kReadWrite, setup.drives, error)) {
    return false;
  }
  held->backup = std::make_unique<dos::HostBackupStore>(backup_folder);
  setup.keep(std::move(held));
  return true;
}

}  // namespace hueshift::driver
