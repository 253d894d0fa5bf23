#include "dos/posix/posix_backup_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

BackupStore::Lookup HostBackupStore::find_copy(const char* dos_path) {
  std::vector<std::string> parts;
  if (!split_copy_path(dos_path, parts)) return Lookup::kFailed;
  UniqueFd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return Lookup::kFailed;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    UniqueFd next = open_directory_at(dir.get(), parts[i].c_str());
    if (!next.valid()) return errno == ENOENT ? Lookup::kAbsent : Lookup::kFailed;
    dir = std::move(next);
  }
  struct stat st {};
  if (::fstatat(dir.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Lookup::kAbsent : Lookup::kFailed;
  }
  return S_ISREG(st.st_mode) ? Lookup::kPresent : Lookup::kFailed;
}

bool HostBackupStore::begin_copy(const char* dos_path) {
  abandon_copy();
  std::vector<std::string> parts;
  if (!split_copy_path(dos_path, parts)) return false;
  UniqueFd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return false;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (::mkdirat(dir.get(), parts[i].c_str(), 0700) != 0 && errno != EEXIST) return false;
    UniqueFd next = open_directory_at(dir.get(), parts[i].c_str());
    if (!next.valid()) return false;
    dir = std::move(next);
  }
  name_ = parts.back();
  // A name that hueshift never sees (it begins with a dot), unique to this
  // process and copy.
  char temporary[64];
  std::snprintf(temporary, sizeof temporary, ".hueshift-%ld-%u.tmp", static_cast<long>(::getpid()),
                ++serial_);
  temporary_name_ = temporary;
  // For the owner alone: the original's own rights are not known here, and
  // a copy must not show a private file to others.
  file_ = UniqueFd(
      ::openat(dir.get(), temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file_.valid()) return false;
  directory_ = std::move(dir);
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

bool HostBackupStore::finish_copy() {
  if (!file_.valid()) return false;
  if (::fsync(file_.get()) != 0 || file_.reset() != 0) {
    abandon_copy();
    return false;
  }
  const int dir = directory_.get();
  bool placed =
      ::renameat2(dir, temporary_name_.c_str(), dir, name_.c_str(), RENAME_NOREPLACE) == 0;
  if (!placed && errno == EEXIST) {
    // A copy made in the meantime is older than this one: it stays.
    placed = true;
  } else if (!placed && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without renaming that refuses to replace: a second
    // link, which fails just the same where the name is taken.
    placed = ::linkat(dir, temporary_name_.c_str(), dir, name_.c_str(), 0) == 0 || errno == EEXIST;
  }
  ::unlinkat(dir, temporary_name_.c_str(), 0);  // gone already after a rename
  placed = placed && ::fsync(dir) == 0;
  directory_.reset();
  temporary_name_.clear();
  return placed;
}

void HostBackupStore::abandon_copy() {
  file_.reset();
  if (directory_.valid() && !temporary_name_.empty()) {
    ::unlinkat(directory_.get(), temporary_name_.c_str(), 0);
  }
  directory_.reset();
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
