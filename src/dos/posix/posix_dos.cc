#include "dos/posix/posix_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/dos_name.h"
#include "dos/handle_table.h"
#include "dos/host_search_state.h"
#include "dos/posix/posix_attributes.h"
#include "dos/posix/posix_close_together.h"
#include "dos/posix/posix_descriptors.h"
#include "dos/posix/posix_fd.h"
#include "dos/posix/posix_lock.h"
#include "dos/posix/posix_replace.h"
#include "dos/posix/posix_signals.h"
#include "dos/posix/posix_snapshot.h"
#include "dos/root_drive.h"
#include "dos/search_memory.h"
#include "dos/seek.h"
#include "dos/transfer_area.h"

namespace hueshift::dos {
namespace {

// Directories whose snapshots serve path lookups.
constexpr int kLookupSnapshots = 64;

// The one drive, C:.
constexpr RootDrive kDriveC('C');
bool is_drive_c(uint16_t drive) { return kDriveC.named_by(drive); }

// True when `stx`, read from what the name of `entry` gives now, shows the
// same regular file: same inode and, where both are known, the same birth
// time (so a new file that got a freed inode number is not taken for it).
// Of an entry known from the listing alone only the kind can be compared.
bool same_file(const struct statx& stx, const HostEntry& entry) {
  if (!S_ISREG(stx.stx_mode)) return false;
  if (!entry.looked_up) return true;
  if (stx.stx_ino != entry.inode) return false;
  if ((stx.stx_mask & STATX_BTIME) == 0 || entry.birth_ns == 0) return true;
  return static_cast<int64_t>(stx.stx_btime.tv_sec) * 1'000'000'000 + stx.stx_btime.tv_nsec ==
         entry.birth_ns;
}

// The same for a directory: its kind, and its inode where that is known.
bool same_directory(uint32_t mode, uint64_t inode, const HostEntry& entry) {
  return S_ISDIR(mode) && (!entry.looked_up || inode == entry.inode);
}

DirIdentity identity_of(const struct stat& st) {
  return DirIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

constexpr unsigned kVerifyMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_BTIME;

// A device as the handles and the locks of this backend name it.
uint64_t device_of(const struct statx& stx) {
  return (uint64_t{stx.stx_dev_major} << 32) | stx.stx_dev_minor;
}
uint64_t device_of(dev_t device) { return (uint64_t{major(device)} << 32) | minor(device); }

// The size field of a file of 4 GiB or more.
constexpr uint32_t kSizeTooLarge = 0xFFFFFFFF;

// The directory path of a split path as a DOS path from the root ("\A\B",
// "\" for the root), to find the directory again later.
std::string directory_text(const DosPath& path) {
  std::string text = "\\";
  for (int i = 0; i < path.count; ++i) {
    if (i > 0) text += '\\';
    text += path.components[i].data();
  }
  return text;
}

}  // namespace

struct HostDos::State {
  struct OpenFile {
    UniqueFd fd;
    uint64_t device = 0;  // of the file, to find its lock
    uint64_t inode = 0;
    int64_t position = 0;
    // The file's size: as the open found it, grown by the handle's own
    // writes. A seek from the end takes it, with no call of its own.
    int64_t size = 0;
    // `size` is the one the search listed (open_listed), not read since;
    // `size_told`: a seek from the end has given it out.
    bool size_listed = false;
    bool size_told = false;
    // sys_set_date_time: the modification time given to the file at close.
    bool stamp_given = false;
    timespec stamp{};
    // Holds a share of the backend's lock of the file (locks); not a
    // handle that a check handed over, which holds none.
    bool locked = true;
    // The host path the open went through ("" when not known), and the
    // attribute word the open found (-1 until known; file_attributes).
    std::string host_path;
    int32_t attributes = -1;
    // Where the open found it, for sys_close_keeping: its folder's identity
    // (none: 0), its DOS and host names there, the access (O_ACCMODE) and
    // what it knew of user.DOSATTRIB.
    dev_t folder_device = 0;
    ino_t folder_inode = 0;
    FcbName fcb{};
    std::array<char, 13> host_name{};
    int access = 0;
    bool dosattrib_known = false;
    bool has_dosattrib = false;
    uint8_t dosattrib = 0;
    // The modification time the open read (mtime_known), the file's while
    // `touches` is the backend's count of that moment.
    bool mtime_known = false;
    int64_t mtime = 0;
    uint64_t touches = 0;
    bool open() const { return fd.valid(); }
  };
  // A file that sys_close_keeping kept open, by its folder and DOS name:
  // the handle's open file as it was, still holding its share of the lock,
  // and the count of changes when it was kept.
  struct KeptKey {
    dev_t folder_device = 0;
    ino_t folder_inode = 0;
    FcbName fcb{};
    auto operator<=>(const KeptKey&) const = default;
  };
  struct KeptFile {
    OpenFile file;
    uint64_t changes = 0;
  };
  // The locks on one file that handles of this backend have open. They
  // stand on the descriptor of the first handle (its open file
  // description), so that a second handle of the same file (the backup
  // copy's read) does not meet them; when that handle is closed before the
  // others, its descriptor is kept open here instead (`parked`), so that
  // the locks last until the last of those handles is closed. (No copy of
  // the descriptor is made for the common case of one handle.)
  struct HeldLock {
    uint64_t device = 0;
    uint64_t inode = 0;
    int fd = -1;      // the descriptor the locks stand on
    UniqueFd parked;  // that descriptor, once its own handle is closed
    bool exclusive = false;
    int users = 0;
  };
  struct SearchSlot {
    uint32_t serial = 0;
    uint64_t last_used = 0;  // 0: free
    std::shared_ptr<const HostSnapshot> snapshot;
  };
  struct LookupSlot {
    uint64_t last_used = 0;
    std::shared_ptr<const HostSnapshot> snapshot;
  };
  // The last directory that open_directory resolved (not the root): the
  // names of its path and a descriptor, with its identity and change time
  // when resolved, and its host path (the root's and the names found below
  // it; "" where the root's is not known). Reused while it is still that
  // linked directory.
  struct ResolvedDirectory {
    std::array<FcbName, DosPath::kMaxComponents> names{};
    int count = 0;
    std::string host_path;
    UniqueFd fd;
    dev_t device = 0;
    ino_t inode = 0;
    timespec ctime{};
    // The directories above it (below the root), as when resolved: one of
    // them renamed since (which changes its change time) leaves the path
    // naming another directory, or none.
    struct Above {
      UniqueFd fd;
      ino_t inode = 0;
      timespec ctime{};
    };
    std::vector<Above> above;
  };

  UniqueFd root;
  std::string root_path;  // the root's absolute host path, "" where /proc cannot tell
  dev_t root_device = 0;
  ino_t root_inode = 0;
  XattrAccess xattr;
  HiddenDirectory hidden;
  bool has_hidden = false;
  // What the searches found hidden, by directory (note_hidden_entries).
  bool noting_hidden = false;
  std::map<std::pair<dev_t, ino_t>, std::vector<HiddenEntry>> noted_hidden;
  ResolvedDirectory resolved;
  TransferArea area;
  HandleTable<OpenFile> files;
  std::map<std::pair<uint64_t, uint64_t>, HeldLock> locks;  // by device and inode
  std::map<KeptKey, KeptFile> kept;
  std::size_t kept_limit = 0;  // at most this many kept: all descriptors but a reserve
  // Counts the writes and the dates given through this backend: a
  // modification time read before the last of them may be out of date.
  uint64_t touches = 0;
  // A descriptor on each file system written since the last sync_writes:
  // the first file written there, opened again for reading (a description
  // of its own, which holds none of the handle's locks).
  std::map<uint64_t, UniqueFd> written;
  void note_written(const OpenFile& f) {
    if (written.count(f.device) != 0) return;
    const std::string self = "/proc/self/fd/" + std::to_string(f.fd.get());
    written.emplace(f.device,
                    UniqueFd(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)));
  }
  // Replacements not yet in place (sys_replace_file), and whether one put
  // in place since the last sync_writes failed.
  StagedReplacements replacements;
  bool replace_failed = false;
  bool put_replacements_in_place();
  // The host name of `name` in the directory `device`/`inode` as its kept
  // look-up snapshot lists it, or "" when none does.
  std::string listed_name(dev_t device, ino_t inode, const FcbName& name) const {
    for (const LookupSlot& slot : lookups) {
      if (!slot.snapshot || slot.snapshot->device != device || slot.snapshot->inode != inode) {
        continue;
      }
      const int64_t index = slot.snapshot->find(name);
      if (index < 0) return "";
      return slot.snapshot->entries[static_cast<std::size_t>(index)].host_name().data();
    }
    return "";
  }
  // Lets a replacement done with go: its new file, and its old file's lock;
  // their descriptors closed, or moved to `closing` for the caller to close
  // (close_together: the old file's last close frees it).
  void let_go(StagedReplacements::Staged& done, std::vector<UniqueFd>* closing = nullptr) {
    release_lock(done.lock_device, done.lock_inode, done.old, closing);
    if (closing != nullptr) {
      closing->push_back(std::move(done.fresh));
    } else {
      done.fresh.reset();
    }
  }
  // The host's seconds of the last DOS date and time given (mktime reads
  // the time zone's file each time).
  bool stamp_known = false;
  uint16_t stamp_date = 0;
  uint16_t stamp_time = 0;
  std::time_t stamp_seconds = 0;
  std::time_t seconds_of(uint16_t date, uint16_t time);
  uint32_t next_serial = 1;
  uint64_t clock = 0;
  // Counts the changes this backend makes to what a search lists of a file
  // (its attributes, a size grown by a write); a snapshot taken before the
  // last of them no longer vouches for its files (open_listed).
  uint64_t changes = 0;
  std::vector<SearchSlot> searches;
  std::vector<LookupSlot> lookups;
  SearchMemory memory;  // where each recent search runs (paths from directory_text)

  void install_lookup(std::shared_ptr<const HostSnapshot> snapshot);
  std::shared_ptr<const HostSnapshot> cached_lookup(const struct stat& dir_st);
  std::shared_ptr<const HostSnapshot> take_lookup(int dir_fd);
  template <typename Confirm>
  bool lookup(int dir_fd, const struct stat& dir_st, const FcbName& name, Confirm confirm);
  bool get_attributes(int dir_fd, const struct stat& dir_st, const FcbName& name,
                      uint8_t& attributes);
  int open_directory(const DosPath& path, int count, struct stat& st);
  // A regular file found by its DOS path and opened.
  struct FoundFile {
    UniqueFd fd;
    uint64_t device = 0;  // as device_of names it
    uint64_t inode = 0;
    int64_t size = 0;
    bool owner_writable = false;   // the owner's write bit
    bool size_listed = false;      // all of these from the search that listed it
    bool dosattrib_known = false;  // from the search that listed it, or read since
    bool has_dosattrib = false;
    uint8_t dosattrib = 0;
    // The host path of its folder ("" when not known), its identity, and
    // the file's names there.
    const std::string* folder_path = nullptr;
    dev_t folder_device = 0;
    ino_t folder_inode = 0;
    FcbName fcb{};
    std::array<char, 13> name{};
    bool mtime_known = false;  // the modification time, read by the open
    int64_t mtime = 0;
    bool kept = false;  // taken over from sys_close_keeping, with its share of the lock
  };
  // The host path of the folder that open_directory returned for `count`
  // components: the root's, or the one resolved last.
  const std::string& folder_path(int count) const {
    return count == 0 ? root_path : resolved.host_path;
  }
  // With `reopen`, a kept file of the path is taken over (open_kept).
  bool open_file(const char* path, int flags, FoundFile& found, bool reopen = false);
  bool open_kept(const DosPath& path, const FcbName& name, int flags, FoundFile& found);
  bool open_listed(const DosPath& path, const FcbName& name, int flags, FoundFile& found);
  bool still_resolved(const struct stat& st) const;
  int32_t read_past_listed_size(OpenFile& f, char* buffer, uint32_t count);
  bool read_only(FoundFile& found);
  HostLock take_lock(const FoundFile& found, bool exclusive);
  // Makes `found` the open file of the free `handle`, which holds a share
  // of the file's lock when `locked`.
  void install(int16_t handle, FoundFile& found, bool locked);
  // Lets the handle whose descriptor is `fd` go: closes `fd` (or moves it
  // to `closing`, where given, with the locks that stand on it), or keeps it
  // for those locks while other handles still need them. Returns close's
  // result (0 when kept or moved).
  int release_lock(uint64_t device, uint64_t inode, UniqueFd& fd,
                   std::vector<UniqueFd>* closing = nullptr);
  std::shared_ptr<const HostSnapshot> search_snapshot(int dir_fd, int depth,
                                                      const SearchState& search,
                                                      const FcbName* hint);
  void release_before_snapshot(const struct stat& dir_st);
  void install_search(uint32_t serial, std::shared_ptr<const HostSnapshot> snapshot);
  std::shared_ptr<const HostSnapshot> find_search(const SearchState& search);
  bool advance(SearchState& search, const HostSnapshot& snapshot, FindRecord& record);
};

void HostDos::State::install_lookup(std::shared_ptr<const HostSnapshot> snapshot) {
  LookupSlot* target = &lookups[0];
  for (LookupSlot& slot : lookups) {
    if (slot.snapshot && slot.snapshot->device == snapshot->device &&
        slot.snapshot->inode == snapshot->inode) {
      target = &slot;
      break;
    }
    if (slot.last_used < target->last_used) target = &slot;
  }
  target->snapshot = std::move(snapshot);
  target->last_used = ++clock;
}

// The kept snapshot of the directory whose status is `dir_st`, current or
// not, or null.
std::shared_ptr<const HostSnapshot> HostDos::State::cached_lookup(const struct stat& dir_st) {
  for (LookupSlot& slot : lookups) {
    if (slot.snapshot && slot.snapshot->device == dir_st.st_dev &&
        slot.snapshot->inode == dir_st.st_ino) {
      slot.last_used = ++clock;
      return slot.snapshot;
    }
  }
  return nullptr;
}

std::shared_ptr<const HostSnapshot> HostDos::State::take_lookup(int dir_fd) {
  SnapshotOptions options;
  options.xattr = &xattr;
  options.hidden = has_hidden ? &hidden : nullptr;
  options.generation = changes;
  std::shared_ptr<const HostSnapshot> snapshot = take_snapshot(dir_fd, options);
  if (snapshot) install_lookup(snapshot);
  return snapshot;
}

// Looks the visible entry `name` up in the directory `dir_fd` (status
// `dir_st`) and has `confirm(entry)` check it on the host (and take what it
// needs). A hit in a kept snapshot is taken as it is once confirmed, even
// where the directory changed since, since the check looks at the entry
// itself. The directory is read again only when the check fails or the
// name is missing from a snapshot that might be out of date; a miss in a
// current snapshot, or in one just taken, is final.
template <typename Confirm>
bool HostDos::State::lookup(int dir_fd, const struct stat& dir_st, const FcbName& name,
                            Confirm confirm) {
  std::shared_ptr<const HostSnapshot> snapshot = cached_lookup(dir_st);
  bool taken = false;
  for (;;) {
    if (!snapshot) {
      snapshot = take_lookup(dir_fd);
      if (!snapshot) return false;
      taken = true;
    }
    int64_t index = snapshot->find(name);
    if (index >= 0) {
      if (confirm(snapshot->entries[static_cast<std::size_t>(index)])) return true;
    } else if (snapshot_current(*snapshot, dir_st)) {
      return false;
    }
    if (taken) return false;  // what the directory holds now: gone, or changed while it was read
    snapshot = nullptr;
  }
}

// The attribute byte of the visible entry `name` of the directory `dir_fd`.
bool HostDos::State::get_attributes(int dir_fd, const struct stat& dir_st, const FcbName& name,
                                    uint8_t& attributes) {
  return lookup(dir_fd, dir_st, name, [&](const HostEntry& entry) {
    struct statx stx {};
    if (::statx(dir_fd, entry.host_name().data(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                kVerifyMask, &stx) != 0) {
      return false;
    }
    if (entry.directory ? !same_directory(stx.stx_mode, stx.stx_ino, entry)
                        : !same_file(stx, entry)) {
      return false;
    }
    uint8_t bits = 0;
    bool has_bits =
        read_dosattrib(dir_fd, entry.host_name().data(), xattr, bits) == XattrRead::kFound;
    attributes = dos_attributes(entry.directory, stx.stx_mode, has_bits, bits);
    return true;
  });
}

// Whether `st`, read from the descriptor of the directory resolved last,
// shows it still linked, still the same directory, and not renamed (which
// changes its change time) since it was resolved, nor any directory above
// it (one fstat each).
bool HostDos::State::still_resolved(const struct stat& st) const {
  if (!S_ISDIR(st.st_mode) || st.st_nlink == 0 || st.st_dev != resolved.device ||
      st.st_ino != resolved.inode || st.st_ctim.tv_sec != resolved.ctime.tv_sec ||
      st.st_ctim.tv_nsec != resolved.ctime.tv_nsec) {
    return false;
  }
  for (const ResolvedDirectory::Above& above : resolved.above) {
    struct stat now {};
    if (::fstat(above.fd.get(), &now) != 0 || now.st_nlink == 0 || now.st_ino != above.inode ||
        now.st_ctim.tv_sec != above.ctime.tv_sec || now.st_ctim.tv_nsec != above.ctime.tv_nsec) {
      return false;
    }
  }
  return true;
}

// Opens the directory named by the first `count` components of `path`,
// from the root, never through a symbolic link, and fills `st` with its
// status. Returns a descriptor that stays valid until the next call (the
// root's, or that of the last directory resolved, which is kept), or -1
// when a component is missing or no directory.
int HostDos::State::open_directory(const DosPath& path, int count, struct stat& st) {
  if (!root.valid()) return -1;
  std::array<FcbName, DosPath::kMaxComponents> names{};
  for (int i = 0; i < count; ++i) {
    if (!to_fcb_name(path.components[i].data(), names[i])) return -1;
  }
  if (count == 0) return ::fstat(root.get(), &st) == 0 ? root.get() : -1;
  ResolvedDirectory& last = resolved;
  if (last.fd.valid() && last.count == count &&
      std::equal(names.begin(), names.begin() + count, last.names.begin())) {
    if (::fstat(last.fd.get(), &st) == 0 && still_resolved(st)) return last.fd.get();
  }
  last.fd.reset();
  last.above.clear();
  if (::fstat(root.get(), &st) != 0) return -1;
  UniqueFd dir;
  std::vector<ResolvedDirectory::Above> above;
  std::string host_path = root_path;
  for (int i = 0; i < count; ++i) {
    int parent = i == 0 ? root.get() : dir.get();
    UniqueFd next;
    struct stat next_st {};
    bool found = lookup(parent, st, names[i], [&](const HostEntry& entry) {
      if (!entry.directory) return false;
      next = UniqueFd(::openat(parent, entry.host_name().data(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.valid() || ::fstat(next.get(), &next_st) != 0 ||
          !same_directory(next_st.st_mode, next_st.st_ino, entry)) {
        return false;
      }
      if (!root_path.empty()) {
        if (host_path.back() != '/') host_path += '/';
        host_path += entry.host_name().data();
      }
      return true;
    });
    if (!found) return -1;
    if (dir.valid()) above.push_back({std::move(dir), st.st_ino, st.st_ctim});
    dir = std::move(next);
    st = next_st;
  }
  last.above = std::move(above);
  last.host_path = std::move(host_path);
  last.names = names;
  last.count = count;
  last.device = st.st_dev;
  last.inode = st.st_ino;
  last.ctime = st.st_ctim;
  last.fd = std::move(dir);
  return last.fd.get();
}

// A snapshot for `search` (with the hint `hint`, or none): what its
// pattern, mask and hint can return is looked up in full. Taken again for
// the same search and hint, it gives the same indices.
std::shared_ptr<const HostSnapshot> HostDos::State::search_snapshot(int dir_fd, int depth,
                                                                    const SearchState& search,
                                                                    const FcbName* hint) {
  SnapshotOptions options;
  options.subdirectory = depth > 0;
  options.for_search = true;
  options.pattern = search.pattern;
  options.mask = search.mask;
  options.hinted = hint != nullptr;
  if (hint != nullptr) options.files = *hint;
  options.xattr = &xattr;
  options.hidden = has_hidden ? &hidden : nullptr;
  options.generation = changes;
  if (!noting_hidden) return take_snapshot(dir_fd, options);
  std::vector<HiddenEntry> passed_over;
  options.passed_over = &passed_over;
  std::shared_ptr<const HostSnapshot> snapshot = take_snapshot(dir_fd, options);
  if (snapshot) noted_hidden[{snapshot->device, snapshot->inode}] = std::move(passed_over);
  return snapshot;
}

// Lets go, before a search takes a new snapshot of the directory `dir_st`,
// of what that snapshot replaces: the lookup snapshot and the earlier search
// snapshots of the same directory (a copy of such a search's record takes
// its snapshot again). So at most one snapshot of a large directory is alive
// while the next one is read.
void HostDos::State::release_before_snapshot(const struct stat& dir_st) {
  const auto of_that_directory = [&](const std::shared_ptr<const HostSnapshot>& snapshot) {
    return snapshot && snapshot->device == dir_st.st_dev && snapshot->inode == dir_st.st_ino;
  };
  for (LookupSlot& slot : lookups) {
    if (of_that_directory(slot.snapshot)) {
      slot.snapshot = nullptr;
      slot.last_used = 0;
    }
  }
  for (SearchSlot& slot : searches) {
    if (of_that_directory(slot.snapshot)) {
      slot.snapshot = nullptr;
      slot.last_used = 0;
    }
  }
}

void HostDos::State::install_search(uint32_t serial, std::shared_ptr<const HostSnapshot> snapshot) {
  SearchSlot* target = &searches[0];
  for (SearchSlot& slot : searches) {
    if (slot.last_used < target->last_used) target = &slot;
  }
  target->serial = serial;
  target->snapshot = std::move(snapshot);
  target->last_used = ++clock;
}

// The snapshot of `search`: the kept one, or, once dropped, one taken again
// from the remembered directory (which must still be the same one).
std::shared_ptr<const HostSnapshot> HostDos::State::find_search(const SearchState& search) {
  const uint32_t serial = search.serial;
  for (SearchSlot& slot : searches) {
    if (slot.snapshot && slot.serial == serial) {
      slot.last_used = ++clock;
      return slot.snapshot;
    }
  }
  const SearchMemory::Place* where = memory.find(serial);
  if (where == nullptr) return nullptr;
  DosPath path;
  if (!split_dos_path(where->path.c_str(), path)) return nullptr;
  struct stat st {};
  int dir = open_directory(path, path.count, st);
  if (dir < 0 || !(identity_of(st) == where->identity)) return nullptr;
  std::shared_ptr<const HostSnapshot> snapshot =
      search_snapshot(dir, path.count, search, where->hinted ? &where->files : nullptr);
  if (snapshot) install_search(serial, snapshot);
  return snapshot;
}

// Puts the next eligible entry from `search.next_index` on into `record`
// and the updated state into its reserved bytes. False when there is none
// (the state then stands at the end).
bool HostDos::State::advance(SearchState& search, const HostSnapshot& snapshot,
                             FindRecord& record) {
  const std::vector<HostEntry>& entries = snapshot.entries;
  for (std::size_t i = search.next_index; i < entries.size(); ++i) {
    const HostEntry& entry = entries[i];
    if (!entry.searched || !fcb_match(search.pattern, entry.fcb) ||
        !search_eligible(entry.attributes, search.mask)) {
      continue;
    }
    record.set_entry(entry.attributes, entry.time, entry.date, entry.size, entry.dos_name().data());
    search.next_index = static_cast<uint32_t>(i + 1);
    encode_search_state(search, record.reserved);
    return true;
  }
  if (search.next_index < entries.size()) search.next_index = static_cast<uint32_t>(entries.size());
  encode_search_state(search, record.reserved);
  return false;
}

HostDos::HostDos(const std::string& root) : HostDos(root, kDefaultSearchSnapshots) {}

HostDos::HostDos(const std::string& root, int search_snapshots)
    : state_(std::make_unique<State>()) {
  ::tzset();
  State& s = *state_;
  s.root = UniqueFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  s.searches.resize(static_cast<std::size_t>(search_snapshots < 1 ? 1 : search_snapshots));
  s.lookups.resize(kLookupSnapshots);
  // Extended attributes are read through /proc/self/fd/N/NAME, which needs
  // no descriptor per entry, where /proc shows this process's descriptors.
  struct stat own {};
  struct stat via_proc {};
  char proc_path[64];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", s.root.get());
  s.xattr.via_proc = s.root.valid() && ::fstat(s.root.get(), &own) == 0 &&
                     ::stat(proc_path, &via_proc) == 0 && own.st_dev == via_proc.st_dev &&
                     own.st_ino == via_proc.st_ino;
  s.root_device = own.st_dev;
  s.root_inode = own.st_ino;
  // Files kept open (sys_close_keeping), one descriptor each: as many as a
  // batch of the job holds, with 256 left to the rest of the run.
  constexpr std::size_t kMostKept = 4096;
  constexpr std::size_t kReserve = 256;
  const std::size_t descriptors = descriptor_limit(kMostKept + kReserve);
  s.kept_limit = descriptors > kReserve ? std::min(kMostKept, descriptors - kReserve) : 0;
  // The root's path as the host names it now (symbolic links resolved),
  // the start of the host path of every file opened below it.
  if (s.xattr.via_proc) {
    std::array<char, 4096> target{};
    const ssize_t n = ::readlink(proc_path, target.data(), target.size() - 1);
    if (n > 0 && target[0] == '/') s.root_path.assign(target.data(), static_cast<std::size_t>(n));
  }
}

HostDos::~HostDos() = default;

int32_t HostDos::sys_get_attributes(const char* path) {
  DosPath split;
  if (path == nullptr || !split_dos_path(path, split) || !is_drive_c(split.drive)) return -1;
  if (split.count == 0) return state_->root.valid() ? kAttrDirectory : -1;
  struct stat dir_st {};
  int dir = state_->open_directory(split, split.count - 1, dir_st);
  FcbName fcb{};
  uint8_t attributes = 0;
  if (dir < 0 || !to_fcb_name(split.components[split.count - 1].data(), fcb) ||
      !state_->get_attributes(dir, dir_st, fcb, attributes)) {
    return -1;
  }
  return attributes;
}

// Opens the visible regular file that `path` names with `flags`, into
// `found`. False when there is none, or it cannot be opened.
bool HostDos::State::open_file(const char* path, int flags, FoundFile& found, bool reopen) {
  DosPath split;
  if (path == nullptr || !split_dos_path(path, split) || !is_drive_c(split.drive) ||
      split.count == 0) {
    return false;
  }
  FcbName fcb{};
  if (!to_fcb_name(split.components[split.count - 1].data(), fcb)) return false;
  if (reopen && !kept.empty() && open_kept(split, fcb, flags, found)) return true;
  if (open_listed(split, fcb, flags, found)) return true;
  struct stat dir_st {};
  int dir = open_directory(split, split.count - 1, dir_st);
  // The open itself checks the entry: O_NONBLOCK keeps a FIFO put in the
  // file's place from blocking it, and what was opened must be the regular
  // file found. O_NONBLOCK stays set; it changes nothing for a regular file.
  auto open_found = [&](const HostEntry& entry) {
    if (entry.directory) return false;
    do {
      found.fd = UniqueFd(::openat(dir, entry.host_name().data(), flags));
    } while (!found.fd.valid() && errno == EINTR);
    struct statx stx {};
    if (!found.fd.valid() ||
        ::statx(found.fd.get(), "", AT_EMPTY_PATH, kVerifyMask | STATX_SIZE | STATX_MTIME, &stx) !=
            0 ||
        !same_file(stx, entry)) {
      found.fd.reset();
      return false;
    }
    found.device = device_of(stx);
    found.inode = stx.stx_ino;
    found.size = static_cast<int64_t>(stx.stx_size);
    found.owner_writable = (stx.stx_mode & S_IWUSR) != 0;
    found.size_listed = false;
    found.dosattrib_known = entry.searched;
    found.has_dosattrib = entry.has_dosattrib;
    found.dosattrib = entry.dosattrib;
    found.folder_path = &folder_path(split.count - 1);
    found.folder_device = dir_st.st_dev;
    found.folder_inode = dir_st.st_ino;
    found.fcb = fcb;
    found.name = entry.host_name();
    found.mtime_known = (stx.stx_mask & STATX_MTIME) != 0;
    found.mtime = static_cast<int64_t>(stx.stx_mtime.tv_sec);
    return true;
  };
  return dir >= 0 && lookup(dir, dir_st, fcb, open_found);
}

namespace {

// The owner's write bit of the regular file open at `fd` as it is now, in
// `writable`, and its modification time in `mtime` where given and told;
// false when its mode cannot be read or it is no regular file.
bool owner_writable_now(int fd, bool& writable, bool* mtime_known = nullptr,
                        int64_t* mtime = nullptr) {
  struct statx stx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MODE | STATX_MTIME, &stx) != 0 ||
      !S_ISREG(stx.stx_mode)) {
    return false;
  }
  writable = (stx.stx_mode & S_IWUSR) != 0;
  if (mtime_known != nullptr && mtime != nullptr) {
    *mtime_known = (stx.stx_mask & STATX_MTIME) != 0;
    *mtime = static_cast<int64_t>(stx.stx_mtime.tv_sec);
  }
  return true;
}

}  // namespace

// The open of a file that a search listed, in a directory where nothing
// has changed since: no status of the file of its own, nor of the
// directory before the open. The directory is the root or the one resolved
// last, and its kept snapshot, a trusted one of the search that listed the
// file, still shows it after the open: same identity, same times. Then no
// entry of it was added, removed or renamed from before the snapshot was
// read until after the open (the times would show it), so the name reached
// the very file the search looked up, hard link or not, and never a
// symbolic link or anything else put in its place. The file's size and
// user.DOSATTRIB are then the search's, and so is the owner's write bit of
// a file opened for reading (a writer's is read from the file). False, with nothing
// left open, when any of it does not hold: the caller then goes the way
// that reads the file's status.
bool HostDos::State::open_listed(const DosPath& path, const FcbName& name, int flags,
                                 FoundFile& found) {
  const int count = path.count - 1;
  int dir = root.get();
  dev_t device = root_device;
  ino_t inode = root_inode;
  if (count > 0) {
    if (!resolved.fd.valid() || resolved.count != count) return false;
    for (int i = 0; i < count; ++i) {
      FcbName component{};
      if (!to_fcb_name(path.components[i].data(), component) || component != resolved.names[i]) {
        return false;
      }
    }
    dir = resolved.fd.get();
    device = resolved.device;
    inode = resolved.inode;
  }
  std::shared_ptr<const HostSnapshot> snapshot;
  for (LookupSlot& slot : lookups) {
    if (slot.snapshot && slot.snapshot->device == device && slot.snapshot->inode == inode) {
      slot.last_used = ++clock;
      snapshot = slot.snapshot;
      break;
    }
  }
  // Trusted: a change of the directory after the snapshot was read shows in
  // its times. Its files all on its own device, and none changed by this
  // backend since.
  if (!snapshot || !snapshot->trusted || snapshot->mounts || snapshot->generation != changes) {
    return false;
  }
  const int64_t index = snapshot->find(name);
  if (index < 0) return false;
  const HostEntry& entry = snapshot->entries[static_cast<std::size_t>(index)];
  // A size that fits the entry's field whole, and not 0: a reader of an
  // empty file reads nothing, so a file that has grown since would go
  // unseen (read_past_listed_size).
  if (entry.directory || !entry.searched || !entry.looked_up || entry.size == 0 ||
      entry.size == kSizeTooLarge) {
    return false;
  }
  UniqueFd fd;
  do {
    fd = UniqueFd(::openat(dir, entry.host_name().data(), flags));
  } while (!fd.valid() && errno == EINTR);
  struct stat st {};
  if (!fd.valid() || ::fstat(dir, &st) != 0 || !snapshot_current(*snapshot, st) ||
      (count > 0 && !still_resolved(st))) {
    return false;
  }
  // A writer reads the owner's write bit as it is now: a file made
  // read-only since its listing changes no time of its directory, and an
  // open for writing by root (or through a group's write bit) succeeds.
  bool owner_writable = (entry.attributes & kAttrReadOnly) == 0;  // or read-only for both reasons
  found.mtime_known = false;
  if ((flags & O_ACCMODE) != O_RDONLY && owner_writable &&
      !owner_writable_now(fd.get(), owner_writable, &found.mtime_known, &found.mtime)) {
    return false;
  }
  found.fd = std::move(fd);
  found.device = device_of(snapshot->device);
  found.inode = static_cast<uint64_t>(entry.inode);
  found.size = entry.size;
  found.owner_writable = owner_writable;
  found.size_listed = true;
  found.dosattrib_known = true;
  found.has_dosattrib = entry.has_dosattrib;
  found.dosattrib = entry.dosattrib;
  found.folder_path = &folder_path(count);
  found.folder_device = device;
  found.folder_inode = inode;
  found.fcb = name;
  found.name = entry.host_name();
  return true;
}

// The open of a file that sys_close_keeping kept: taken over when the path
// still reaches it as a fresh open would, that is, the path's folder is the
// one it was opened in (resolved again as any open resolves it) and the
// name there is the very file kept open, a regular file of its device and
// inode (no other file can have them while it is open; a link put in its
// place is no regular file); opened with the same access. Its lock was held
// all along. Its size, write bit and modification time are read now;
// user.DOSATTRIB is what its open knew, unless this backend changed a
// listed file since. False where any of it does not hold: a kept file that
// the path no longer reaches is closed, one kept for another access stays.
bool HostDos::State::open_kept(const DosPath& path, const FcbName& name, int flags,
                               FoundFile& found) {
  const int count = path.count - 1;
  // Which folder the path names, as far as it is known without a call: a
  // path of no kept file is passed on at once.
  bool known = count == 0;
  KeptKey key{root_device, root_inode, name};
  if (count > 0 && resolved.fd.valid() && resolved.count == count) {
    known = true;
    for (int i = 0; i < count && known; ++i) {
      FcbName component{};
      known = to_fcb_name(path.components[i].data(), component) && component == resolved.names[i];
    }
    key.folder_device = resolved.device;
    key.folder_inode = resolved.inode;
  }
  if (known && kept.find(key) == kept.end()) return false;
  struct stat dir_st {};
  const int dir = open_directory(path, count, dir_st);
  if (dir < 0) return false;
  const auto it = kept.find(KeptKey{dir_st.st_dev, dir_st.st_ino, name});
  if (it == kept.end() || it->second.file.access != (flags & O_ACCMODE)) return false;
  OpenFile file = std::move(it->second.file);
  const bool unchanged = it->second.changes == changes;
  kept.erase(it);
  struct statx stx {};
  if (::statx(dir, file.host_name.data(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              kVerifyMask | STATX_SIZE | STATX_MTIME, &stx) != 0 ||
      !S_ISREG(stx.stx_mode) || device_of(stx) != file.device || stx.stx_ino != file.inode) {
    release_lock(file.device, file.inode, file.fd);
    return false;
  }
  found.fd = std::move(file.fd);
  found.device = file.device;
  found.inode = file.inode;
  found.size = static_cast<int64_t>(stx.stx_size);
  found.owner_writable = (stx.stx_mode & S_IWUSR) != 0;
  found.size_listed = false;
  found.dosattrib_known = file.dosattrib_known && unchanged;
  found.has_dosattrib = file.has_dosattrib;
  found.dosattrib = file.dosattrib;
  found.folder_path = &folder_path(count);
  found.folder_device = dir_st.st_dev;
  found.folder_inode = dir_st.st_ino;
  found.fcb = name;
  found.name = file.host_name;
  found.mtime_known = (stx.stx_mask & STATX_MTIME) != 0;
  found.mtime = static_cast<int64_t>(stx.stx_mtime.tv_sec);
  found.kept = true;
  return true;
}

// Read-only means read-only for everybody, root included: the owner's
// write bit as it is now, user.DOSATTRIB as the search saw it (or read
// now, where no search did).
bool HostDos::State::read_only(FoundFile& found) {
  if (!found.owner_writable) return true;
  if (!found.dosattrib_known) {
    found.has_dosattrib = read_dosattrib_fd(found.fd.get(), found.dosattrib) == XattrRead::kFound;
    found.dosattrib_known = true;
  }
  return (dos_attributes(false, S_IWUSR, found.has_dosattrib, found.dosattrib) & kAttrReadOnly) !=
         0;
}

HostLock HostDos::State::take_lock(const FoundFile& found, bool exclusive) {
  const uint64_t device = found.device;
  if (const auto it = locks.find({device, found.inode}); it != locks.end()) {
    HeldLock& held = it->second;
    if (exclusive && !held.exclusive) {
      // Made exclusive on the same open file description: only another
      // process's lock can stand in the way.
      // A failed conversion may have dropped the shared locks: they are
      // taken again for the handles that hold them.
      const HostLock upgraded = lock_host_file(held.fd, true);
      if (upgraded != HostLock::kLocked) {
        lock_host_file(held.fd, false);
        return upgraded;
      }
      held.exclusive = true;
    }
    ++held.users;
    return HostLock::kLocked;
  }
  const HostLock taken = lock_host_file(found.fd.get(), exclusive);
  if (taken != HostLock::kLocked) return taken;
  HeldLock held;
  held.device = device;
  held.inode = found.inode;
  held.fd = found.fd.get();
  held.exclusive = exclusive;
  held.users = 1;
  locks.emplace(std::make_pair(device, found.inode), std::move(held));
  return HostLock::kLocked;
}

int HostDos::State::release_lock(uint64_t device, uint64_t inode, UniqueFd& fd,
                                 std::vector<UniqueFd>* closing) {
  if (const auto it = locks.find({device, inode}); it != locks.end()) {
    if (--it->second.users == 0) {
      locks.erase(it);  // closes a parked descriptor, and with it the locks
    } else if (it->second.fd == fd.get()) {
      it->second.parked = std::move(fd);
      return 0;
    }
  }
  if (closing != nullptr) {
    closing->push_back(std::move(fd));
    return 0;
  }
  return fd.reset();
}

int16_t HostDos::sys_open(const char* path, uint16_t mode) {
  State& s = *state_;
  int access = mode & 0x07;  // the low byte's access code; sharing bits are ignored
  int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (access == 0) {
    flags |= O_RDONLY;
  } else if (access == 1) {
    flags |= O_WRONLY;
  } else if (access == 2) {
    flags |= O_RDWR;
  } else {
    return -1;
  }
  const int16_t handle = s.files.free_handle();
  State::FoundFile found;
  if (handle < 0 || !s.open_file(path, flags, found, true)) return -1;
  if (access != 0 && s.read_only(found)) {
    if (found.kept) s.release_lock(found.device, found.inode, found.fd);
    return -1;
  }
  // One writer at a time, and no writer while others read: a file another
  // process holds is refused, as DOS's sharing rules would refuse it. A
  // kept file holds its share still.
  if (!found.kept && s.take_lock(found, access != 0) != HostLock::kLocked) return -1;
  s.install(handle, found, true);
  s.files.at(handle).access = flags & O_ACCMODE;
  return handle;
}

int16_t HostDos::sys_close_keeping(int16_t handle) {
  State& s = *state_;
  State::OpenFile* f = s.files.find(handle);
  if (f == nullptr) return -1;
  // Not a check's handle (no lock), nor one whose date is given at its
  // close, nor one whose folder is not known; not beyond the bound.
  if (!f->locked || f->stamp_given || f->folder_inode == 0 || s.kept.size() >= s.kept_limit) {
    return sys_close(handle);
  }
  const auto [it, added] = s.kept.try_emplace({f->folder_device, f->folder_inode, f->fcb});
  if (!added) return sys_close(handle);
  it->second.changes = s.changes;
  it->second.file = std::move(*f);
  f->fd.reset();  // the slot is free
  return 0;
}

void HostDos::release_kept() {
  State& s = *state_;
  for (auto& [key, kept] : s.kept) s.release_lock(kept.file.device, kept.file.inode, kept.file.fd);
  s.kept.clear();
}

void HostDos::State::install(int16_t handle, FoundFile& found, bool locked) {
  OpenFile& file = files.at(handle);
  file.device = found.device;
  file.inode = found.inode;
  file.fd = std::move(found.fd);
  file.position = 0;
  file.size = found.size;
  file.size_listed = found.size_listed;
  file.size_told = false;
  file.stamp_given = false;
  file.locked = locked;
  file.host_path.clear();
  if (found.folder_path != nullptr && !found.folder_path->empty()) {
    file.host_path = *found.folder_path;
    if (file.host_path.back() != '/') file.host_path += '/';
    file.host_path += found.name.data();
  }
  // What the open knows of the write bit and user.DOSATTRIB (a writer's
  // both read or checked by the open itself).
  file.attributes = found.dosattrib_known
                        ? dos_attributes(false, found.owner_writable ? S_IWUSR : 0,
                                         found.has_dosattrib, found.dosattrib)
                        : -1;
  file.folder_device = found.folder_device;
  file.folder_inode = found.folder_inode;
  file.fcb = found.fcb;
  file.host_name = found.name;
  file.access = O_RDONLY;  // sys_open tells
  file.dosattrib_known = found.dosattrib_known;
  file.has_dosattrib = found.has_dosattrib;
  file.dosattrib = found.dosattrib;
  file.mtime_known = found.mtime_known;
  file.mtime = found.mtime;
  file.touches = touches;
}

namespace {

// The identity of the host file that an open found (device as device_of
// names it), with the device as st_dev gives it, file_location's.
FileIdentity identity_of(uint64_t device, uint64_t inode) {
  const auto host_device = static_cast<uint64_t>(
      makedev(static_cast<unsigned>(device >> 32), static_cast<unsigned>(device & 0xFFFFFFFFU)));
  return FileIdentity{host_device, inode, 0};
}

}  // namespace

OpenRefusal HostDos::check_open(const char* path, uint16_t mode, std::string& detail) {
  FileIdentity identity;
  bool identified = false;
  return check_open_identified(path, mode, detail, identity, identified);
}

OpenRefusal HostDos::check_open_identified(const char* path, uint16_t mode, std::string& detail,
                                           FileIdentity& identity, bool& identified) {
  return check_open_reading(path, mode, detail, identity, identified, nullptr);
}

OpenRefusal HostDos::check_open_reading(const char* path, uint16_t mode, std::string& detail,
                                        FileIdentity& identity, bool& identified, int16_t* handle) {
  detail.clear();
  identified = false;
  if (handle != nullptr) *handle = -1;
  State& s = *state_;
  const int access = mode & 0x07;
  if (access > 2) return OpenRefusal::kHostError;
  // Handed over only where the table has room: else checked as by
  // check_open, nothing kept.
  const int16_t kept = handle != nullptr ? s.files.free_handle() : -1;
  State::FoundFile found;
  if (!s.open_file(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, found)) {
    return sys_get_attributes(path) < 0 ? OpenRefusal::kNotFound : OpenRefusal::kHostError;
  }
  identity = identity_of(found.device, found.inode);
  identified = true;
  // The write bit as the run's open for writing reads it, now, where the
  // open took it from the listing.
  if (access != 0 && found.size_listed && found.owner_writable &&
      !owner_writable_now(found.fd.get(), found.owner_writable)) {
    return OpenRefusal::kHostError;
  }
  if (access != 0 && s.read_only(found)) return OpenRefusal::kReadOnly;
  // A file this backend holds open is asked about through its own lock,
  // which it must not meet (nor change).
  OpenRefusal answer = OpenRefusal::kNone;
  bool held_here = false;
  if (const auto it = s.locks.find({found.device, found.inode}); it != s.locks.end()) {
    const State::HeldLock& held = it->second;
    held_here = true;
    if (!held.exclusive && access != 0) {
      const HostLock upgrade = probe_host_file_lock(held.fd, true);
      if (upgrade != HostLock::kLocked) {
        answer = upgrade == HostLock::kInUse ? OpenRefusal::kInUse : OpenRefusal::kHostError;
      }
    }
  }
  if (!held_here) {
    const HostLock lock =
        access != 0 ? probe_host_file_lock(found.fd.get()) : lock_host_file(found.fd.get(), false);
    if (lock == HostLock::kInUse) answer = OpenRefusal::kInUse;
    if (lock == HostLock::kFailed) answer = OpenRefusal::kHostError;
    // A reader's locks, taken to ask, go before the handle is kept.
    if (lock == HostLock::kLocked && access == 0 && kept >= 0) unlock_host_file(found.fd.get());
  }
  // The handle kept holds no lock: the probe's moment is all that a check
  // holds, so that a dry run never stands in a run's way.
  if (answer == OpenRefusal::kNone && kept >= 0) {
    s.install(kept, found, false);
    *handle = kept;
  }
  return answer;
}

bool HostDos::file_identity(const char* path, FileIdentity& identity) {
  State::FoundFile found;
  if (!state_->open_file(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, found)) {
    return false;
  }
  identity = identity_of(found.device, found.inode);
  return true;
}

int16_t HostDos::sys_close(int16_t handle) {
  State::OpenFile* f = state_->files.find(handle);
  if (f == nullptr) return -1;
  bool ok = true;
  if (f->stamp_given) {
    const timespec times[2] = {{0, UTIME_OMIT}, f->stamp};
    ok = ::futimens(f->fd.get(), times) == 0;
    f->stamp_given = false;
    ++state_->touches;
  }
  const int closed = f->locked ? state_->release_lock(f->device, f->inode, f->fd) : f->fd.reset();
  return closed == 0 && ok ? 0 : -1;
}

int16_t HostDos::sys_set_attributes(const char* path, uint16_t attributes) {
  const int16_t handle = sys_open(path, kOpenRead);
  State::OpenFile* f = state_->files.find(handle);
  if (f == nullptr) return -1;
  const int fd = f->fd.get();
  bool ok = false;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    uint8_t bits = 0;
    const bool has = read_dosattrib_fd(fd, bits) == XattrRead::kFound;
    ok = give_dos_attributes(fd, st.st_mode, has, attributes);
  }
  ++state_->changes;  // what the searches listed of it may be out of date
  for (State::OpenFile& other : state_->files) {
    if (other.open() && other.device == f->device && other.inode == f->inode) {
      other.attributes = -1;  // read again from the file
    }
  }
  sys_close(handle);
  return ok ? 0 : -1;
}

int32_t HostDos::file_attributes(int16_t handle) {
  State::OpenFile* f = state_->files.find(handle);
  if (f == nullptr) return -1;
  if (f->attributes < 0) {
    struct stat st {};
    if (::fstat(f->fd.get(), &st) != 0) return -1;
    uint8_t bits = 0;
    const bool has = read_dosattrib_fd(f->fd.get(), bits) == XattrRead::kFound;
    f->attributes = dos_attributes(false, st.st_mode, has, bits);
  }
  return f->attributes;
}

int16_t HostDos::sys_get_date_time(int16_t handle, uint16_t& date, uint16_t& time) {
  State::OpenFile* f = state_->files.find(handle);
  if (f == nullptr) return -1;
  // The open's reading while nothing of this backend has written or dated
  // a file since; the file's own otherwise.
  int64_t seconds = f->mtime;
  if (!f->mtime_known || f->touches != state_->touches) {
    struct stat st {};
    if (::fstat(f->fd.get(), &st) != 0) return -1;
    seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  }
  const DosStamp stamp = dos_stamp(seconds);
  date = stamp.date;
  time = stamp.time;
  return 0;
}

namespace {

// A packed DOS date and time as the host's seconds, in local time; -1 when
// they name no moment.
std::time_t host_seconds(uint16_t date, uint16_t time) {
  std::tm local{};
  local.tm_year = 80 + (date >> 9);
  local.tm_mon = ((date >> 5) & 0x0F) - 1;
  local.tm_mday = date & 0x1F;
  local.tm_hour = time >> 11;
  local.tm_min = (time >> 5) & 0x3F;
  local.tm_sec = (time & 0x1F) * 2;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

}  // namespace

int16_t HostDos::sys_replace_file(const char* path, const void* data, uint32_t size,
                                  uint16_t attributes, uint16_t date, uint16_t time,
                                  FileLocation* where) {
  State& s = *state_;
  const std::time_t seconds = s.seconds_of(date, time);
  DosPath split;
  if ((data == nullptr && size > 0) || seconds == static_cast<std::time_t>(-1) || path == nullptr ||
      !split_dos_path(path, split) || split.count == 0) {
    return -1;
  }
  // Found, checked and locked as an open for writing is (sys_open: a file
  // kept open for writing, sys_close_keeping, is taken over with its lock);
  // the lock lasts until the replacement is in place.
  State::FoundFile found;
  struct stat old {};
  if (!s.open_file(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, found, true)) {
    return -1;
  }
  if (s.read_only(found) || ::fstat(found.fd.get(), &old) != 0 || !S_ISREG(old.st_mode) ||
      old.st_nlink != 1 || (!found.kept && s.take_lock(found, true) != HostLock::kLocked)) {
    if (found.kept) s.release_lock(found.device, found.inode, found.fd);
    return -1;
  }
  StagedReplacements::Staged staged;
  staged.lock_device = found.device;
  staged.lock_inode = found.inode;
  staged.device = old.st_dev;
  staged.inode = old.st_ino;
  staged.old = std::move(found.fd);
  // The folder that the open found it in (the root, or the directory it
  // resolved last), and its name there as the look-up read it (else as the
  // host names the open file). The rename checks that it still names it.
  const bool in_root = split.count == 1;
  const int dir = in_root ? s.root.get() : s.resolved.fd.get();
  const dev_t dir_device = in_root ? s.root_device : s.resolved.device;
  const ino_t dir_inode = in_root ? s.root_inode : s.resolved.inode;
  const std::string* folder_path = nullptr;
  if (dir >= 0) staged.folder = s.replacements.keep_folder(dir, dir_device, dir_inode, folder_path);
  FcbName fcb{};
  if (to_fcb_name(split.components[split.count - 1].data(), fcb)) {
    staged.name = s.listed_name(dir_device, dir_inode, fcb);
  }
  std::string host_path;
  if (staged.name.empty() || folder_path == nullptr) {
    char own[64];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", staged.old.get());
    std::array<char, 4096> target{};
    const ssize_t length = ::readlink(own, target.data(), target.size() - 1);
    host_path.assign(target.data(), static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    const std::size_t slash = host_path.rfind('/');
    if (slash != std::string::npos && staged.name.empty())
      staged.name = host_path.substr(slash + 1);
  } else {
    host_path = *folder_path + (folder_path->back() == '/' ? "" : "/") + staged.name;
  }
  ino_t inode = 0;
  if (staged.folder >= 0 && !staged.name.empty()) {
    staged.fresh = make_replacement(staged.folder, staged.old.get(), old, data, size, attributes,
                                    seconds, inode);
  }
  if (!staged.fresh.valid()) {
    s.let_go(staged);
    return -1;
  }
  if (where != nullptr) {
    *where = FileLocation{};
    where->host_path = host_path;
    where->device = static_cast<uint64_t>(old.st_dev);
    where->inode = static_cast<uint64_t>(inode);
  }
  // A full batch goes in place first (its failure told by the next sync);
  // sooner while files kept open (sys_close_keeping, a restore's checked
  // files) hold descriptors that their replacements, three each, will need.
  // The folders it kept go with it: this one's is kept again.
  if (s.replacements.size() + (s.kept.size() + 2) / 3 >= s.replacements.capacity()) {
    if (!s.put_replacements_in_place()) s.replace_failed = true;
    staged.folder = s.replacements.keep_folder(dir, dir_device, dir_inode, folder_path);
    if (staged.folder < 0) {
      s.let_go(staged);
      return -1;
    }
  }
  s.replacements.add(std::move(staged), [&s](StagedReplacements::Staged& done) { s.let_go(done); });
  return 0;
}

int16_t HostDos::sys_set_date_time(int16_t handle, uint16_t date, uint16_t time) {
  State::OpenFile* f = state_->files.find(handle);
  if (f == nullptr) return -1;
  const std::time_t seconds = state_->seconds_of(date, time);
  if (seconds == static_cast<std::time_t>(-1)) return -1;
  f->stamp_given = true;
  f->stamp = timespec{seconds, 0};
  state_->note_written(*f);
  return 0;
}

bool HostDos::file_location(int16_t handle, FileLocation& where) {
  State::OpenFile* f = state_->files.find(handle);
  if (f == nullptr) return false;
  // The open's own identity of the file, and the path it went through.
  const FileIdentity identity = identity_of(f->device, f->inode);
  where = FileLocation{};
  where.device = identity.device;
  where.inode = identity.inode;
  if (!f->host_path.empty()) {
    where.host_path = f->host_path;
    return true;
  }
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", f->fd.get());
  std::array<char, 4096> target{};
  const ssize_t n = ::readlink(link, target.data(), target.size() - 1);
  if (n > 0) where.host_path.assign(target.data(), static_cast<std::size_t>(n));
  return true;
}

namespace {

// Moves `count` bytes at `position` with `io` (pread or pwrite), resuming
// after an interruption and after a partial transfer, until the count is
// done, the file ends or the host fails. Returns the bytes moved, or -1 when
// the host failed before any.
template <typename Buffer, typename Io>
int32_t transfer(int fd, Buffer* data, uint32_t count, int64_t position, Io io) {
  std::size_t done = 0;
  bool failed = false;
  while (done < count) {
    ssize_t n = io(fd, data + done, count - done,
                   static_cast<off_t>(position + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (failed && done == 0) return -1;
  return static_cast<int32_t>(done);
}

}  // namespace

// The first read that reaches the size the search listed, on a handle
// whose size came from that listing: one byte more than that size is asked
// for in the same call, so a file that has grown since is seen. The size
// is the file's from then on. A file grown after a seek from the end gave
// the listed size out makes the read fail: the caller's idea of the file is
// not the file (a shrunk one shows in a short read).
int32_t HostDos::State::read_past_listed_size(OpenFile& f, char* buffer, uint32_t count) {
  f.size_listed = false;
  const int64_t listed_rest = std::max<int64_t>(f.size - f.position, 0);
  char beyond = 0;
  iovec parts[2] = {{buffer, count}, {&beyond, 1}};
  const int pieces = listed_rest == count ? 2 : 1;
  ssize_t n = 0;
  do {
    n = ::preadv(f.fd.get(), parts, pieces, static_cast<off_t>(f.position));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  if (n > listed_rest) {
    if (f.size_told) return -1;
    struct stat st {};
    if (::fstat(f.fd.get(), &st) != 0) return -1;
    f.size = st.st_size;
  }
  int32_t moved = static_cast<int32_t>(std::min<int64_t>(n, count));
  if (moved < static_cast<int32_t>(count) && f.position + moved < f.size) {
    // Cut short before the size: the rest as any read goes on.
    const int32_t more = transfer(f.fd.get(), buffer + moved, count - static_cast<uint32_t>(moved),
                                  f.position + moved, ::pread);
    if (more > 0) moved += more;
  }
  f.position += moved;
  return moved;
}

int32_t HostDos::sys_read(int16_t handle, void* buffer, uint32_t count) {
  State::OpenFile* f = state_->files.find(handle);
  if (f == nullptr || (buffer == nullptr && count > 0)) return -1;
  if (f->size_listed && count > 0 && f->position + count >= f->size) {
    return state_->read_past_listed_size(*f, static_cast<char*>(buffer), count);
  }
  const int32_t moved =
      transfer(f->fd.get(), static_cast<char*>(buffer), count, f->position, ::pread);
  if (moved > 0) f->position += moved;
  return moved;
}

int32_t HostDos::sys_write(int16_t handle, const void* buffer, uint32_t count) {
  State::OpenFile* f = state_->files.find(handle);
  if (f == nullptr || (buffer == nullptr && count > 0)) return -1;
  // A count of 0 writes nothing. (DOS would cut the file at the position;
  // nothing in this program asks for that, and it would lose data.)
  const int32_t moved =
      transfer(f->fd.get(), static_cast<const char*>(buffer), count, f->position, ::pwrite);
  if (moved > 0) {
    f->position += moved;
    state_->note_written(*f);
    ++state_->touches;  // its modification time
  }
  if (f->position > f->size) {
    f->size = f->position;
    ++state_->changes;  // a size the searches listed may be out of date
  }
  return moved;
}

int32_t HostDos::sys_seek(int16_t handle, int32_t offset, uint16_t origin) {
  State::OpenFile* f = state_->files.find(handle);
  if (f == nullptr) return -1;
  if (origin == kSeekFromEnd && f->size_listed) f->size_told = true;
  const int32_t target = seek_position(f->position, f->size, offset, origin);
  if (target >= 0) f->position = target;
  return target;
}

uint16_t HostDos::sys_current_directory(char* buffer, uint16_t drive) {
  return kDriveC.current_directory(buffer, drive);
}

uint16_t HostDos::sys_set_transfer_area(FindRecord* record) {
  state_->area.set(record);
  return 0;
}

uint16_t HostDos::sys_find_first(const char* pattern, uint16_t mask) {
  return find_first(pattern, mask, nullptr);
}

uint16_t HostDos::sys_find_first_hinted(const char* pattern, uint16_t mask, const FcbName& files) {
  return find_first(pattern, mask, &files);
}

uint16_t HostDos::find_first(const char* pattern, uint16_t mask, const FcbName* files) {
  State& s = *state_;
  if (pattern == nullptr) return kErrPathNotFound;
  std::string directory;
  std::string_view name;
  split_search_pattern(pattern, directory, name);
  DosPath split;
  if (!directory.empty() && !split_dos_path(directory.c_str(), split)) return kErrPathNotFound;
  if (!is_drive_c(split.drive)) return kErrPathNotFound;

  FindRecord& record = s.area.record();
  SearchState search;
  search.mask = static_cast<uint8_t>(mask);
  // Whatever happens next, a find_next on this record finds nothing more.
  encode_search_state(search, record.reserved);
  struct stat dir_st {};
  int dir = s.open_directory(split, split.count, dir_st);
  if (dir < 0) return kErrPathNotFound;
  if (!to_fcb_name(name, search.pattern)) return kErrFileNotFound;
  if (mask == kAttrVolumeLabel) return kErrNoMoreFiles;  // drive C: has no label
  s.release_before_snapshot(dir_st);
  std::shared_ptr<const HostSnapshot> snapshot = s.search_snapshot(dir, split.count, search, files);
  if (!snapshot) return kErrPathNotFound;

  search.serial = s.next_serial++;
  if (s.next_serial > kMaxSearchSerial) s.next_serial = 1;
  s.memory.remember(search.serial, DirIdentity{snapshot->device, snapshot->inode},
                    directory_text(split), files);
  s.install_search(search.serial, snapshot);
  s.install_lookup(snapshot);
  return s.advance(search, *snapshot, record) ? 0 : kErrFileNotFound;
}

uint16_t HostDos::sys_find_next() {
  State& s = *state_;
  FindRecord& record = s.area.record();
  SearchState search;
  if (!decode_search_state(record.reserved, search)) return kErrNoMoreFiles;
  std::shared_ptr<const HostSnapshot> snapshot = s.find_search(search);
  if (!snapshot) return kErrNoMoreFiles;
  return s.advance(search, *snapshot, record) ? 0 : kErrNoMoreFiles;
}

int HostDos::stop_requested() { return pending_stop_signal(); }

bool HostDos::hide_directory(const std::string& host_path) {
  struct stat st {};
  if (::stat(host_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  state_->hidden = HiddenDirectory{st.st_dev, st.st_ino};
  state_->has_hidden = true;
  return true;
}

bool HostDos::root_within(const std::string& host_path) const {
  struct stat outer {};
  if (::stat(host_path.c_str(), &outer) != 0 || !S_ISDIR(outer.st_mode)) return false;
  UniqueFd dir(::openat(state_->root.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Up from the root to the host's own root, where ".." is the directory
  // itself; bounded, against a tree that changes meanwhile.
  for (int depth = 0; dir.valid() && depth < 4096; ++depth) {
    struct stat here {};
    if (::fstat(dir.get(), &here) != 0) return false;
    if (here.st_dev == outer.st_dev && here.st_ino == outer.st_ino) return true;
    UniqueFd up(::openat(dir.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat parent {};
    if (!up.valid() || ::fstat(up.get(), &parent) != 0 ||
        (parent.st_dev == here.st_dev && parent.st_ino == here.st_ino)) {
      return false;
    }
    dir = std::move(up);
  }
  return false;
}

void HostDos::note_hidden_entries() { state_->noting_hidden = true; }

bool HostDos::hidden_entries(const char* dos_directory, std::vector<HiddenEntry>& entries) {
  State& s = *state_;
  entries.clear();
  DosPath split;
  if (dos_directory == nullptr || !split_dos_path(dos_directory, split) ||
      !is_drive_c(split.drive)) {
    return false;
  }
  struct stat dir_st {};
  const int dir = s.open_directory(split, split.count, dir_st);
  if (dir < 0) return false;
  if (const auto noted = s.noted_hidden.find({dir_st.st_dev, dir_st.st_ino});
      noted != s.noted_hidden.end()) {
    entries = noted->second;
    std::sort(entries.begin(), entries.end(),
              [](const HiddenEntry& a, const HiddenEntry& b) { return a.host_name < b.host_name; });
    return true;
  }
  SnapshotOptions options;
  options.xattr = &s.xattr;
  options.hidden = s.has_hidden ? &s.hidden : nullptr;
  const std::shared_ptr<const HostSnapshot> visible = take_snapshot(dir, options);
  if (!visible) return false;

  UniqueFd own(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* stream = own.valid() ? ::fdopendir(own.get()) : nullptr;
  if (stream == nullptr) return false;
  own.release();  // the stream owns it now
  while (const dirent* de = ::readdir(stream)) {
    const std::string name = de->d_name;
    if (name == "." || name == "..") continue;
    HiddenEntry entry;
    entry.host_name = name;
    // The kind from the listing; the status only where it gives none, and
    // for the directory that may be the backup folder (its inode).
    struct stat st {};
    const bool need_status =
        de->d_type == DT_UNKNOWN ||
        (de->d_type == DT_DIR && s.has_hidden && static_cast<ino_t>(de->d_ino) == s.hidden.inode);
    if (need_status) {
      if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) st.st_mode = 0;
    } else {
      st.st_mode = DTTOIF(de->d_type);
    }
    if (st.st_mode == 0) {
      entry.reason = HiddenReason::kUnreadable;
    } else if (S_ISLNK(st.st_mode)) {
      entry.reason = HiddenReason::kSymbolicLink;
    } else if (S_ISFIFO(st.st_mode)) {
      entry.reason = HiddenReason::kFifo;
    } else if (S_ISSOCK(st.st_mode)) {
      entry.reason = HiddenReason::kSocket;
    } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      entry.reason = HiddenReason::kDevice;
    } else if (!is_dos_name(name)) {
      entry.reason = HiddenReason::kNotDosName;
    } else if (S_ISDIR(st.st_mode) && s.has_hidden && st.st_dev == s.hidden.device &&
               st.st_ino == s.hidden.inode) {
      entry.reason = HiddenReason::kBackupFolder;
    } else {
      FcbName fcb{};
      to_fcb_name(name, fcb);
      const int64_t index = visible->find(fcb);
      if (index < 0) {
        entry.reason = HiddenReason::kUnreadable;  // vanished, or changed while read
      } else {
        const HostEntry& shown = visible->entries[static_cast<std::size_t>(index)];
        if (name == shown.host_name().data()) continue;  // visible
        entry.reason = HiddenReason::kShadowed;
        entry.shadowed_by = shown.host_name().data();
      }
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(stream);
  std::sort(entries.begin(), entries.end(),
            [](const HiddenEntry& a, const HiddenEntry& b) { return a.host_name < b.host_name; });
  return true;
}

bool HostDos::State::put_replacements_in_place() {
  const bool ok = !replace_failed;
  replace_failed = false;
  if (replacements.empty()) return ok;
  ++changes;  // the files the searches listed are others now
  // The old files (their names now the new ones') freed together after
  // the renames.
  std::vector<UniqueFd> closing;
  closing.reserve(2 * replacements.size());
  const bool placed = replacements.put_in_place(
      [this, &closing](StagedReplacements::Staged& done) { let_go(done, &closing); },
      [this](const StagedReplacements::Staged& done) {
        const auto [it, added] = written.try_emplace(done.lock_device);
        if (added) it->second = UniqueFd(::fcntl(done.folder, F_DUPFD_CLOEXEC, 0));
      });
  close_together(closing);
  return placed && ok;
}

std::time_t HostDos::State::seconds_of(uint16_t date, uint16_t time) {
  if (!stamp_known || date != stamp_date || time != stamp_time) {
    stamp_seconds = host_seconds(date, time);
    stamp_date = date;
    stamp_time = time;
    stamp_known = true;
  }
  return stamp_seconds;
}

bool HostDos::sync_writes() {
  bool ok = state_->put_replacements_in_place();
  for (const auto& [device, fd] : state_->written) {
    if (!fd.valid() || ::syncfs(fd.get()) != 0) ok = false;
  }
  state_->written.clear();
  return ok;
}

}  // namespace hueshift::dos
