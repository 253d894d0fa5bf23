#include "dos/posix/host_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "dos/dos.h"
#include "dos/entry_index.h"
#include "dos/posix/host_attributes.h"
#include "dos/posix/host_fd.h"

namespace hueshift::dos {
namespace {

// Directory times must lie this far before the moment reading starts for a
// snapshot to be trusted: file systems round times down to their
// granularity (two seconds on FAT), so a change made right after the
// snapshot might otherwise leave the times as they were.
constexpr int64_t kTrustMarginNs = 2'000'000'000;

int64_t to_ns(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A birth time in nanoseconds, saturated far outside any real birth time.
int64_t birth_ns(const statx_timestamp& t) {
  constexpr int64_t kLimit = 9'000'000'000;  // seconds, about the year 2255
  int64_t sec = t.tv_sec < -kLimit ? -kLimit : (t.tv_sec > kLimit ? kLimit : t.tv_sec);
  return sec * 1'000'000'000 + t.tv_nsec;
}

HostEntry dot_entry(const char* name, const DosStamp& stamp) {
  HostEntry e;
  std::strcpy(e.host_name.data(), name);
  std::strcpy(e.dos_name.data(), name);
  to_fcb_name(name, e.fcb);
  e.directory = true;
  e.dot = true;
  e.looked_up = true;
  e.searched = true;
  e.attributes = kAttrDirectory;
  e.date = stamp.date;
  e.time = stamp.time;
  return e;
}

// The records of a directory, read with getdents64 into a fixed buffer.
// Most directories fit in it whole: they are then read once, and the
// entries are taken from the buffer after counting.
class DirentReader {
 public:
  explicit DirentReader(int fd) : fd_(fd) {}

  // The first pass: counts the records whose names are 8.3 names and whose
  // types may be a regular file or a directory. False on a read error.
  bool count(std::size_t& n) {
    n = 0;
    used_ = 0;
    whole_ = true;
    for (;;) {
      if (sizeof bytes_ - used_ < kRoomForOne) {
        whole_ = false;
        used_ = 0;  // no room left: go on counting, read everything again later
      }
      ssize_t got = ::getdents64(fd_, bytes_.data() + used_, sizeof bytes_ - used_);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) return true;
      visit(used_, static_cast<std::size_t>(got), [&n](const dirent64&) { ++n; });
      used_ += static_cast<std::size_t>(got);
    }
  }

  // The second pass: calls `each_entry(record)` for the same records (read
  // again only when they did not fit in the buffer). False on a read error.
  template <typename Each>
  bool each(Each each_entry) {
    if (whole_) {
      visit(0, used_, each_entry);
      return true;
    }
    if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
    for (;;) {
      ssize_t got = ::getdents64(fd_, bytes_.data(), sizeof bytes_);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) return true;
      visit(0, static_cast<std::size_t>(got), each_entry);
    }
  }

 private:
  static constexpr std::size_t kRoomForOne = sizeof(dirent64);

  template <typename Each>
  void visit(std::size_t from, std::size_t length, Each each_entry) {
    std::size_t end = from + length;
    for (std::size_t at = from; at < end;) {
      const auto* de = reinterpret_cast<const dirent64*>(bytes_.data() + at);
      at += de->d_reclen;
      if (de->d_type != DT_UNKNOWN && de->d_type != DT_REG && de->d_type != DT_DIR) continue;
      if (!is_dos_name(de->d_name)) continue;
      each_entry(*de);
    }
  }

  int fd_;
  alignas(dirent64) std::array<char, std::size_t{32} * 1024> bytes_{};
  std::size_t used_ = 0;
  bool whole_ = true;
};

// Reads the status of `e` (named in the directory `dir_fd`) into it. False
// when the name is gone or no longer a regular file or directory.
bool look_up(int dir_fd, HostEntry& e) {
  struct statx stx {};
  constexpr unsigned kWanted =
      STATX_TYPE | STATX_MODE | STATX_INO | STATX_MTIME | STATX_SIZE | STATX_BTIME;
  if (::statx(dir_fd, e.host_name.data(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kWanted, &stx) !=
      0) {
    return false;
  }
  const bool directory = S_ISDIR(stx.stx_mode);
  if (!directory && !S_ISREG(stx.stx_mode)) return false;
  e.directory = directory;
  e.looked_up = true;
  e.attributes = dos_attributes(directory, stx.stx_mode, false, 0);
  e.inode = static_cast<ino_t>(stx.stx_ino);
  e.birth_ns = (stx.stx_mask & STATX_BTIME) != 0 ? birth_ns(stx.stx_btime) : 0;
  e.has_birth = (stx.stx_mask & STATX_BTIME) != 0;
  const DosStamp stamp = dos_stamp(stx.stx_mtime.tv_sec);
  e.date = stamp.date;
  e.time = stamp.time;
  e.size = directory ? 0 : dos_size(stx.stx_size);
  return true;
}

// Whether `e` is the directory that `options` hides (the backup folder):
// its inode in the listing, confirmed by its status.
bool is_hidden(const SnapshotOptions& options, int dir_fd, const HostEntry& e) {
  const HiddenDirectory* hidden = options.hidden;
  if (hidden == nullptr || e.inode != hidden->inode || (!e.directory && !e.kind_unknown)) {
    return false;
  }
  struct stat st {};
  return ::fstatat(dir_fd, e.host_name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(st.st_mode) && st.st_dev == hidden->device && st.st_ino == hidden->inode;
}

// Whether the search of `options` can return an entry of this name and kind
// (before its attribute bits are known).
bool returnable(const SnapshotOptions& options, const HostEntry& e) {
  return options.for_search && fcb_match(options.pattern, e.fcb) &&
         (!e.directory || (options.mask & kAttrDirectory) != 0);
}

// Reads the visible entries of the directory after `entries`' present ones
// (the dot entries), names and kinds from the listing, and looks up the
// status of those that need it (see the header). Unsorted; false on a read
// error.
bool read_entries(int dir_fd, const SnapshotOptions& options, std::vector<HostEntry>& entries) {
  UniqueFd fd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return false;
  DirentReader reader(fd.get());
  std::size_t count = 0;
  if (!reader.count(count)) return false;
  const std::size_t first = entries.size();
  entries.reserve(first + count);
  bool read = reader.each([&](const dirent64& de) {
    std::size_t length = ::strnlen(de.d_name, sizeof(HostEntry::host_name));
    if (length >= sizeof(HostEntry::host_name)) return;  // never: an 8.3 name has at most 12 bytes
    HostEntry& e = entries.emplace_back();
    std::memcpy(e.host_name.data(), de.d_name, length);
    to_dos_name(de.d_name, e.dos_name);
    to_fcb_name(e.dos_name.data(), e.fcb);
    e.directory = de.d_type == DT_DIR;
    e.kind_unknown = de.d_type == DT_UNKNOWN;
    e.inode = static_cast<ino_t>(de.d_ino);
  });
  if (!read) return false;

  // Which entries need their status: those the search can return, those
  // whose kind the listing did not give, and every entry of a DOS name that
  // more than one entry has. When all of them are wanted anyway (a search
  // for "*.*"), the names need not be compared here: every entry is looked
  // up, and the first of each name is found after the sort below.
  const bool all_wanted =
      std::all_of(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end(),
                  [&](const HostEntry& e) { return e.kind_unknown || returnable(options, e); });
  if (!all_wanted) {
    std::vector<uint32_t> by_fcb;
    by_fcb.reserve(entries.size() - first);
    for (std::size_t i = first; i < entries.size(); ++i) {
      by_fcb.push_back(static_cast<uint32_t>(i));
    }
    std::sort(by_fcb.begin(), by_fcb.end(),
              [&](uint32_t a, uint32_t b) { return fcb_less(entries[a].fcb, entries[b].fcb); });
    for (std::size_t i = 1; i < by_fcb.size(); ++i) {
      HostEntry& a = entries[by_fcb[i - 1]];
      HostEntry& b = entries[by_fcb[i]];
      if (a.fcb == b.fcb) a.collides = b.collides = true;
    }
  }
  std::size_t kept = first;
  for (std::size_t i = first; i < entries.size(); ++i) {
    HostEntry& e = entries[i];
    if (is_hidden(options, dir_fd, e)) continue;
    const bool wanted = e.kind_unknown || e.collides || returnable(options, e);
    if (wanted && !look_up(dir_fd, e)) continue;  // gone, or not a file or directory now
    if (kept != i) entries[kept] = e;
    ++kept;
  }
  entries.resize(kept);
  return true;
}

}  // namespace

int64_t HostSnapshot::find(const FcbName& fcb) const { return find_by_name(entries, by_name, fcb); }

std::shared_ptr<const HostSnapshot> take_snapshot(int dir_fd, const SnapshotOptions& options) {
  timespec start{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
  struct stat st {};
  if (::fstat(dir_fd, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;

  auto snapshot = std::make_shared<HostSnapshot>();
  snapshot->device = st.st_dev;
  snapshot->inode = st.st_ino;
  snapshot->mtime = st.st_mtim;
  snapshot->ctime = st.st_ctim;
  snapshot->trusted = to_ns(st.st_mtim) + kTrustMarginNs < to_ns(start) &&
                      to_ns(st.st_ctim) + kTrustMarginNs < to_ns(start);

  std::vector<HostEntry>& entries = snapshot->entries;
  if (options.subdirectory) {
    DosStamp own = dos_stamp(st.st_mtim.tv_sec);
    entries.reserve(2);
    entries.push_back(dot_entry(".", own));
    entries.push_back(dot_entry("..", own));
  }
  const std::size_t first = entries.size();
  if (!read_entries(dir_fd, options, entries)) return nullptr;

  // Creation order for the looked-up entries, first; the others, whose
  // birth times are not known, after them by name. Birth times are used
  // only when every looked-up entry has one, so that the order is one rule.
  const auto unordered =
      std::partition(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end(),
                     [](const HostEntry& e) { return e.looked_up; });
  bool by_birth = std::all_of(entries.begin() + static_cast<std::ptrdiff_t>(first), unordered,
                              [](const HostEntry& e) { return e.has_birth; });
  std::sort(entries.begin() + static_cast<std::ptrdiff_t>(first), unordered,
            [by_birth](const HostEntry& a, const HostEntry& b) {
              if (by_birth && a.birth_ns != b.birth_ns) return a.birth_ns < b.birth_ns;
              if (a.inode != b.inode) return a.inode < b.inode;
              return std::strcmp(a.host_name.data(), b.host_name.data()) <
                     0;  // bytes compare unsigned
            });
  std::sort(unordered, entries.end(), [](const HostEntry& a, const HostEntry& b) {
    return std::strcmp(a.host_name.data(), b.host_name.data()) < 0;
  });

  // Of entries sharing a DOS name only the first in directory order stays.
  // They are all looked up, so the index puts the first created first.
  index_unique_names(entries, first, snapshot->by_name);

  // The attribute bits of what the search can return, now that the kinds
  // are sure and only one entry of each name is left.
  if (options.for_search) {
    XattrAccess defaults;
    XattrAccess& access = options.xattr != nullptr ? *options.xattr : defaults;
    bool supported = true;
    for (std::size_t i = first; i < entries.size(); ++i) {
      HostEntry& e = entries[i];
      if (!e.looked_up || !returnable(options, e)) continue;
      e.searched = true;
      uint8_t bits = 0;
      // Without user extended attributes (the same for the whole directory)
      // the mode's bits stand.
      XattrRead r =
          supported ? read_dosattrib(dir_fd, e.host_name.data(), access, bits) : XattrRead::kAbsent;
      if (r == XattrRead::kUnsupported) supported = false;
      if (r == XattrRead::kFound) {
        e.has_dosattrib = true;
        e.dosattrib = bits;
        bool read_only = (e.attributes & kAttrReadOnly) != 0;
        e.attributes = dos_attributes(e.directory, read_only ? 0 : S_IWUSR, true, bits);
      }
    }
  }
  return snapshot;
}

bool snapshot_current(const HostSnapshot& snapshot, const struct stat& st) {
  return snapshot.trusted && snapshot.device == st.st_dev && snapshot.inode == st.st_ino &&
         to_ns(snapshot.mtime) == to_ns(st.st_mtim) && to_ns(snapshot.ctime) == to_ns(st.st_ctim);
}

}  // namespace hueshift::dos
