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

}  // namespace hueshift::dos
