#include "dos/posix/posix_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "dos/dos.h"
#include "dos/entry_index.h"
#include "dos/posix/posix_attributes.h"
#include "dos/posix/posix_fd.h"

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
  e.set_name(name);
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
      visit(
          used_, static_cast<std::size_t>(got), [&n](const dirent64&) { ++n; },
          [](const dirent64&) {});
      used_ += static_cast<std::size_t>(got);
    }
  }

  // The second pass: calls `each_entry(record)` for the same records (read
  // again only when they did not fit in the buffer). False on a read error.
  template <typename Each, typename Passed>
  bool each(Each each_entry, Passed passed) {
    if (whole_) {
      visit(0, used_, each_entry, passed);
      return true;
    }
    if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
    for (;;) {
      ssize_t got = ::getdents64(fd_, bytes_.data(), sizeof bytes_);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) return true;
      visit(0, static_cast<std::size_t>(got), each_entry, passed);
    }
  }

 private:
  static constexpr std::size_t kRoomForOne = sizeof(dirent64);

  // Calls `each_entry` for the records that may be visible, `passed` for
  // the others ("." and ".." aside).
  template <typename Each, typename Passed>
  void visit(std::size_t from, std::size_t length, Each each_entry, Passed passed) {
    std::size_t end = from + length;
    for (std::size_t at = from; at < end;) {
      const auto* de = reinterpret_cast<const dirent64*>(bytes_.data() + at);
      at += de->d_reclen;
      if ((de->d_type != DT_UNKNOWN && de->d_type != DT_REG && de->d_type != DT_DIR) ||
          !is_dos_name(de->d_name)) {
        if (std::strcmp(de->d_name, ".") != 0 && std::strcmp(de->d_name, "..") != 0) passed(*de);
        continue;
      }
      each_entry(*de);
    }
  }

  int fd_;
  alignas(dirent64) std::array<char, std::size_t{32} * 1024> bytes_{};
  std::size_t used_ = 0;
  bool whole_ = true;
};

// Reads the status of `e` (named in the directory `dir_fd`, on the device
// `dir_device`) into it; sets `mounts` when the entry lies on another
// device. False when the name is gone or no longer a regular file or
// directory.
bool look_up(int dir_fd, dev_t dir_device, HostEntry& e, bool& mounts) {
  struct statx stx {};
  constexpr unsigned kWanted =
      STATX_TYPE | STATX_MODE | STATX_INO | STATX_MTIME | STATX_SIZE | STATX_BTIME;
  if (::statx(dir_fd, e.host_name().data(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kWanted, &stx) !=
      0) {
    return false;
  }
  const bool directory = S_ISDIR(stx.stx_mode);
  if (!directory && !S_ISREG(stx.stx_mode)) return false;
  if (makedev(stx.stx_dev_major, stx.stx_dev_minor) != dir_device) mounts = true;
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
  return ::fstatat(dir_fd, e.host_name().data(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(st.st_mode) && st.st_dev == hidden->device && st.st_ino == hidden->inode;
}

// Whether the search of `options` can return an entry of this name and kind
// (before its attribute bits are known).
bool returnable(const SnapshotOptions& options, const HostEntry& e) {
  if (!options.for_search || !fcb_match(options.pattern, e.fcb)) return false;
  if (e.directory) return (options.mask & kAttrDirectory) != 0;
  return !options.hinted || fcb_match(options.files, e.fcb);
}

// Why a name of the listing that no entry shows is not shown, from its
// status: what it is, or that it could not be read.
HiddenReason reason_of(int dir_fd, const char* name, bool dos_name) {
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return HiddenReason::kUnreadable;
  if (S_ISLNK(st.st_mode)) return HiddenReason::kSymbolicLink;
  if (S_ISFIFO(st.st_mode)) return HiddenReason::kFifo;
  if (S_ISSOCK(st.st_mode)) return HiddenReason::kSocket;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return HiddenReason::kDevice;
  return dos_name ? HiddenReason::kUnreadable : HiddenReason::kNotDosName;
}

// A record that the listing passes over: its kind from the listing, its
// status only where the listing gives no kind.
HiddenEntry passed_over_entry(int dir_fd, const dirent64& de) {
  HiddenEntry entry;
  entry.host_name = de.d_name;
  switch (de.d_type) {
    case DT_LNK:
      entry.reason = HiddenReason::kSymbolicLink;
      break;
    case DT_FIFO:
      entry.reason = HiddenReason::kFifo;
      break;
    case DT_SOCK:
      entry.reason = HiddenReason::kSocket;
      break;
    case DT_REG:
    case DT_DIR:
      entry.reason = HiddenReason::kNotDosName;
      break;
    case DT_UNKNOWN:
      entry.reason = reason_of(dir_fd, de.d_name, is_dos_name(de.d_name));
      break;
    default:
      entry.reason = HiddenReason::kDevice;
      break;
  }
  return entry;
}

// A listed entry whose status showed no regular file or directory.
HiddenEntry passed_over_status(int dir_fd, const HostEntry& e) {
  const std::array<char, 13> name = e.host_name();
  return {name.data(), reason_of(dir_fd, name.data(), true), {}};
}

// Reads the visible entries of the directory into `snapshot` (whose
// identity is set) after the entries present (the dot entries), names and
// kinds from the listing, and looks up the status of those that need it
// (see the header). Unsorted; false on a read error.
bool read_entries(int dir_fd, const SnapshotOptions& options, HostSnapshot& snapshot) {
  std::vector<HostEntry>& entries = snapshot.entries;
  UniqueFd fd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return false;
  DirentReader reader(fd.get());
  std::size_t count = 0;
  if (!reader.count(count)) return false;
  const std::size_t first = entries.size();
  entries.reserve(first + count);
  std::vector<HiddenEntry>* passed_over = options.passed_over;
  bool read = reader.each(
      [&](const dirent64& de) {
        HostEntry& e = entries.emplace_back();
        e.set_name(de.d_name);  // an 8.3 name: the listing let no other through
        e.directory = de.d_type == DT_DIR;
        e.kind_unknown = de.d_type == DT_UNKNOWN;
        e.inode = static_cast<ino_t>(de.d_ino);
      },
      [&](const dirent64& de) {
        if (passed_over != nullptr) passed_over->push_back(passed_over_entry(dir_fd, de));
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
    if (is_hidden(options, dir_fd, e)) {
      if (passed_over != nullptr) {
        passed_over->push_back({e.host_name().data(), HiddenReason::kBackupFolder, {}});
      }
      continue;
    }
    const bool wanted = e.kind_unknown || e.collides || returnable(options, e);
    if (wanted && !look_up(dir_fd, snapshot.device, e, snapshot.mounts)) {
      // Gone, or not a file or directory now.
      if (passed_over != nullptr) passed_over->push_back(passed_over_status(dir_fd, e));
      continue;
    }
    if (kept != i) entries[kept] = e;
    ++kept;
  }
  entries.resize(kept);
  return true;
}

// Notes every entry from `first` on that shares its DOS name with one
// before it in directory order, as shadowed by that one.
void note_shadowed(const std::vector<HostEntry>& entries, std::size_t first,
                   std::vector<HiddenEntry>& passed_over) {
  std::vector<uint32_t> by_fcb;
  by_fcb.reserve(entries.size() - first);
  for (std::size_t i = first; i < entries.size(); ++i) by_fcb.push_back(static_cast<uint32_t>(i));
  std::stable_sort(by_fcb.begin(), by_fcb.end(), [&](uint32_t a, uint32_t b) {
    return fcb_less(entries[a].fcb, entries[b].fcb);
  });
  for (std::size_t i = 1, kept = 0; i < by_fcb.size(); ++i) {
    if (entries[by_fcb[i]].fcb != entries[by_fcb[kept]].fcb) {
      kept = i;
      continue;
    }
    passed_over.push_back({entries[by_fcb[i]].host_name().data(), HiddenReason::kShadowed,
                           entries[by_fcb[kept]].host_name().data()});
  }
}

}  // namespace

std::array<char, 13> HostEntry::host_name() const {
  std::array<char, 13> name{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < 8 && fcb[i] != ' '; ++i) {
    name[n++] = static_cast<char>((lower_case >> i) & 1 ? fcb[i] - 'A' + 'a' : fcb[i]);
  }
  if (fcb[8] != ' ') {
    name[n++] = '.';
    for (std::size_t i = 8; i < 11 && fcb[i] != ' '; ++i) {
      name[n++] = static_cast<char>((lower_case >> i) & 1 ? fcb[i] - 'A' + 'a' : fcb[i]);
    }
  }
  return name;
}

std::array<char, 13> HostEntry::dos_name() const {
  std::array<char, 13> name{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < 8 && fcb[i] != ' '; ++i) name[n++] = fcb[i];
  if (fcb[8] != ' ') {
    name[n++] = '.';
    for (std::size_t i = 8; i < 11 && fcb[i] != ' '; ++i) name[n++] = fcb[i];
  }
  return name;
}

void HostEntry::set_name(const char* host) {
  lower_case = 0;
  if (std::strcmp(host, ".") == 0 || std::strcmp(host, "..") == 0) {
    to_fcb_name(host, fcb);
    return;
  }
  std::array<char, 13> upper{};
  to_dos_name(host, upper);
  to_fcb_name(upper.data(), fcb);
  // Where each host byte went in the 11-byte form: the base from 0, the
  // extension from 8.
  std::size_t at = 0;
  for (const char* c = host; *c != '\0'; ++c) {
    if (*c == '.') {
      at = 8;
      continue;
    }
    if (*c >= 'a' && *c <= 'z' && at < 11)
      lower_case = static_cast<uint16_t>(lower_case | 1u << at);
    ++at;
  }
}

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
  snapshot->generation = options.generation;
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
  if (!read_entries(dir_fd, options, *snapshot)) return nullptr;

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
              // Host names, bytes compared unsigned.
              return std::strcmp(a.host_name().data(), b.host_name().data()) < 0;
            });
  // The others in an order of their own (no search returns them): by DOS
  // name, then letter case.
  std::sort(unordered, entries.end(), [](const HostEntry& a, const HostEntry& b) {
    const int by_name = std::memcmp(a.fcb.data(), b.fcb.data(), a.fcb.size());
    return by_name != 0 ? by_name < 0 : a.lower_case < b.lower_case;
  });

  // Of entries sharing a DOS name only the first in directory order stays.
  // They are all looked up, so the index puts the first created first.
  if (options.passed_over != nullptr) note_shadowed(entries, first, *options.passed_over);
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
      XattrRead r = supported ? read_dosattrib(dir_fd, e.host_name().data(), access, bits)
                              : XattrRead::kAbsent;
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
