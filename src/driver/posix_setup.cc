#include "driver/posix_setup.h"

#include <cstdlib>
#include <utility>

#include "dos/posix/posix_backup_folder.h"
#include "driver/backup_folder_check.h"

namespace hueshift::driver {
namespace {

// Copies made inside a drive would be selected there, and rewritten.
std::string inside_error(const std::string& prefix, char letter) {
  return prefix + "drive " + letter + ": lies inside the backup folder";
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
  if (!hide_backup_folder(drives, backup_folder, job_prefix(JobAccess::kWrite), error)) {
    return nullptr;
  }
  return std::make_unique<dos::HostBackupStore>(backup_folder);
}

bool hide_backup_folder(dos::HostDrives& drives, const std::string& backup_folder,
                        const std::string& prefix, std::string& error) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (dos::HostFolder* folder = drives.folder(letter)) {
      folder->hide_directory(backup_folder);
      if (error.empty() && folder->root_within(backup_folder)) {
        error = inside_error(prefix, letter);
      }
    }
  }
  return error.empty();
}

bool open_host_job(const char* backup_folder, JobAccess access, HostJob& job, std::string& error) {
  const std::string folder = backup_folder;
  const std::string prefix = job_prefix(access);
  // The folder's own name first: nothing is made in a folder that is not
  // the user's alone.
  if (!dos::check_backup_folder(folder, dos::Below::kUnchecked, error)) {
    error = prefix + error;
    return false;
  }
  const bool write = !is_probe(access);
  std::string reason;
  switch (job.file.open(folder, job::kJournalName, write, !is_restore(access), reason)) {
    case dos::HostJournalFile::Open::kOk:
      break;
    case dos::HostJournalFile::Open::kInUse:
      error = job_in_use_error(access, folder);
      return false;
    case dos::HostJournalFile::Open::kMissing:
      error = no_job_error(folder);
      return false;
    case dos::HostJournalFile::Open::kFailed:
      error = prefix + folder + "/" + job::kJournalName + ": " + reason;
      return false;
  }
  // The temporary copies a killed run left are removed in the same walk.
  if (!dos::check_backup_folder(
          folder, write ? dos::Below::kCheckedRemovingStale : dos::Below::kChecked, error)) {
    error = prefix + error;
    return false;
  }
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

bool open_restore_setup(const char* backup_folder, JobAccess access, dos::DriveAccess drives,
                        RunSetup& setup, std::string& error) {
  auto held = std::make_unique<PosixHeld>();
  if (!open_host_job(backup_folder, access, held->job, error)) return false;
  if (!dos::open_drives_from_environment(drives, setup.drives, error)) return false;
  // The folder is none of the drives' files: a journal path into it is not
  // found there.
  if (!hide_backup_folder(setup.drives, backup_folder, "", error)) return false;
  held->backup = std::make_unique<dos::HostBackupStore>(backup_folder);
  setup.keep(std::move(held));
  return true;
}

}  // namespace hueshift::driver
