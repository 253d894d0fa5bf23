/*
 * Copies are made one at a time, with the state of the current one kept in the members. begin_copy
 * opens or makes the folders, holds them, and creates the temporary file; append_copy adds bytes
 * to it; finish_copy or replace_copy moves it to its name and flushes it, while abandon_copy
 * deletes it. Both ways of ending close the file and let the folders go. The lookups, the reading
 * and the trial before a copy use handles of their own and leave a copy in progress alone.
 */
#include "dos/win/win_backup_store.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "dos/win/win_handle.h"
#include "dos/win/win_names.h"
#include "dos/win/win_open.h"

namespace hueshift::dos {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The parts of a copy's DOS path (split_copy_path) as host names.
bool split_path(const char* dos_path, std::vector<std::wstring>& parts) {
  std::vector<std::string> oem;
  if (!split_copy_path(dos_path, oem)) return false;
  parts.clear();
  for (const std::string& part : oem) parts.push_back(wide_from_oem(part));
  return true;
}

// Tells "not there" from "cannot tell": a denied access, for instance, is not absence.
bool missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

WinBackupStore::WinBackupStore(std::wstring folder) : folder_(std::move(folder)) {}

WinBackupStore::~WinBackupStore() { abandon_copy(); }

BackupStore::Lookup WinBackupStore::find_copy(const char* dos_path) {
  std::vector<std::wstring> parts;
  if (!split_path(dos_path, parts)) return Lookup::kFailed;
  WinHandle dir(open_folder(folder_));
  if (!dir.valid()) return Lookup::kFailed;
  // Stops before the last part, which is the file: for C:\MENUS\MAIN.MEN it opens C and then
  // MENUS. Each open needs the folder before it, so `dir` is replaced only after the next one is
  // open.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    HANDLE next = open_entry_at(dir.get(), parts[i], WinEntryKind::kDirectory, FILE_TRAVERSE,
                                kShareAll, kWinOpenExisting);
    if (next == INVALID_HANDLE_VALUE) {
      return missing(GetLastError()) ? Lookup::kAbsent : Lookup::kFailed;
    }
    dir.reset(next);
  }
  HANDLE copy =
      open_entry_at(dir.get(), parts.back(), WinEntryKind::kFile, 0, kShareAll, kWinOpenExisting);
  if (copy == INVALID_HANDLE_VALUE) {
    return missing(GetLastError()) ? Lookup::kAbsent : Lookup::kFailed;
  }
  CloseHandle(copy);
  return Lookup::kPresent;
}

bool WinBackupStore::begin_copy(const char* dos_path) {
  // Drops a copy still in progress, whose handles and temporary file would otherwise be lost track
  // of.
  abandon_copy();
  std::vector<std::wstring> parts;
  if (!split_path(dos_path, parts)) return false;
  // Held without FILE_SHARE_DELETE until the copy is finished or given up.
  constexpr DWORD kPinned = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE dir = open_folder(folder_, kPinned);
  if (dir == INVALID_HANDLE_VALUE) return false;
  folders_.push_back(dir);
  std::wstring path = folder_;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // `folders_` owns each handle as soon as it is open, so reusing `dir` loses none. Folders made
    // here stay even if a later step fails.
    dir = open_entry_at(dir, parts[i], WinEntryKind::kDirectory, FILE_TRAVERSE, kPinned,
                        kWinOpenOrCreate);
    if (dir == INVALID_HANDLE_VALUE) {
      release_folders();
      return false;
    }
    folders_.push_back(dir);
    path += parts[i];
    path += L'\\';
  }
  // A name that is no 8.3 name, unique to this process and copy.
  wchar_t temporary[64];
  std::swprintf(temporary, 64, L".hueshift-%lu-%u.tmp", GetCurrentProcessId(), ++serial_);
  // Share mode 0 keeps everybody else out while the bytes are written, and kWinCreateNew refuses a
  // name already taken.
  HANDLE file =
      open_entry_at(dir, temporary, WinEntryKind::kFile, GENERIC_WRITE | DELETE, 0, kWinCreateNew);
  if (file == INVALID_HANDLE_VALUE) {
    release_folders();
    return false;
  }
  // Set only after every step has succeeded: after a failed begin, append_copy and finish_copy
  // find no file and return false.
  file_ = file;
  temporary_path_ = path + temporary;
  path_ = path + parts.back();
  name_ = parts.back();
  return true;
}

void WinBackupStore::release_folders() {
  for (HANDLE h : folders_) CloseHandle(h);
  folders_.clear();
}

bool WinBackupStore::can_begin_copy(const char* dos_path) {
  std::vector<std::wstring> parts;
  if (!split_path(dos_path, parts)) return false;
  constexpr ACCESS_MASK kAddEntries = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
  // The deepest of the copy's folders that exists must take new entries:
  // it is opened again, from the one above it, asking for that right.
  WinHandle parent(INVALID_HANDLE_VALUE);
  WinHandle dir(open_folder(folder_));
  if (!dir.valid()) return false;
  std::size_t depth = 0;
  // If C exists but MENUS does not, the loop ends with `depth` 1, `dir` at C and `parent` at the
  // backup folder, and C is opened again from `parent`. With `depth` 0 there is no parent, so the
  // backup folder is opened by its path.
  for (; depth + 1 < parts.size(); ++depth) {
    HANDLE next = open_entry_at(dir.get(), parts[depth], WinEntryKind::kDirectory, FILE_TRAVERSE,
                                kShareAll, kWinOpenExisting);
    if (next == INVALID_HANDLE_VALUE) {
      if (!missing(GetLastError())) return false;
      break;  // made by begin_copy, in `dir`
    }
    parent.reset(dir.release());
    dir.reset(next);
  }
  HANDLE writable = depth == 0
                        ? CreateFileW(folder_.c_str(), kAddEntries, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                        : open_entry_at(parent.get(), parts[depth - 1], WinEntryKind::kDirectory,
                                        kAddEntries, kShareAll, kWinOpenExisting);
  if (writable == INVALID_HANDLE_VALUE) return false;
  CloseHandle(writable);
  return true;
}

std::string WinBackupStore::copy_name(const char* dos_path) { return copy_path_name(dos_path); }

// `bytes` is untouched if the file cannot be opened, but may hold a part of it if a read fails
// midway.
bool WinBackupStore::read_copy(const char* dos_path, std::vector<uint8_t>& bytes) {
  std::vector<std::wstring> parts;
  if (!split_path(dos_path, parts)) return false;
  std::wstring below;
  for (const std::wstring& part : parts) {
    if (!below.empty()) below += L'\\';
    below += part;
  }
  WinHandle file(open_file_below(folder_, below, GENERIC_READ, FILE_SHARE_READ));
  if (!file.valid()) return false;
  bytes.clear();
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) return false;
    // A read that succeeds with no bytes marks the end of the file.
    if (n == 0) return true;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

bool WinBackupStore::append_copy(const void* data, std::size_t size) {
  if (file_ == INVALID_HANDLE_VALUE) return false;
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const std::size_t left = size - done;
    // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB takes
    // pieces of 1, 1 and 0.5. A write of no bytes counts as failure, or the loop might never end.
    const DWORD piece = static_cast<DWORD>(left > (1u << 30) ? (1u << 30) : left);
    DWORD n = 0;
    if (!WriteFile(file_, bytes + done, piece, &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

bool WinBackupStore::finish_copy() { return end_copy(false); }

bool WinBackupStore::replace_copy() { return end_copy(true); }

bool WinBackupStore::end_copy(bool replace) {
  if (file_ == INVALID_HANDLE_VALUE) return false;
  // Closed before the move, since the handle shares nothing and would block the rename. The
  // folders stay held until the end, because both paths are resolved by name.
  const bool closed = CloseHandle(file_) != 0;
  file_ = INVALID_HANDLE_VALUE;
  const DWORD how = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  bool placed = closed && MoveFileExW(temporary_path_.c_str(), path_.c_str(), how) != 0;
  if (placed) {
    // One flush under its name: the bytes and the entry (on FAT the
    // entry itself, on NTFS the file system's log, which holds the rename).
    WinHandle copy(open_entry_at(folders_.back(), name_, WinEntryKind::kFile, FILE_WRITE_DATA,
                                 kShareAll, kWinOpenExisting));
    placed = copy.valid() && FlushFileBuffers(copy.get()) != 0;
    copy.reset(INVALID_HANDLE_VALUE);
    // A copy that may not be whole is not left in place of nothing.
    if (!placed && !replace) DeleteFileW(path_.c_str());
  } else {
    // A copy made in the meantime is older than this one: it stays.
    const DWORD error = GetLastError();
    // With finish_copy, a name already taken is success: the standing copy is kept and the
    // temporary file deleted. With replace_copy, a failed move is always a failure.
    placed = closed && !replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS);
    DeleteFileW(temporary_path_.c_str());
  }
  // Emptied so that a later abandon_copy has no file to delete.
  temporary_path_.clear();
  release_folders();
  return placed;
}

// The file is closed first, as its share mode would block the deletion. With no copy begun, each
// step finds nothing to do.
void WinBackupStore::abandon_copy() {
  if (file_ != INVALID_HANDLE_VALUE) {
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }
  if (!temporary_path_.empty()) DeleteFileW(temporary_path_.c_str());
  temporary_path_.clear();
  release_folders();
}

}  // namespace hueshift::dos
