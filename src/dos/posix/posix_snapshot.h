// A snapshot of one host directory as MS-DOS sees it: its visible entries
// in directory order, with their DOS names and directory fields, and an
// index by name so that a lookup never scans the directory.
//
// Visible: regular files and directories (never followed if symbolic links)
// whose names are 8.3 names. Directory order: "." and ".." first in a
// sub-directory, then creation order (birth time, inode, name bytes; inode
// and name where the file system keeps no birth time). Of two entries with
// the same DOS name only the first in that order is kept.
//
// A snapshot looks up only what its use needs. Names and kinds come from the
// directory listing (getdents64 and its d_type). An entry's own status
// (statx: inode, birth time, mode, date, size) is read only for entries that
// the search it serves can return (the name matches the pattern, and a
// directory only under a mask with the directory bit, a file only when its
// name matches the searcher's hint, if it gave one), for every entry
// whose DOS name it shares with another (which of them comes first in
// creation order decides which one exists), and where the listing gives no
// kind; user.DOSATTRIB only for entries the search can return. The looked-up
// entries stand first, in creation order; the others after them, by name,
// where no search returns them, and serve lookups by name alone. A lookup
// snapshot (no search) thus reads the listing and nothing else in the
// common case where no two names collide.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "dos/dos_name.h"
#include "dos/hidden_entries.h"
#include "dos/posix/posix_attributes.h"

namespace hueshift::dos {

// One visible entry, in 40 bytes (a large directory holds a million of
// them). A visible host name is an 8.3 name, so its 11-byte form and which
// of its letters are lower case give it back whole; its DOS name is the same
// in upper case.
struct HostEntry {
  FcbName fcb{};  // the 11-byte form, for matching ("." and ".." padded)
  bool directory : 1 = false;
  bool dot : 1 = false;  // "." or ".."
  // The entry's status was read: `inode` and `birth_ns` are its own, and
  // the mode bits of `attributes` are known. Otherwise the kind comes from
  // the listing and `inode` from d_ino (which need not equal st_ino on every
  // file system), so a check of such an entry can look at its kind only.
  bool looked_up : 1 = false;
  // The search that the snapshot serves may return the entry: its
  // directory fields, user.DOSATTRIB included, are all filled in. Never set
  // in a lookup snapshot.
  bool searched : 1 = false;
  bool has_birth : 1 = false;     // looked up, and the file system gave a birth time
  bool kind_unknown : 1 = false;  // the listing gave no type (DT_UNKNOWN)
  bool collides : 1 = false;      // another entry has the same DOS name
  // Where `searched`: whether user.DOSATTRIB was found, and its bits.
  bool has_dosattrib : 1 = false;
  uint16_t lower_case = 0;  // bit i: byte i of `fcb` is a lower-case letter on the host
  uint8_t dosattrib = 0;
  // Directory fields; meaningful where `searched` is set (where only
  // `looked_up` is, the type-derived bits and the read-only bit of the
  // mode).
  uint8_t attributes = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  uint32_t size = 0;
  ino_t inode = 0;
  int64_t birth_ns = 0;  // birth time, for directory order (0 where unknown)

  // The name on the host, NUL-terminated ("." or ".." for those).
  std::array<char, 13> host_name() const;
  // The DOS name, NUL-terminated, as a find record holds it.
  std::array<char, 13> dos_name() const;
  // Sets `fcb` and `lower_case` from a visible host name (or "." or "..").
  void set_name(const char* host);
};
static_assert(sizeof(HostEntry) <= 40, "a large directory holds a million entries");

struct HostSnapshot {
  dev_t device = 0;  // the directory's identity
  ino_t inode = 0;
  timespec mtime{};  // the directory's times when the snapshot was taken
  timespec ctime{};
  // True when any later change of the directory's entries is bound to show
  // in its times (the times were well in the past when reading began).
  bool trusted = false;
  // An entry looked up lies on another device than the directory (a mount
  // point): the directory's device is not every entry's.
  bool mounts = false;
  // The caller's count of its own changes to files when the snapshot was
  // taken (SnapshotOptions::generation).
  uint64_t generation = 0;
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
  // The search the snapshot serves: its name pattern and attribute mask.
  // Without one the snapshot serves lookups only.
  bool for_search = false;
  FcbName pattern{};
  uint8_t mask = 0;
  // The searcher's hint (Dos::sys_find_first_hinted): a file whose name
  // does not match `files` is not one the search returns.
  bool hinted = false;
  FcbName files{};
  // How the extended attributes are read (see read_dosattrib), kept by the
  // caller for the whole run; the defaults when null.
  XattrAccess* xattr = nullptr;
  // Kept in the snapshot as it is (HostSnapshot::generation).
  uint64_t generation = 0;
  // When set, receives every entry of the listing that the snapshot does
  // not show, with the reason (unsorted): what hidden_entries reports,
  // without reading the directory again.
  std::vector<HiddenEntry>* passed_over = nullptr;
};

// Reads the directory open as `dir_fd` (not moved: the directory is read
// through a descriptor of its own). Returns nullptr when it cannot be read.
// The same directory and options give the same entries at the same indices,
// so a search's snapshot can be taken again. Memory: one HostEntry and one
// index per entry, reserved once from a count made in a first pass over the
// names.
std::shared_ptr<const HostSnapshot> take_snapshot(int dir_fd, const SnapshotOptions& options);

// True when `snapshot` still shows the directory whose status is `st`:
// trusted, same identity, same modification and change times.
bool snapshot_current(const HostSnapshot& snapshot, const struct stat& st);

}  // namespace hueshift::dos
