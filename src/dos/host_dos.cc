#include "dos/host_dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/dos_name.h"
#include "dos/host_attributes.h"
#include "dos/host_fd.h"
#include "dos/host_search_state.h"
#include "dos/host_signals.h"
#include "dos/host_snapshot.h"

namespace hueshift::dos {
namespace {

constexpr int kHandleCount = 20;
constexpr int16_t kFirstHandle = 5;  // 0 to 4 are the standard handles on DOS
// Directories whose snapshots serve path lookups.
constexpr int kLookupSnapshots = 64;
// Searches whose directory is remembered, so that a dropped snapshot can be
// taken again: the last this many find_first calls. A copy of a record from
// an older search finds nothing more.
constexpr uint32_t kRememberedSearches = 1024;
constexpr int64_t kMaxPosition = 0x7FFFFFFF;

bool is_drive_c(uint16_t drive) { return drive == 0 || drive == 3; }

// A visible entry found by name, with its properties read just now.
struct FoundEntry {
  std::string host_name;
  ino_t inode = 0;
  bool directory = false;
  uint8_t attributes = 0;
};

void fill_record(FindRecord& record, const HostEntry& entry) {
  record.attributes = entry.attributes;
  record.set_packed_time(entry.time);
  record.set_packed_date(entry.date);
  record.set_file_size(entry.size);
  record.name.fill('\0');
  for (std::size_t i = 0; i < record.name.size() && entry.dos_name[i] != '\0'; ++i) {
    record.name[i] = entry.dos_name[i];
  }
}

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
    int64_t position = 0;
  };
  struct SearchSlot {
    uint32_t serial = 0;
    uint64_t last_used = 0;  // 0: exhausted or free, dropped first
    std::shared_ptr<const HostSnapshot> snapshot;
  };
  struct LookupSlot {
    uint64_t last_used = 0;
    std::shared_ptr<const HostSnapshot> snapshot;
  };
  struct Remembered {
    uint32_t serial = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;  // from directory_text
  };

  UniqueFd root;
  bool xattr_via_proc = false;
  FindRecord default_area{};
  FindRecord* area = &default_area;
  std::array<OpenFile, kHandleCount> files;
  uint32_t next_serial = 1;
  uint64_t clock = 0;
  std::vector<SearchSlot> searches;
  std::vector<LookupSlot> lookups;
  std::vector<Remembered> remembered;

  OpenFile* file(int16_t handle);
  void install_lookup(std::shared_ptr<const HostSnapshot> snapshot);
  std::shared_ptr<const HostSnapshot> lookup_snapshot(int dir_fd, const struct stat& st, bool fresh,
                                                      bool& taken);
  bool find_in(int dir_fd, const FcbName& name, bool with_xattr, FoundEntry& out);
  UniqueFd open_directory(const DosPath& path, int count);
  std::shared_ptr<const HostSnapshot> search_snapshot(int dir_fd, int depth);
  void install_search(uint32_t serial, std::shared_ptr<const HostSnapshot> snapshot);
  std::shared_ptr<const HostSnapshot> find_search(uint32_t serial);
  bool advance(SearchState& search, const HostSnapshot& snapshot, FindRecord& record);
};

HostDos::State::OpenFile* HostDos::State::file(int16_t handle) {
  int index = handle - kFirstHandle;
  if (index < 0 || index >= kHandleCount || !files[index].fd.valid()) return nullptr;
  return &files[index];
}

void HostDos::State::install_lookup(std::shared_ptr<const HostSnapshot> snapshot) {
  LookupSlot* target = &lookups[0];
  for (LookupSlot& slot : lookups) {
    if (slot.snapshot && slot.snapshot->device == snapshot->device && slot.snapshot->inode == snapshot->inode) {
      target = &slot;
      break;
    }
    if (slot.last_used < target->last_used) target = &slot;
  }
  target->snapshot = std::move(snapshot);
  target->last_used = ++clock;
}

// The snapshot that answers lookups in the directory `dir_fd` (status `st`):
// the cached one while the directory is unchanged, else one taken now
// (`taken` says which). `fresh` asks for a new one in any case.
std::shared_ptr<const HostSnapshot> HostDos::State::lookup_snapshot(int dir_fd, const struct stat& st,
                                                                    bool fresh, bool& taken) {
  taken = false;
  if (!fresh) {
    for (LookupSlot& slot : lookups) {
      if (slot.snapshot && snapshot_current(*slot.snapshot, st)) {
        slot.last_used = ++clock;
        return slot.snapshot;
      }
    }
  }
  SnapshotOptions options;
  options.xattr_via_proc = xattr_via_proc;
  std::shared_ptr<const HostSnapshot> snapshot = take_snapshot(dir_fd, options);
  if (!snapshot) return nullptr;
  taken = true;
  install_lookup(snapshot);
  return snapshot;
}

// Finds the visible entry `name` of the directory `dir_fd` and reads its
// properties (the DOS attribute extended attribute with `with_xattr`).
bool HostDos::State::find_in(int dir_fd, const FcbName& name, bool with_xattr, FoundEntry& out) {
  struct stat dir_st {};
  if (::fstat(dir_fd, &dir_st) != 0) return false;
  bool fresh = false;
  for (;;) {
    bool taken = false;
    std::shared_ptr<const HostSnapshot> snapshot = lookup_snapshot(dir_fd, dir_st, fresh, taken);
    if (!snapshot) return false;
    int64_t index = snapshot->find(name);
    if (index < 0) return false;  // a current snapshot misses nothing
    const HostEntry& entry = snapshot->entries[static_cast<std::size_t>(index)];
    struct stat st {};
    if (::fstatat(dir_fd, entry.host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == entry.inode &&
        (entry.directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))) {
      bool has_bits = false;
      uint8_t bits = 0;
      if (with_xattr) {
        has_bits = read_dosattrib(dir_fd, entry.host_name.c_str(), xattr_via_proc, bits) == XattrRead::kFound;
      }
      out.host_name = entry.host_name;
      out.inode = entry.inode;
      out.directory = entry.directory;
      out.attributes = dos_attributes(entry.directory, st.st_mode, has_bits, bits);
      return true;
    }
    if (taken) return false;  // changed while it was being read: gone
    fresh = true;             // the entry changed since: read the directory again
  }
}

// Opens the directory named by the first `count` components of `path`,
// from the root, never through a symbolic link. Empty when one of them is
// missing or no directory.
UniqueFd HostDos::State::open_directory(const DosPath& path, int count) {
  if (!root.valid()) return UniqueFd();
  UniqueFd dir(::openat(root.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (int i = 0; i < count && dir.valid(); ++i) {
    FcbName fcb{};
    FoundEntry entry;
    if (!to_fcb_name(path.components[i].data(), fcb) || !find_in(dir.get(), fcb, false, entry) ||
        !entry.directory) {
      return UniqueFd();
    }
    UniqueFd next(::openat(dir.get(), entry.host_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!next.valid() || ::fstat(next.get(), &st) != 0 || st.st_ino != entry.inode) return UniqueFd();
    dir = std::move(next);
  }
  return dir;
}

std::shared_ptr<const HostSnapshot> HostDos::State::search_snapshot(int dir_fd, int depth) {
  SnapshotOptions options;
  options.subdirectory = depth > 0;
  options.with_attributes = true;
  options.xattr_via_proc = xattr_via_proc;
  return take_snapshot(dir_fd, options);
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

// The snapshot of search `serial`: the kept one, or, once dropped, one taken
// again from the remembered directory (which must still be the same one).
std::shared_ptr<const HostSnapshot> HostDos::State::find_search(uint32_t serial) {
  for (SearchSlot& slot : searches) {
    if (slot.snapshot && slot.serial == serial) {
      slot.last_used = ++clock;
      return slot.snapshot;
    }
  }
  const Remembered& where = remembered[serial % kRememberedSearches];
  if (where.serial != serial) return nullptr;
  DosPath path;
  if (!split_dos_path(where.path.c_str(), path)) return nullptr;
  UniqueFd dir = open_directory(path, path.count);
  struct stat st {};
  if (!dir.valid() || ::fstat(dir.get(), &st) != 0 || st.st_dev != where.device || st.st_ino != where.inode) {
    return nullptr;
  }
  std::shared_ptr<const HostSnapshot> snapshot = search_snapshot(dir.get(), path.count);
  if (snapshot) install_search(serial, snapshot);
  return snapshot;
}

// Puts the next eligible entry from `search.next_index` on into `record`
// and the updated state into its reserved bytes. False when there is none
// (the state then stands at the end).
bool HostDos::State::advance(SearchState& search, const HostSnapshot& snapshot, FindRecord& record) {
  const std::vector<HostEntry>& entries = snapshot.entries;
  for (std::size_t i = search.next_index; i < entries.size(); ++i) {
    const HostEntry& entry = entries[i];
    if (!fcb_match(search.pattern, entry.fcb) || !search_eligible(entry.attributes, search.mask)) continue;
    fill_record(record, entry);
    search.next_index = static_cast<uint32_t>(i + 1);
    encode_search_state(search, record.reserved);
    return true;
  }
  if (search.next_index < entries.size()) search.next_index = static_cast<uint32_t>(entries.size());
  encode_search_state(search, record.reserved);
  // Its search is over: the snapshot goes first when room is needed.
  for (SearchSlot& slot : searches) {
    if (slot.serial == search.serial) slot.last_used = 0;
  }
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
  s.remembered.resize(kRememberedSearches);
  // Extended attributes are read through /proc/self/fd/N/NAME, which needs
  // no descriptor per entry, where /proc shows this process's descriptors.
  struct stat own {};
  struct stat via_proc {};
  char proc_path[64];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", s.root.get());
  s.xattr_via_proc = s.root.valid() && ::fstat(s.root.get(), &own) == 0 && ::stat(proc_path, &via_proc) == 0 &&
                     own.st_dev == via_proc.st_dev && own.st_ino == via_proc.st_ino;
}

HostDos::~HostDos() = default;

int32_t HostDos::sys_get_attributes(const char* path) {
  DosPath split;
  if (path == nullptr || !split_dos_path(path, split) || !is_drive_c(split.drive)) return -1;
  if (split.count == 0) return state_->root.valid() ? kAttrDirectory : -1;
  UniqueFd dir = state_->open_directory(split, split.count - 1);
  FcbName fcb{};
  FoundEntry entry;
  if (!dir.valid() || !to_fcb_name(split.components[split.count - 1].data(), fcb) ||
      !state_->find_in(dir.get(), fcb, true, entry)) {
    return -1;
  }
  return entry.attributes;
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
  int slot = 0;
  while (slot < kHandleCount && s.files[slot].fd.valid()) ++slot;
  DosPath split;
  if (slot == kHandleCount || path == nullptr || !split_dos_path(path, split) || !is_drive_c(split.drive) ||
      split.count == 0) {
    return -1;
  }
  UniqueFd dir = s.open_directory(split, split.count - 1);
  FcbName fcb{};
  FoundEntry entry;
  if (!dir.valid() || !to_fcb_name(split.components[split.count - 1].data(), fcb) ||
      !s.find_in(dir.get(), fcb, true, entry) || entry.directory) {
    return -1;
  }
  // Read-only means read-only for everybody, root included.
  if (access != 0 && (entry.attributes & kAttrReadOnly) != 0) return -1;
  UniqueFd fd;
  do {
    fd = UniqueFd(::openat(dir.get(), entry.host_name.c_str(), flags));
  } while (!fd.valid() && errno == EINTR);
  // O_NONBLOCK keeps a FIFO put in the file's place from blocking the open;
  // what was opened must be the regular file just found.
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != entry.inode) return -1;
  int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return -1;
  s.files[slot].fd = std::move(fd);
  s.files[slot].position = 0;
  return static_cast<int16_t>(kFirstHandle + slot);
}

int16_t HostDos::sys_close(int16_t handle) {
  State::OpenFile* f = state_->file(handle);
  if (f == nullptr) return -1;
  return f->fd.reset() == 0 ? 0 : -1;
}

int32_t HostDos::sys_read(int16_t handle, void* buffer, uint16_t count) {
  State::OpenFile* f = state_->file(handle);
  if (f == nullptr || (buffer == nullptr && count > 0)) return -1;
  char* data = static_cast<char*>(buffer);
  std::size_t done = 0;
  bool failed = false;
  while (done < count) {
    ssize_t n = ::pread(f->fd.get(), data + done, count - done, static_cast<off_t>(f->position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (failed && done == 0) return -1;
  f->position += static_cast<int64_t>(done);
  return static_cast<int32_t>(done);
}

int32_t HostDos::sys_write(int16_t handle, const void* buffer, uint16_t count) {
  State::OpenFile* f = state_->file(handle);
  if (f == nullptr || (buffer == nullptr && count > 0)) return -1;
  // A count of 0 writes nothing. (DOS would cut the file at the position;
  // nothing in this program asks for that, and it would lose data.)
  const char* data = static_cast<const char*>(buffer);
  std::size_t done = 0;
  bool failed = false;
  while (done < count) {
    ssize_t n = ::pwrite(f->fd.get(), data + done, count - done, static_cast<off_t>(f->position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (failed && done == 0) return -1;
  f->position += static_cast<int64_t>(done);
  return static_cast<int32_t>(done);
}

int32_t HostDos::sys_seek(int16_t handle, int32_t offset, uint16_t origin) {
  State::OpenFile* f = state_->file(handle);
  if (f == nullptr) return -1;
  int64_t base = 0;
  if (origin == kSeekFromCurrent) {
    base = f->position;
  } else if (origin == kSeekFromEnd) {
    struct stat st {};
    if (::fstat(f->fd.get(), &st) != 0) return -1;
    base = st.st_size;
  } else if (origin != kSeekFromStart) {
    return -1;
  }
  int64_t target = base + offset;
  if (target < 0 || target > kMaxPosition) return -1;
  f->position = target;
  return static_cast<int32_t>(target);
}

uint16_t HostDos::sys_current_directory(char* buffer, uint16_t drive) {
  if (buffer == nullptr) return kErrInvalidDrive;
  buffer[0] = static_cast<char>(drive == 0 ? 'C' : 'A' + drive - 1);
  buffer[1] = ':';
  buffer[2] = '\\';
  if (!is_drive_c(drive)) return kErrInvalidDrive;
  buffer[3] = '\0';
  return 0;
}

uint16_t HostDos::sys_set_transfer_area(FindRecord* record) {
  state_->area = record != nullptr ? record : &state_->default_area;
  return 0;
}

uint16_t HostDos::sys_find_first(const char* pattern, uint16_t mask) {
  State& s = *state_;
  if (pattern == nullptr) return kErrPathNotFound;
  // The directory part keeps its final separator ("C:\SUB\", "\"); without
  // one it is the drive alone ("C:") or nothing (the current directory).
  std::string_view text(pattern);
  std::size_t cut = text.find_last_of("\\/");
  std::size_t name_at = 0;
  if (cut != std::string_view::npos) {
    name_at = cut + 1;
  } else if (text.size() >= 2 && text[1] == ':') {
    name_at = 2;
  }
  std::string directory(text.substr(0, name_at));
  std::string_view name = text.substr(name_at);
  DosPath split;
  if (!directory.empty() && !split_dos_path(directory.c_str(), split)) return kErrPathNotFound;
  if (!is_drive_c(split.drive)) return kErrPathNotFound;

  FindRecord& record = *s.area;
  SearchState search;
  search.mask = static_cast<uint8_t>(mask);
  // Whatever happens next, a find_next on this record finds nothing more.
  encode_search_state(search, record.reserved);
  UniqueFd dir = s.open_directory(split, split.count);
  if (!dir.valid()) return kErrPathNotFound;
  if (!to_fcb_name(name, search.pattern)) return kErrFileNotFound;
  if (mask == kAttrVolumeLabel) return kErrNoMoreFiles;  // drive C: has no label
  std::shared_ptr<const HostSnapshot> snapshot = s.search_snapshot(dir.get(), split.count);
  if (!snapshot) return kErrPathNotFound;

  search.serial = s.next_serial++;
  if (s.next_serial == 0) s.next_serial = 1;
  State::Remembered& where = s.remembered[search.serial % kRememberedSearches];
  where.serial = search.serial;
  where.device = snapshot->device;
  where.inode = snapshot->inode;
  where.path = directory_text(split);
  s.install_search(search.serial, snapshot);
  s.install_lookup(snapshot);
  return s.advance(search, *snapshot, record) ? 0 : kErrFileNotFound;
}

uint16_t HostDos::sys_find_next() {
  State& s = *state_;
  FindRecord& record = *s.area;
  SearchState search;
  if (!decode_search_state(record.reserved, search)) return kErrNoMoreFiles;
  std::shared_ptr<const HostSnapshot> snapshot = s.find_search(search.serial);
  if (!snapshot) return kErrNoMoreFiles;
  return s.advance(search, *snapshot, record) ? 0 : kErrNoMoreFiles;
}

int HostDos::stop_requested() { return pending_stop_signal(); }

}  // namespace hueshift::dos
