/*
 * Reads a host directory once into a constant list of DOS entries and tells later whether that
 * list still holds. take_snapshot notes the clock, then the directory's identity and times, then
 * reads candidates, sorts them by creation, drops duplicate DOS names and fills the entries;
 * by_name comes last because it stores positions in the finished list. find searches that index,
 * and snapshot_current compares the stored identity and times with a status the caller supplies.
 */
#include "dos/host_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/dos.h"
#include "dos/host_attributes.h"

namespace hueshift::dos {
namespace {

// Directory times must lie this far before the moment reading starts for a
// snapshot to be trusted: file systems round times down to their
// granularity (two seconds on FAT), so a change made right after the
// snapshot might otherwise leave the times as they were.
constexpr int64_t kTrustMarginNs = 2'000'000'000;

int64_t to_ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// An entry with its raw status fields, which are turned into DOS fields only once it is known to
// be kept.
struct Candidate {
  HostEntry entry;
  bool has_birth = false;
  int64_t birth_sec = 0;
  uint32_t birth_nsec = 0;
  uint32_t mode = 0;
  uint64_t size = 0;
  int64_t mtime = 0;
  bool keep = true;
};

// find relies on by_name being sorted with this very comparison; memcmp orders bytes as unsigned.
bool fcb_less(const FcbName& a, const FcbName& b) { return std::memcmp(a.data(), b.data(), a.size()) < 0; }

HostEntry dot_entry(const char* name, const DosStamp& stamp) {
  HostEntry e;
  e.host_name = name;
  std::strcpy(e.dos_name.data(), name);
  to_fcb_name(name, e.fcb);
  e.directory = true;
  e.dot = true;
  e.attributes = kAttrDirectory;
  e.date = stamp.date;
  e.time = stamp.time;
  return e;
}

// Reads the visible candidates of the directory; false on a read error.
bool read_candidates(int dir_fd, std::vector<Candidate>& out) {
  // dup would not do here: a duplicate shares its read position with dir_fd.
  int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  // Once fdopendir succeeds the stream owns fd and closedir closes it; on failure fd is still ours
  // to close.
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart; the
    // calls below may have set it, so it is cleared each time round.
    errno = 0;
    const dirent* de = ::readdir(dir);
    if (de == nullptr) {
      ok = errno == 0;
      break;
    }
    const char* name = de->d_name;
    if (!is_dos_name(name)) continue;
    // A cheap refusal without a status call; file systems that report no type give DT_UNKNOWN, and
    // the mode from statx decides then.
    if (de->d_type != DT_UNKNOWN && de->d_type != DT_REG && de->d_type != DT_DIR) continue;
    struct statx stx {};
    constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_INO | STATX_MTIME | STATX_SIZE | STATX_BTIME;
    // An entry that vanished since readdir is left out and does not fail the whole read.
    if (::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kWanted, &stx) != 0) continue;
    bool directory = S_ISDIR(stx.stx_mode);
    if (!directory && !S_ISREG(stx.stx_mode)) continue;
    Candidate c;
    c.entry.host_name = name;
    to_dos_name(name, c.entry.dos_name);
    to_fcb_name(c.entry.dos_name.data(), c.entry.fcb);
    c.entry.inode = static_cast<ino_t>(stx.stx_ino);
    c.entry.directory = directory;
    c.has_birth = (stx.stx_mask & STATX_BTIME) != 0;
    c.birth_sec = stx.stx_btime.tv_sec;
    c.birth_nsec = stx.stx_btime.tv_nsec;
    c.mode = stx.stx_mode;
    c.size = stx.stx_size;
    c.mtime = stx.stx_mtime.tv_sec;
    out.push_back(std::move(c));
  }
  ::closedir(dir);
  return ok;
}

}  // namespace

int64_t HostSnapshot::find(const FcbName& fcb) const {
  auto it = std::lower_bound(by_name.begin(), by_name.end(), fcb,
                             [this](uint32_t i, const FcbName& key) { return fcb_less(entries[i].fcb, key); });
  // lower_bound gives the first name not below fcb, which may be a different one.
  if (it == by_name.end() || entries[*it].fcb != fcb) return -1;
  return *it;
}

std::shared_ptr<const HostSnapshot> take_snapshot(int dir_fd, const SnapshotOptions& options) {
  // Taken before the status, so that a change during the reading cannot count as lying in the
  // past.
  timespec start{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
  struct stat st {};
  if (::fstat(dir_fd, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;

  auto snapshot = std::make_shared<HostSnapshot>();
  snapshot->device = st.st_dev;
  snapshot->inode = st.st_ino;
  snapshot->mtime = st.st_mtim;
  snapshot->ctime = st.st_ctim;
  // With the directory last changed at 100 s, a start at 102 s is not trusted and one at 103 s is.
  snapshot->trusted = to_ns(st.st_mtim) + kTrustMarginNs < to_ns(start) &&
                      to_ns(st.st_ctim) + kTrustMarginNs < to_ns(start);

  std::vector<Candidate> candidates;
  if (!read_candidates(dir_fd, candidates)) return nullptr;

  // Creation order. Birth times are used only when every entry has one, so
  // that the order is one rule for the whole directory.
  bool by_birth = std::all_of(candidates.begin(), candidates.end(),
                              [](const Candidate& c) { return c.has_birth; });
  std::sort(candidates.begin(), candidates.end(), [by_birth](const Candidate& a, const Candidate& b) {
    if (by_birth && (a.birth_sec != b.birth_sec || a.birth_nsec != b.birth_nsec)) {
      return a.birth_sec != b.birth_sec ? a.birth_sec < b.birth_sec : a.birth_nsec < b.birth_nsec;
    }
    // Hard links in one directory share inode and birth time, so the name has to settle their
    // order.
    if (a.entry.inode != b.entry.inode) return a.entry.inode < b.entry.inode;
    return a.entry.host_name < b.entry.host_name;  // char_traits<char> compares bytes unsigned
  });

  // Of entries sharing a DOS name only the first in directory order stays.
  std::vector<uint32_t> order(candidates.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return fcb_less(candidates[a].entry.fcb, candidates[b].entry.fcb);
  });
  // The stable sort keeps directory order among equal names: if candidates 2, 5 and 7 share one, 5
  // and 7 each equal their predecessor and go, and 2 stays.
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (candidates[order[i]].entry.fcb == candidates[order[i - 1]].entry.fcb) candidates[order[i]].keep = false;
  }

  std::vector<HostEntry>& entries = snapshot->entries;
  entries.reserve(candidates.size() + 2);
  if (options.subdirectory) {
    DosStamp own = dos_stamp(st.st_mtim.tv_sec);
    entries.push_back(dot_entry(".", own));
    // ".." carries this directory's own time, not its parent's.
    entries.push_back(dot_entry("..", own));
  }
  bool xattrs = options.with_attributes;
  for (Candidate& c : candidates) {
    if (!c.keep) continue;
    HostEntry& e = c.entry;
    bool has_bits = false;
    uint8_t bits = 0;
    if (xattrs) {
      XattrRead r = read_dosattrib(dir_fd, e.host_name.c_str(), options.xattr_via_proc, bits);
      if (r == XattrRead::kUnsupported) xattrs = false;  // the same for the whole directory
      has_bits = r == XattrRead::kFound;
    }
    e.attributes = dos_attributes(e.directory, c.mode, has_bits, bits);
    if (options.with_attributes) {
      DosStamp stamp = dos_stamp(c.mtime);
      e.date = stamp.date;
      e.time = stamp.time;
      e.size = e.directory ? 0 : dos_size(c.size);
    }
    entries.push_back(std::move(e));
  }

  for (uint32_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].dot) snapshot->by_name.push_back(i);
  }
  std::sort(snapshot->by_name.begin(), snapshot->by_name.end(),
            [&](uint32_t a, uint32_t b) { return fcb_less(entries[a].fcb, entries[b].fcb); });
  return snapshot;
}

// An untrusted snapshot is never current, even with equal times, so it has to be taken again.
bool snapshot_current(const HostSnapshot& snapshot, const struct stat& st) {
  return snapshot.trusted && snapshot.device == st.st_dev && snapshot.inode == st.st_ino &&
         to_ns(snapshot.mtime) == to_ns(st.st_mtim) && to_ns(snapshot.ctime) == to_ns(st.st_ctim);
}

}  // namespace hueshift::dos
