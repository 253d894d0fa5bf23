// Opening a file below a root folder one level at a time, never through a
// reparse point.
//
// Each directory of the path is opened relative to the handle of the one
// above it (NtCreateFile with a root directory handle) with
// FILE_OPEN_REPARSE_POINT, and a level that turns out to be a reparse
// point (a junction or symbolic link swapped into the path after a search
// looked at it) is refused; so is a final entry that is one. What opens is
// the entry the names reach in the real directories now, never one that a
// link leads to.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace hueshift::dos {

// Opens the file `below` ("A\B\NAME.EXT": host names, backslashes between
// them, no leading one) under the folder `root` ("\\?\X:\DIR\" form) with
// `access` and `share`, for synchronous transfers at given offsets.
// INVALID_HANDLE_VALUE when a level is missing, no directory or a reparse
// point, when the file is a directory or a reparse point, or when the host
// refuses the open.
HANDLE open_file_below(const std::wstring& root, std::wstring_view below, DWORD access,
                       DWORD share);

// The pieces it is made of, for those who walk a folder themselves (the
// backup folder).
enum class WinEntryKind { kFile, kDirectory };
inline constexpr ULONG kWinOpenExisting = 0x00000001;  // FILE_OPEN
inline constexpr ULONG kWinCreateNew = 0x00000002;     // FILE_CREATE
inline constexpr ULONG kWinOpenOrCreate = 0x00000003;  // FILE_OPEN_IF

// `path` (any form Windows takes, relative ones from the current
// directory) made full, in the "\\?\" form that every host path of the
// backend takes (\\?\UNC\ for a share), with a final backslash.
bool win_full_folder_path(const std::wstring& path, std::wstring& out);

// `folder` (full, final backslash) with its short names made long where
// it exists; `folder` itself where it does not.
std::wstring win_long_folder_path(const std::wstring& folder);

// True when `path` is `folder` or lies below it (both full, final
// backslash, in the same form), letter case aside.
bool win_folder_within(const std::wstring& path, const std::wstring& folder);

// Opens the folder `path` itself (following what the user named) for
// opening entries relative to it, sharing it as `share` says.
// INVALID_HANDLE_VALUE when it cannot.
HANDLE open_folder(const std::wstring& path,
                   DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);

// Opens `name` (one component) in the directory `parent` with `access`
// and `share`, as `disposition` says (kWinOpenExisting, kWinCreateNew,
// kWinOpenOrCreate), never through a reparse point; an entry that is one,
// or not of `kind`, is refused. INVALID_HANDLE_VALUE on failure, with
// GetLastError() telling why (ERROR_FILE_NOT_FOUND when it is missing,
// ERROR_ALREADY_EXISTS when kWinCreateNew finds it there).
HANDLE open_entry_at(HANDLE parent, std::wstring_view name, WinEntryKind kind, ACCESS_MASK access,
                     DWORD share, ULONG disposition);

}  // namespace hueshift::dos
