#include "dos/posix/posix_backup_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace hueshift::dos {
namespace {

UniqueFd open_directory_at(int at, const char* name) {
  return UniqueFd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

HostBackupStore::HostBackupStore(std::string folder) : folder_(std::move(folder)) {}

HostBackupStore::~HostBackupStore() { abandon_copy(); }

int HostBackupStore::open_folder(const std::vector<std::string>& parts, bool make, bool* missing) {
  std::string key;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) key += parts[i] + "/";
  return open_folder_key(key, make, missing);
}

int HostBackupStore::open_folder_key(const std::string& key, bool make, bool* missing) {
  if (missing != nullptr) *missing = false;
  if (const auto found = folders_.find(key); found != folders_.end()) return found->second.get();
  // Found missing before, and none made since: only this store makes them
  // (the journal's lock keeps others out of the folder).
  if (!make && missing_.count(key) != 0) {
    if (missing != nullptr) *missing = true;
    return -1;
  }
  if (make) missing_.clear();
  UniqueFd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return -1;
  struct stat st {};
  if (device_ == 0) {
    if (::fstat(dir.get(), &st) != 0) return -1;
    device_ = st.st_dev;
  }
  for (std::size_t start = 0; start < key.size();) {
    const std::size_t end = key.find('/', start);
    const std::string part = key.substr(start, end - start);
    start = end + 1;
    if (make && ::mkdirat(dir.get(), part.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    UniqueFd next = open_directory_at(dir.get(), part.c_str());
    if (!next.valid()) {
      const bool absent = errno == ENOENT;
      if (absent && missing_.size() < kOpenFolders) missing_.insert(key);
      if (missing != nullptr) *missing = absent;
      return -1;
    }
    dir = std::move(next);
  }
  if (::fstat(dir.get(), &st) != 0) return -1;
  if (st.st_dev != device_) one_file_system_ = false;
  // One folder goes to make room, never that of the copy begun.
  for (auto it = folders_.begin(); folders_.size() >= kOpenFolders && it != folders_.end(); ++it) {
    if (it->second.get() != directory_) {
      folders_.erase(it);
      break;
    }
  }
  const int fd = dir.get();
  folders_.emplace(key, std::move(dir));
  return fd;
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
  if (pid_ == 0) pid_ = static_cast<long>(::getpid());
  std::snprintf(temporary, sizeof temporary, ".hueshift-%ld-%u.tmp", pid_, ++serial_);
  temporary_name_ = temporary;
  // For the owner alone: the original's own rights are not known here, and
  // a copy must not show a private file to others.
  file_ = UniqueFd(
      ::openat(dir, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file_.valid()) return false;
  directory_ = dir;
  return true;
}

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

bool HostBackupStore::place(int folder, const std::string& temporary, const std::string& name) {
  if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  bool placed = false;
  if (errno == EEXIST) {
    // A copy made in the meantime is older than this one: it stays.
    placed = true;
  } else if (errno == EINVAL || errno == ENOSYS) {
    // A file system without renaming that refuses to replace: a second
    // link, which fails just the same where the name is taken.
    placed = ::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) == 0 || errno == EEXIST;
  }
  ::unlinkat(folder, temporary.c_str(), 0);
  return placed;
}

bool HostBackupStore::finish_copy() { return end_copy(false); }

bool HostBackupStore::replace_copy() { return end_copy(true); }

bool HostBackupStore::end_copy(bool replace) {
  if (!file_.valid()) return false;
  if (::fsync(file_.get()) != 0 || file_.reset() != 0) {
    abandon_copy();
    return false;
  }
  bool placed = false;
  if (replace) {
    placed = ::renameat(directory_, temporary_name_.c_str(), directory_, name_.c_str()) == 0;
    if (!placed) ::unlinkat(directory_, temporary_name_.c_str(), 0);
  } else {
    placed = place(directory_, temporary_name_, name_);
  }
  placed = placed && ::fsync(directory_) == 0;
  directory_ = -1;
  temporary_name_.clear();
  return placed;
}

bool HostBackupStore::stage_copy(const char* dos_path, std::vector<uint8_t>& bytes) {
  std::vector<std::string> parts;
  if (!split_copy_path(dos_path, parts)) return false;
  std::string key;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) key += parts[i] + "/";
  staged_.push_back(Staged{key, parts.back(), std::move(bytes)});
  return true;
}

bool HostBackupStore::by_file_system() const { return syncfs_reports_errors() && one_file_system_; }

bool HostBackupStore::write_staged(const Staged& copy, bool sync) {
  const int folder = open_folder_key(copy.folder, true);
  if (folder < 0) return false;
  // For the owner alone, as every copy.
  UniqueFd file(::openat(folder, copy.name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // A copy made in the meantime is older than this one: it stays.
  if (!file.valid()) return errno == EEXIST;
  const auto* bytes = reinterpret_cast<const char*>(copy.bytes.data());
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < copy.bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes + done, copy.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && (!sync || ::fsync(file.get()) == 0);
  if (file.reset() != 0) ok = false;
  // One that could not be written whole does not stay under its name.
  if (!ok) ::unlinkat(folder, copy.name.c_str(), 0);
  return ok;
}

bool HostBackupStore::commit_copies() {
  if (staged_.empty()) return true;
  const bool whole = by_file_system();
  bool ok = true;
  std::vector<std::string> folders;
  for (const Staged& copy : staged_) {
    ok = ok && write_staged(copy, !whole);
    if (std::find(folders.begin(), folders.end(), copy.folder) == folders.end()) {
      folders.push_back(copy.folder);
    }
  }
  staged_.clear();
  // The bytes and names of all with one syncfs; a folder met on another
  // file system meanwhile has one of its own. Otherwise each copy was
  // fsynced, and now each folder is.
  const bool one = by_file_system();
  for (std::size_t i = 0; ok && i < folders.size(); ++i) {
    const int folder = open_folder_key(folders[i], false);
    if (whole && one && i > 0) break;
    ok = folder >= 0 && (whole ? ::syncfs(folder) : ::fsync(folder)) == 0;
  }
  return ok;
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
  // Through the folders the store keeps (huerestore reads its copies folder
  // by folder).
  const int dir = open_folder(parts, false);
  if (dir < 0) return false;
  UniqueFd file(::openat(dir, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // A copy with another link is also another file: never taken for an original.
  if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    return false;
  }
  // Read whole at once: one byte more than its size is asked for, so that
  // a read short of that is its end (a regular file's read stops short
  // only there), and one that fills it goes on.
  bytes.assign(static_cast<std::size_t>(st.st_size) + 1, 0);
  std::size_t done = 0;
  for (;;) {
    const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
    if (done < bytes.size()) {
      bytes.resize(done);
      return true;
    }
    bytes.resize(bytes.size() + 65536);
  }
}

}  // namespace hueshift::dos
