#include "driver/win_setup.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "dos/win/win_backup_folder.h"
#include "dos/win/win_names.h"
#include "dos/win/win_open.h"
#include "dos/wrap/routing_dos.h"
#include "driver/backup_value.h"

namespace hueshift::driver {
namespace {

std::string inside_error(char letter) {
  return std::string("HUESHIFT_BACKUP: drive ") + letter + ": lies inside the backup folder";
}

}  // namespace

bool win_backup_path(const wchar_t* folder, std::wstring& full) {
  if (!dos::win_full_folder_path(folder, full)) return false;
  full = dos::win_long_folder_path(full);
  return true;
}

std::unique_ptr<dos::WinBackupStore> make_win_backup(dos::HostDrives& drives, const wchar_t* folder,
                                                     std::string& error) {
  if (folder == nullptr || folder[0] == L'\0') return nullptr;
  std::wstring full;
  std::string text;
  if (!win_backup_path(folder, full) || !dos::utf8_from_wide(full, text)) {
    error = "HUESHIFT_BACKUP: not a folder name";
    return nullptr;
  }
  const std::string typed = dos::oem_argument(folder);
  error = quoted_backup_error(typed);
  if (!error.empty()) return nullptr;
  // Checked before a run touches any file: every first copy would fail.
  // The entry itself, without the backslash that a folder's path ends
  // with here (through which a file is not found at all).
  std::wstring entry = full;
  if (entry.size() > 7 && entry.back() == L'\\') entry.pop_back();
  const DWORD attributes = GetFileAttributesW(entry.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = "HUESHIFT_BACKUP: " + typed + ": ";
    error +=
        attributes == INVALID_FILE_ATTRIBUTES ? "no such folder (make it first)" : "not a folder";
    return nullptr;
  }
  // "\\?\X:\": the folder is drive X: itself, which holds the drive when
  // X: is one of Windows' own.
  const bool drive_root = full.size() == 7 && full[5] == L':';
  wchar_t root = drive_root ? full[4] : L'\0';
  if (root >= L'a' && root <= L'z') root = static_cast<wchar_t>(root - L'a' + L'A');
  const char root_letter = static_cast<char>(root);
  auto* router = drives.mapped ? static_cast<dos::RoutingDos*>(drives.dos.get()) : nullptr;
  // A mapped folder inside it is said first (as on POSIX hosts), then the
  // root of one of Windows' drives, which holds every drive of that letter.
  std::string mapped_inside;
  std::string own_inside;
  std::vector<dos::HostFolder*> hidden;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    dos::HostFolder* backend = drives.folder(letter);
    if (backend == nullptr) continue;
    if (std::find(hidden.begin(), hidden.end(), backend) == hidden.end()) {
      backend->hide_directory(text);
      hidden.push_back(backend);
    }
    std::string& inside =
        router != nullptr && router->drive(letter) != nullptr ? mapped_inside : own_inside;
    if (inside.empty() && backend->root_within(text)) inside = inside_error(letter);
  }
  if (!mapped_inside.empty()) {
    error = mapped_inside;
  } else if (drive_root && drives.folder(root_letter) != nullptr &&
             (router == nullptr || router->drive(root_letter) == nullptr)) {
    error = "HUESHIFT_BACKUP: " + typed + ": the root of drive " + root_letter +
            ":, which a backup folder must not be (make a folder for it)";
  } else {
    error = own_inside;
  }
  if (!error.empty()) return nullptr;
  return std::make_unique<dos::WinBackupStore>(full);
}

bool open_win_job(const std::wstring& full, const std::string& shown, JobAccess access, WinJob& job,
                  std::string& error) {
  const std::string prefix = std::string(kBackupVariable) + ": ";
  const std::string journal_path = shown + "\\" + job::kJournalName;
  const bool write = access == JobAccess::kWrite;
  std::string reason;
  const std::wstring name = dos::wide_from_utf8(job::kJournalName);
  switch (job.file.open(full, name.c_str(), write, reason)) {
    case dos::WinJournalFile::Open::kOk:
      break;
    case dos::WinJournalFile::Open::kInUse:
      error = job_in_use_error();
      return false;
    case dos::WinJournalFile::Open::kMissingFolder:
      error = prefix + shown + ": No such file or directory";
      return false;
    case dos::WinJournalFile::Open::kNotFolder:
      error = prefix + shown + ": Not a directory";
      return false;
    case dos::WinJournalFile::Open::kFailed:
      error = prefix + journal_path + ": " + reason;
      return false;
  }
  if (!dos::check_win_backup_folder(full, shown, error)) {
    error = prefix + error;
    return false;
  }
  if (write) dos::remove_win_stale_copies(full);
  return load_job(job.file, access, journal_path, job.probe, job.journal, error);
}

}  // namespace hueshift::driver
