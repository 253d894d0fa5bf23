/*
 * Writes copies of files below one folder so that a final name appears only after the bytes have
 * been synced. begin_copy opens a temporary file in the target folder and append_copy fills it;
 * then finish_copy syncs and renames it at once, or stage_copy queues it for commit_copies, which
 * does the same for the whole queue. Open and staged copies hold bare descriptors owned by the
 * cache `folders_`, so that cache may be emptied only while there are none. A copy already in
 * place is not replaced.
 */
#include "dos/posix/host_backup_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace hueshift::dos {
namespace {

// O_NOFOLLOW covers only the last component, so callers pass one part at a time: a symbolic link
// anywhere below the root folder then fails to open.
UniqueFd open_directory_at(int at, const char* name) {
  return UniqueFd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

HostBackupStore::HostBackupStore(std::string folder) : folder_(std::move(folder)) {}

HostBackupStore::~HostBackupStore() {
  // Both calls unlink through descriptors that `folders_` owns; members are destroyed only after
  // this body.
  abandon_copy();
  drop_staged();
}

// Returns the descriptor of the folder that holds the copy, or -1. The cache keeps owning it, so
// callers must not close it. The last part is the file's own name: {"C", "DOS", "A.TXT"} gives the
// key "C/DOS/". A new folder on a full cache commits the staged copies first, so even find_copy
// can cause a commit.
int HostBackupStore::open_folder(const std::vector<std::string>& parts, bool make,
                                 bool* missing) {
  if (missing != nullptr) *missing = false;
  std::string key;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) key += parts[i] + "/";
  if (const auto found = folders_.find(key); found != folders_.end()) return found->second.get();
  UniqueFd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return -1;
  struct stat st {};
  // With an empty cache the root's device becomes the one that later folders are compared with.
  if (folders_.empty()) {
    if (::fstat(dir.get(), &st) != 0) return -1;
    device_ = st.st_dev;
    one_file_system_ = true;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (make && ::mkdirat(dir.get(), parts[i].c_str(), 0700) != 0 && errno != EEXIST) return -1;
    UniqueFd next = open_directory_at(dir.get(), parts[i].c_str());
    if (!next.valid()) {
      // Only ENOENT counts as missing; a link or a plain file in the way is a failure, which
      // find_copy must not report as absent.
      if (missing != nullptr) *missing = errno == ENOENT;
      return -1;
    }
    dir = std::move(next);
  }
  if (::fstat(dir.get(), &st) != 0) return -1;
  if (st.st_dev != device_) one_file_system_ = false;
  if (folders_.size() >= kOpenFolders) {
    // Staged copies keep their folders open until they are committed.
    if (!commit_copies()) return -1;
    // Does nothing while a copy is open, so the cache can then grow past kOpenFolders.
    forget_folders();
  }
  const int fd = dir.get();
  folders_.emplace(key, std::move(dir));
  return fd;
}

void HostBackupStore::forget_folders() {
  if (directory_ < 0 && staged_.empty()) folders_.clear();
}

BackupStore::Lookup HostBackupStore::find_copy(const char* dos_path) {
  std::vector<std::string> parts;
  if (!split_copy_path(dos_path, parts)) return Lookup::kFailed;
  bool missing = false;
  const int dir = open_folder(parts, false, &missing);
  if (dir < 0) return missing ? Lookup::kAbsent : Lookup::kFailed;
  struct stat st {};
  if (::fstatat(dir, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Lookup::kAbsent : Lookup::kFailed;
  }
  return S_ISREG(st.st_mode) ? Lookup::kPresent : Lookup::kFailed;
}

bool HostBackupStore::begin_copy(const char* dos_path) {
  abandon_copy();
  std::vector<std::string> parts;
  if (!split_copy_path(dos_path, parts)) return false;
  const int dir = open_folder(parts, true);
  if (dir < 0) return false;
  name_ = parts.back();
  // A name that hueshift never sees (it begins with a dot), unique to this
  // process and copy.
  char temporary[64];
  // At most 10 + 20 + 1 + 10 + 4 = 45 characters with a 64-bit long, so the name is not cut.
  std::snprintf(temporary, sizeof temporary, ".hueshift-%ld-%u.tmp", static_cast<long>(::getpid()),
                ++serial_);
  temporary_name_ = temporary;
  // For the owner alone: the original's own rights are not known here, and
  // a copy must not show a private file to others.
  file_ =
      UniqueFd(::openat(dir, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file_.valid()) return false;
  // Set only once the file exists: abandon_copy unlinks by folder and name, and after an O_EXCL
  // failure that name may belong to another file.
  directory_ = dir;
  return true;
}

// Creates nothing and bypasses the cache: it tests the deepest folder that exists, where
// begin_copy would have to make the next one or the file.
bool HostBackupStore::can_begin_copy(const char* dos_path) {
  std::vector<std::string> parts;
  if (!split_copy_path(dos_path, parts)) return false;
  UniqueFd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return false;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    UniqueFd next = open_directory_at(dir.get(), parts[i].c_str());
    if (!next.valid()) {
      if (errno != ENOENT) return false;
      break;  // made by begin_copy, in `dir`
    }
    dir = std::move(next);
  }
  return ::faccessat(dir.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
}

// After false the temporary file stays open with part of the bytes, so the copy must be abandoned,
// not finished.
bool HostBackupStore::append_copy(const void* data, std::size_t size) {
  if (!file_.valid()) return false;
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(file_.get(), bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// True also when the name was already taken. The temporary name is removed in every case.
bool HostBackupStore::place(int folder, const std::string& temporary, const std::string& name) {
  bool placed = ::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0;
  if (!placed && errno == EEXIST) {
    // A copy made in the meantime is older than this one: it stays.
    placed = true;
  } else if (!placed && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without renaming that refuses to replace: a second
    // link, which fails just the same where the name is taken.
    placed = ::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) == 0 || errno == EEXIST;
  }
  ::unlinkat(folder, temporary.c_str(), 0);  // gone already after a rename
  return placed;
}

bool HostBackupStore::finish_copy() {
  if (!file_.valid()) return false;
  if (::fsync(file_.get()) != 0 || file_.reset() != 0) {
    abandon_copy();
    return false;
  }
  // The folder is synced after the rename, since syncing the file does not make its new name
  // durable.
  const bool placed = place(directory_, temporary_name_, name_) && ::fsync(directory_) == 0;
  directory_ = -1;
  temporary_name_.clear();
  return placed;
}

// Closes the file without syncing it; commit_copies does that later for many copies together.
bool HostBackupStore::stage_copy() {
  if (!file_.valid()) return false;
  if (file_.reset() != 0) {
    abandon_copy();
    return false;
  }
  staged_.push_back(Staged{directory_, temporary_name_, name_});
  directory_ = -1;
  temporary_name_.clear();
  return true;
}

namespace {

// Whether syncfs reports the write-back errors of the file system it syncs
// (Linux 5.8 on); before that a failed write-back went unreported.
bool syncfs_reports_errors() {
  struct utsname name {};
  if (::uname(&name) != 0) return false;
  unsigned major = 0;
  unsigned minor = 0;
  if (std::sscanf(name.release, "%u.%u", &major, &minor) != 2) return false;
  // "5.15.0" and "6.1.0" pass, "5.4.0" does not; an unreadable release counts as too old, which
  // selects the slower sync of each file.
  return major > 5 || (major == 5 && minor >= 8);
}

}  // namespace

bool HostBackupStore::commit_copies() {
  if (staged_.empty()) return true;
  static const bool whole = syncfs_reports_errors();
  // One syncfs covers one file system only, so a folder on another device forces the file-by-file
  // way.
  const bool by_file_system = whole && one_file_system_;
  const int any = staged_.front().folder;
  // The bytes first: no name is given to a copy that is not whole on the disk.
  bool ok = true;
  if (by_file_system) {
    ok = ::syncfs(any) == 0;
  } else {
    for (const Staged& copy : staged_) {
      UniqueFd file(::openat(copy.folder, copy.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (!file.valid() || ::fsync(file.get()) != 0) ok = false;
    }
  }
  std::vector<int> synced;
  for (const Staged& copy : staged_) {
    if (ok) {
      // A failure here makes the loop unlink the temporaries that remain, while copies already
      // placed keep their names.
      ok = place(copy.folder, copy.temporary, copy.name);
    } else {
      ::unlinkat(copy.folder, copy.temporary.c_str(), 0);
    }
  }
  if (ok && by_file_system) {
    ok = ::syncfs(any) == 0;
  } else if (ok) {
    for (const Staged& copy : staged_) {
      // One fsync makes all new names in a folder durable, so each folder is synced once.
      if (std::find(synced.begin(), synced.end(), copy.folder) != synced.end()) continue;
      synced.push_back(copy.folder);
      if (::fsync(copy.folder) != 0) ok = false;
    }
  }
  staged_.clear();
  return ok;
}

void HostBackupStore::drop_staged() {
  for (const Staged& copy : staged_) ::unlinkat(copy.folder, copy.temporary.c_str(), 0);
  staged_.clear();
}

void HostBackupStore::abandon_copy() {
  file_.reset();
  if (directory_ >= 0 && !temporary_name_.empty()) {
    ::unlinkat(directory_, temporary_name_.c_str(), 0);
  }
  directory_ = -1;
  temporary_name_.clear();
}

std::string HostBackupStore::copy_name(const char* dos_path) { return copy_path_name(dos_path); }

bool HostBackupStore::read_copy(const char* dos_path, std::vector<uint8_t>& bytes) {
  std::vector<std::string> parts;
  if (!split_copy_path(dos_path, parts)) return false;
  UniqueFd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (std::size_t i = 0; dir.valid() && i + 1 < parts.size(); ++i) {
    dir = open_directory_at(dir.get(), parts[i].c_str());
  }
  if (!dir.valid()) return false;
  UniqueFd file(::openat(dir.get(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // `bytes` is untouched if the copy cannot be opened, but holds a partial copy after a read
  // error.
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

}  // namespace hueshift::dos
