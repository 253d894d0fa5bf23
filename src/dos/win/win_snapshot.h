// A snapshot of one Windows directory as MS-DOS sees it: its visible
// entries in the order the file system lists them, with their DOS names and
// directory fields, and an index by name so that a lookup never scans it.
//
// Visible: files and directories that are no reparse point (symbolic links,
// junctions and mount points are never followed, and neither are other
// reparse points), that have a DOS name (win_names.h). In a sub-directory
// "." and ".." come first, with the directory's own date. Of two entries
// with the same DOS name only the first is kept.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos_name.h"
#include "dos/search_memory.h"
#include "dos/win/win_names.h"

namespace hueshift::dos {

struct WinEntry {
  WinHostName host_name{};          // NUL-terminated; the name to open it by
  std::array<char, 13> dos_name{};  // NUL-terminated, as a find record holds it
  FcbName fcb{};                    // the 11-byte form, for matching
  bool directory = false;
  bool dot = false;  // "." or ".."
  uint8_t attributes = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  uint32_t size = 0;
};

struct WinSnapshot {
  DirIdentity identity;
  std::vector<WinEntry> entries;  // directory order
  std::vector<uint32_t> by_name;  // indices of non-dot entries, by fcb

  // Index in `entries` of the entry named `fcb` ("." and ".." excluded), or
  // -1.
  int64_t find(const FcbName& fcb) const;
};

// What a directory open without following a reparse point shows of itself.
struct WinDirectoryInfo {
  DirIdentity identity;
  uint16_t date = 0;
  uint16_t time = 0;
};

// Opens the directory `path` ("\\?\X:\A\" form, final backslash) as it is,
// not through a reparse point in its last component, and reads its
// identity and date. False when it is no directory or a reparse point.
bool win_directory_info(const std::wstring& path, WinDirectoryInfo& info);

// A folder that no snapshot shows (the backup folder): the directory it
// stands in and its name there.
struct WinHiddenFolder {
  DirIdentity parent;
  std::wstring name;
};

// Reads the directory `path` (the form above), leaving out `hidden` when
// it stands there. Returns nullptr when it is no directory or cannot be
// read. Memory: one WinEntry and one index per visible entry.
std::shared_ptr<const WinSnapshot> take_win_snapshot(const std::wstring& path, bool subdirectory,
                                                     const WinHiddenFolder* hidden = nullptr);

// The local date and time of a FILETIME (UTC), with the daylight saving
// rules in force in that year (as the C library's local time applies
// them), clamped to the DOS range.
void win_stamp(uint64_t filetime, uint16_t& date, uint16_t& time);

// The other way: the FILETIME (UTC) of a DOS local date and time, by the
// daylight saving rules in force at that date. False for a date that is
// none.
bool win_filetime(uint16_t date, uint16_t time, uint64_t& filetime);

}  // namespace hueshift::dos
