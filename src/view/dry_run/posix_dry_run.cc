#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dos/drives/host_drives.h"
#include "dos/posix/posix_dos.h"
#include "driver/backup_folder_check.h"
#include "driver/posix_setup.h"
#include "view/dry_run/dry_run.h"

namespace hueshift::view {

namespace {

// The entries that the host drives of a mapping hide: each directory
// ("D:\\MENUS\\") asked of its drive's host folder without its drive
// letter (every mapped drive's current directory is its root). Images hide
// nothing that DOS would show.
class MappedHiddenEntries final : public dos::HiddenEntryQuery {
 public:
  explicit MappedHiddenEntries(const dos::HostDrives& drives) : drives_(drives) {}

  bool hidden_entries(const char* dos_directory, std::vector<dos::HiddenEntry>& entries) override {
    entries.clear();
    if (dos_directory == nullptr || dos_directory[0] == '\0' || dos_directory[1] != ':') {
      return false;
    }
    dos::HostFolder* folder = drives_.folder(dos_directory[0]);
    return folder != nullptr && folder->hidden_entries(dos_directory + 2, entries);
  }

 private:
  const dos::HostDrives& drives_;
};

}  // namespace

int dry_run_on_host(const std::vector<std::string>& args, dos::Output& out, PlannedFiles* planned) {
  const char* mapping = std::getenv(dos::kDrivesVariable);
  std::array<char, PATH_MAX> root{};
  if (::getcwd(root.data(), root.size()) == nullptr) root[0] = '.';
  const char* backup_folder = std::getenv(driver::kBackupVariable);
  driver::BackupRoom room;
  const bool room_known = backup_folder != nullptr && backup_folder[0] != '\0' &&
                          driver::backup_folder_room(backup_folder, room);
  // The drives open as hueshift opens them, for writing: an open for
  // writing is checked in them (FileQuery) before the copy-on-write view
  // takes it, so a read-only file is refused as in the real run. Nothing
  // is written: the view keeps every write, and an image's file is stamped
  // only when written through it. A container is served read-only all the
  // same.
  dos::HostDrives drives;
  std::string error;
  if (!dos::open_host_drives(mapping, root.data(), dos::DriveAccess::kDryRun, drives, error)) {
    return refused_dry_run(error, out);
  }
  if (drives.mapped) {
    const std::unique_ptr<dos::HostBackupStore> backup =
        driver::make_drives_backup(drives, backup_folder, error);
    if (!error.empty()) return refused_dry_run(error, out);
    driver::HostJob job;
    if (backup != nullptr &&
        !driver::open_host_job(backup->folder().c_str(), driver::JobAccess::kProbe, job, error)) {
      return refused_dry_run(error, out);
    }
    // The searches note what they pass over, for the plan.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      if (dos::HostFolder* folder = drives.folder(letter)) folder->note_hidden_entries();
    }
    MappedHiddenEntries hidden(drives);
    return dry_run(args, *drives.dos, &hidden, backup.get(), out, planned, job.journal.get(),
                   &job.clock, room_known ? &room : nullptr);
  }
  driver::HostSetup host = driver::make_host_setup(root.data(), backup_folder);
  if (!host.error.empty()) return refused_dry_run(host.error, out);
  driver::HostJob job;
  if (host.backup != nullptr && !driver::open_host_job(host.backup->folder().c_str(),
                                                       driver::JobAccess::kProbe, job, error)) {
    return refused_dry_run(error, out);
  }
  host.dos->note_hidden_entries();  // the searches note what they pass over, for the plan
  return dry_run(args, *host.dos, host.dos.get(), host.backup.get(), out, planned,
                 job.journal.get(), &job.clock, room_known ? &room : nullptr);
}

bool dry_run_selection(const std::vector<std::string>& args, dos::HostDrives& drives,
                       dos::Output& out, dos::Output& err, PlannedFiles& planned) {
  const char* backup_folder = std::getenv(driver::kBackupVariable);
  std::string error;
  if (drives.mapped) {
    // Made for the folder it hides from the mapped host folders alone.
    const std::unique_ptr<dos::HostBackupStore> backup =
        driver::make_drives_backup(drives, backup_folder, error);
    if (!error.empty()) {
      err.print("hueview: %s\n", error.c_str());
      return false;
    }
    dry_run(args, *drives.dos, nullptr, nullptr, out, &planned);
    return true;
  }
  std::array<char, PATH_MAX> root{};
  if (::getcwd(root.data(), root.size()) == nullptr) root[0] = '.';
  driver::HostSetup host = driver::make_host_setup(root.data(), backup_folder);
  if (!host.error.empty()) {
    err.print("hueview: %s\n", host.error.c_str());
    return false;
  }
  dry_run(args, *host.dos, nullptr, nullptr, out, &planned);
  return true;
}

}  // namespace hueshift::view
