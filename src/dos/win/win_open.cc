/*
 * Turns folder paths into one full form and opens entries beneath them by walking from handle to
 * handle. open_file_below opens the root by path, then passes each component to open_entry_at,
 * which opens it relative to the level above and checks what was opened. The check is made on the
 * open handle and not on the path, so a later change of the path cannot alter its answer. Links
 * are followed in the root path alone; below it each level must be a plain entry.
 */
#include "dos/win/win_open.h"

#include <winternl.h>

#include <vector>

#include "dos/win/win_handle.h"

namespace hueshift::dos {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Not in every SDK's winternl.h.
constexpr ULONG kNonDirectoryFile = 0x00000040;  // FILE_NON_DIRECTORY_FILE
constexpr ULONG kOpenReparsePoint = 0x00200000;  // FILE_OPEN_REPARSE_POINT
constexpr ULONG kDirectoryFile = 0x00000001;     // FILE_DIRECTORY_FILE
constexpr ULONG kSynchronousIo = 0x00000020;     // FILE_SYNCHRONOUS_IO_NONALERT

// Opens `name` in the directory `parent`, not through a reparse point.
HANDLE open_relative(HANDLE parent, std::wstring_view name, ACCESS_MASK access, ULONG share,
                     ULONG disposition, ULONG options) {
  // The upper limit also keeps the byte count below within a USHORT: 255 units are 510 bytes.
  if (name.empty() || name.size() > 255) return INVALID_HANDLE_VALUE;
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(name.data());
  // The length is in bytes and no NUL is needed, so `name` may be a slice out of the middle of a
  // longer path.
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK status{};
  HANDLE h = INVALID_HANDLE_VALUE;
  // Synchronous I/O requires SYNCHRONIZE, and `plain` needs FILE_READ_ATTRIBUTES to query the
  // handle, so both are added to whatever the caller asks for.
  const NTSTATUS result = NtCreateFile(&h, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes,
                                       &status, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                                       options | kOpenReparsePoint | kSynchronousIo, nullptr, 0);
  if (result < 0) {
    SetLastError(RtlNtStatusToDosError(result));
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// True when the open entry `h` is no reparse point and is (or is not) a
// directory as `directory` says.
bool plain(HANDLE h, bool directory) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  return ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == directory;
}

}  // namespace

bool win_full_folder_path(const std::wstring& path, std::wstring& out) {
  std::vector<wchar_t> full(MAX_PATH + 1);
  DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // On success the count leaves out the NUL and is below the buffer size; when the buffer is too
  // small it is the size needed. The second call can still fail if the current directory changes
  // in between, hence the check after it.
  if (n >= full.size()) {
    full.resize(n + 1);
    n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return false;
  const std::wstring_view text(full.data(), n);
  out.clear();
  // The longest prefix is tested first because "\\?\" also begins with two backslashes.
  // "\\SRV\DATA" becomes "\\?\UNC\SRV\DATA\", and "C:\A" becomes "\\?\C:\A\".
  if (text.rfind(L"\\\\?\\", 0) == 0) {
    out.append(text);
  } else if (text.rfind(L"\\\\", 0) == 0) {
    out.append(L"\\\\?\\UNC\\").append(text.substr(2));
  } else {
    out.append(L"\\\\?\\").append(text);
  }
  if (out.back() != L'\\') out += L'\\';
  return true;
}

std::wstring win_long_folder_path(const std::wstring& folder) {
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

// The final backslash of `folder` makes the prefix end at a whole component: "C:\AB\" does not lie
// within "C:\A\".
bool win_folder_within(const std::wstring& path, const std::wstring& folder) {
  return path.size() >= folder.size() &&
         CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                              static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

HANDLE open_folder(const std::wstring& path, DWORD share) {
  // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
  return CreateFileW(path.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

HANDLE open_entry_at(HANDLE parent, std::wstring_view name, WinEntryKind kind, ACCESS_MASK access,
                     DWORD share, ULONG disposition) {
  const bool directory = kind == WinEntryKind::kDirectory;
  WinHandle h(open_relative(parent, name, access, share, disposition,
                            directory ? kDirectoryFile : kNonDirectoryFile));
  if (!h.valid()) return INVALID_HANDLE_VALUE;
  // The open succeeds on a reparse point itself, so it has to be recognised here; returning early
  // leaves the handle with `h`, and only release() passes it to the caller.
  if (!plain(h.get(), directory)) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  return h.release();
}

// For "A\B\NAME.EXT" the loop opens A and B as directories and then NAME.EXT as a file. A doubled
// backslash gives an empty component, which open_relative refuses.
HANDLE open_file_below(const std::wstring& root, std::wstring_view below, DWORD access,
                       DWORD share) {
  WinHandle level(open_folder(root));
  if (!level.valid()) return INVALID_HANDLE_VALUE;
  for (;;) {
    const std::size_t cut = below.find(L'\\');
    const std::wstring_view name = below.substr(0, cut);
    if (cut == std::wstring_view::npos) {
      return open_entry_at(level.get(), name, WinEntryKind::kFile, access, share, kWinOpenExisting);
    }
    WinHandle next(open_entry_at(level.get(), name, WinEntryKind::kDirectory, FILE_TRAVERSE,
                                 kShareAll, kWinOpenExisting));
    if (!next.valid()) return INVALID_HANDLE_VALUE;
    // The old level is given up only now, because the next one had to be opened relative to it.
    level.reset(next.release());
    below.remove_prefix(cut + 1);
  }
}

}  // namespace hueshift::dos
