#include "driver/win_setup.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "dos/win/win_backup_store.h"
#include "dos/win/win_names.h"
#include "dos/win/win_open.h"
#include "dos/wrap/routing_dos.h"

namespace hueshift::driver {
namespace {

std::string inside_error(char letter) {
  return std::string("HUESHIFT_BACKUP: drive ") + letter + ": lies inside the backup folder";
}

}  // namespace

std::unique_ptr<dos::BackupStore> make_win_backup(dos::HostDrives& drives, const wchar_t* folder,
                                                  std::string& error) {
  if (folder == nullptr || folder[0] == L'\0') return nullptr;
  std::wstring full;
  std::string text;
  if (!dos::win_full_folder_path(folder, full) || !dos::utf8_from_wide(full, text)) {
    error = "HUESHIFT_BACKUP: not a folder name";
    return nullptr;
  }
  full = dos::win_long_folder_path(full);
  // "\\?\X:\": the folder is drive X: itself, which holds the drive when
  // X: is one of Windows' own.
  const bool drive_root = full.size() == 7 && full[5] == L':';
  wchar_t root = drive_root ? full[4] : L'\0';
  if (root >= L'a' && root <= L'z') root = static_cast<wchar_t>(root - L'a' + L'A');
  const char root_letter = static_cast<char>(root);
  auto* router = drives.mapped ? static_cast<dos::RoutingDos*>(drives.dos.get()) : nullptr;
  std::vector<dos::HostFolder*> hidden;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    dos::HostFolder* backend = drives.folder(letter);
    if (backend == nullptr) continue;
    if (std::find(hidden.begin(), hidden.end(), backend) == hidden.end()) {
      backend->hide_directory(text);
      hidden.push_back(backend);
    }
    if (error.empty() && backend->root_within(text)) error = inside_error(letter);
  }
  if (error.empty() && drive_root && drives.folder(root_letter) != nullptr &&
      (router == nullptr || router->drive(root_letter) == nullptr)) {
    error = inside_error(root_letter);
  }
  if (!error.empty()) return nullptr;
  return std::make_unique<dos::WinBackupStore>(full);
}

}  // namespace hueshift::driver
