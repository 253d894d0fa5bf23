#include "driver/win_setup.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "dos/win/win_backup_store.h"
#include "dos/win/win_dos.h"
#include "dos/win/win_open.h"
#include "dos/wrap/routing_dos.h"

namespace hueshift::driver {
namespace {

std::string inside_error(char letter) {
  return std::string("HUESHIFT_BACKUP: drive ") + letter + ": lies inside the backup folder";
}

// True when `path` is `folder` or below it (both full, final backslash).
bool within(const std::wstring& path, const std::wstring& folder) {
  return path.size() >= folder.size() &&
         CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                              static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

// `folder` with its short names made long, where it exists.
std::wstring long_form(const std::wstring& folder) {
  std::vector<wchar_t> out(folder.size() + MAX_PATH);
  DWORD n = GetLongPathNameW(folder.c_str(), out.data(), static_cast<DWORD>(out.size()));
  if (n >= out.size()) {
    out.resize(n + 1);
    n = GetLongPathNameW(folder.c_str(), out.data(), static_cast<DWORD>(out.size()));
  }
  if (n == 0 || n >= out.size()) return folder;
  std::wstring text(out.data(), n);
  if (text.back() != L'\\') text += L'\\';
  return text;
}

}  // namespace

std::unique_ptr<dos::BackupStore> make_win_backup(dos::HostDrives& drives, const wchar_t* folder,
                                                  std::string& error) {
  if (folder == nullptr || folder[0] == L'\0') return nullptr;
  std::wstring full;
  if (!dos::win_full_folder_path(folder, full)) {
    error = "HUESHIFT_BACKUP: not a folder name";
    return nullptr;
  }
  full = long_form(full);
  // "\\?\X:\": the folder is drive X: itself.
  const bool drive_root = full.size() == 7 && full[5] == L':';
  wchar_t root = drive_root ? full[4] : L'\0';
  if (root >= L'a' && root <= L'z') root = static_cast<wchar_t>(root - L'a' + L'A');
  const char root_letter = static_cast<char>(root);
  std::vector<std::pair<char, dos::WinDos*>> backends;
  auto* router = drives.mapped ? static_cast<dos::RoutingDos*>(drives.dos.get()) : nullptr;
  if (router == nullptr) {
    backends.emplace_back(0, dynamic_cast<dos::WinDos*>(drives.dos.get()));
  } else {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      backends.emplace_back(letter, dynamic_cast<dos::WinDos*>(router->drive(letter)));
    }
    backends.emplace_back(0, dynamic_cast<dos::WinDos*>(router->other_drives()));
  }
  for (const auto& [letter, backend] : backends) {
    if (backend == nullptr) continue;
    backend->hide_directory(full);
    if (!error.empty()) continue;
    if (!backend->folder().empty()) {
      if (within(long_form(backend->folder()), full)) error = inside_error(letter);
    } else if (drive_root && (router == nullptr || router->drive(root_letter) == nullptr)) {
      error = inside_error(root_letter);
    }
  }
  if (!error.empty()) return nullptr;
  return std::make_unique<dos::WinBackupStore>(full);
}

}  // namespace hueshift::driver
