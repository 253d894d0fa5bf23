// hueview --dry-run on Windows: the drives that hueshift.exe would see
// (Windows' own, and those of HUESHIFT_DRIVES shadowing them), opened as it
// opens them, and the backup folder of HUESHIFT_BACKUP, hidden from every
// drive as hueshift.exe hides it.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dos/drives/host_drives.h"
#include "dos/win/win_names.h"
#include "driver/backup_folder_check.h"
#include "driver/win_setup.h"
#include "view/dry_run.h"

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
  const std::unique_ptr<dos::BackupStore> backup =
      driver::make_win_backup(drives, backup_folder, error);
  if (!error.empty()) return refused_dry_run(error, out);
  // What the folder has free, for every copy the run would make.
  driver::BackupRoom room;
  std::string folder;
  const bool room_known = backup != nullptr && dos::utf8_from_wide(backup_folder, folder) &&
                          driver::backup_folder_room(folder, room);
  return dry_run(args, *drives.dos, nullptr, backup.get(), out, planned, nullptr, nullptr,
                 room_known ? &room : nullptr);
}

}  // namespace hueshift::view
