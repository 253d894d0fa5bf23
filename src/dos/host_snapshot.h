// A snapshot of one host directory as MS-DOS sees it: its visible entries
// in directory order, with their DOS names and directory fields, and an
// index by name so that a lookup never scans the directory.
//
// Visible: regular files and directories (never followed if symbolic links)
// whose names are 8.3 names. Directory order: "." and ".." first in a
// sub-directory, then creation order (birth time, inode, name bytes; inode
// and name where the file system keeps no birth time). Of two entries with
// the same DOS name only the first in that order is kept.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "dos/dos_name.h"
#include "dos/host_attributes.h"

namespace hueshift::dos {

// One visible entry. Names are fixed fields: a visible host name is an 8.3
// name, so it takes at most 12 bytes, like its DOS name.
struct HostEntry {
  std::array<char, 13> host_name{};  // NUL-terminated; "." or ".."
  std::array<char, 13> dos_name{};   // NUL-terminated, as a find record holds it
  FcbName fcb{};                     // the 11-byte form, for matching
  bool directory = false;
  bool dot = false;  // "." or ".."
  // Directory fields; in a snapshot taken without attributes only the
  // type-derived bits and the read-only bit of the mode are meaningful.
  uint8_t attributes = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  uint32_t size = 0;
  ino_t inode = 0;
  int64_t birth_ns = 0;  // birth time, for directory order (0 where unknown)
};

struct HostSnapshot {
  dev_t device = 0;  // the directory's identity
  ino_t inode = 0;
  timespec mtime{};  // the directory's times when the snapshot was taken
  timespec ctime{};
  // True when any later change of the directory's entries is bound to show
  // in its times (the times were well in the past when reading began).
  bool trusted = false;
  std::vector<HostEntry> entries;  // directory order
  std::vector<uint32_t> by_name;   // indices of non-dot entries, by fcb

  // Index in `entries` of the entry named `fcb` ("." and ".." excluded), or
  // -1.
  int64_t find(const FcbName& fcb) const;
};

// A host directory that no snapshot shows (the backup folder).
struct HiddenDirectory {
  dev_t device = 0;
  ino_t inode = 0;
};

struct SnapshotOptions {
  bool subdirectory = false;  // adds "." and ".."
  const HiddenDirectory* hidden = nullptr;
  bool with_attributes = false;  // full directory fields (xattr, date, size)
  // How the extended attributes are read (see read_dosattrib), kept by the
  // caller for the whole run; the defaults when null.
  XattrAccess* xattr = nullptr;
};

// Reads the directory open as `dir_fd` (not moved: the directory is read
// through a descriptor of its own). Returns nullptr when it cannot be read.
// Memory: one HostEntry and one index per entry, reserved once from a
// count made in a first pass over the names.
std::shared_ptr<const HostSnapshot> take_snapshot(int dir_fd, const SnapshotOptions& options);

// True when `snapshot` still shows the directory whose status is `st`:
// trusted, same identity, same modification and change times.
bool snapshot_current(const HostSnapshot& snapshot, const struct stat& st);

}  // namespace hueshift::dos
