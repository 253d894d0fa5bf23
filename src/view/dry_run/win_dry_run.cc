// hueview --dry-run on Windows: the drives that hueshift.exe would see
// (Windows' own, and those of HUESHIFT_DRIVES shadowing them), opened as it
// opens them, and the backup folder of HUESHIFT_BACKUP with its job,
// hidden from every drive as hueshift.exe hides it.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dos/drives/host_drives.h"
#include "dos/win/win_dos.h"
#include "dos/win/win_names.h"
#include "driver/backup_folder_check.h"
#include "driver/win_setup.h"
#include "view/dry_run/dry_run.h"

namespace hueshift::view {

namespace {

// A set-up line (UTF-8, as the drives give it) in the console's code page,
// as hueshift.exe prints it.
std::string oem_line(const std::string& text) {
  std::string line;
  const std::wstring wide = dos::wide_from_utf8(text);
  if (!dos::oem_from_wide(wide, line)) line = dos::oem_argument(wide.c_str());
  return line;
}

// The entries that the drives' host folders hide: each directory
// ("D:\\MENUS\\") asked of the host folder behind its letter, a mapped
// folder (one drive at its root) without the letter, Windows' own drives
// with it. Images hide nothing that DOS would show.
class DriveHiddenEntries final : public dos::HiddenEntryQuery {
 public:
  explicit DriveHiddenEntries(const dos::HostDrives& drives) : drives_(drives) {}

  bool hidden_entries(const char* dos_directory, std::vector<dos::HiddenEntry>& entries) override {
    entries.clear();
    if (dos_directory == nullptr || dos_directory[0] == '\0' || dos_directory[1] != ':') {
      return false;
    }
    dos::HostFolder* folder = drives_.folder(dos_directory[0]);
    if (folder == nullptr) return false;
    const auto* windows = dynamic_cast<const dos::WinDos*>(folder);
    const bool rooted = windows != nullptr && !windows->folder().empty();
    return folder->hidden_entries(rooted ? dos_directory + 2 : dos_directory, entries);
  }

 private:
  const dos::HostDrives& drives_;
};

}  // namespace

int dry_run_on_host(const std::vector<std::string>& args, dos::Output& out, PlannedFiles* planned) {
  // The drives open as hueshift.exe opens them, for writing: an open for
  // writing is checked in them (FileQuery) before the copy-on-write view
  // takes it, so a read-only file or one another program writes is refused
  // as in the real run. Nothing is written: the view keeps every write.
  dos::HostDrives drives;
  std::string error;
  if (!dos::open_drives_from_environment(dos::DriveAccess::kDryRun, drives, error)) {
    return refused_dry_run(oem_line(error), out);
  }
  const wchar_t* backup_folder = _wgetenv(L"HUESHIFT_BACKUP");
  const std::unique_ptr<dos::WinBackupStore> backup =
      driver::make_win_backup(drives, backup_folder, error);
  // The job's journal, read-locked, its new lines kept in memory: a file
  // this job converted already is planned as hueshift.exe would leave it.
  driver::WinJob job;
  if (error.empty() && backup != nullptr) {
    driver::open_win_job(backup->folder(), dos::oem_argument(backup_folder),
                         driver::JobAccess::kProbe, job, error);
  }
  if (!error.empty()) return refused_dry_run(error, out);
  // What the folder has free, for every copy the run would make.
  driver::BackupRoom room;
  std::string folder;
  const bool room_known = backup != nullptr && dos::utf8_from_wide(backup_folder, folder) &&
                          driver::backup_folder_room(folder, room);
  DriveHiddenEntries hidden(drives);
  return dry_run(args, *drives.dos, &hidden, backup.get(), out, planned, job.journal.get(),
                 &job.clock, room_known ? &room : nullptr);
}

}  // namespace hueshift::view
