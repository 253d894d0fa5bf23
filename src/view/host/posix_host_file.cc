// HostFile on POSIX hosts: the file opened without blocking (a FIFO never
// stops the viewer) and held under a shared lock while it is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos/posix/posix_attributes.h"
#include "dos/posix/posix_lock.h"
#include "view/host/host_file.h"

namespace hueshift::view {

HostFile::~HostFile() {
  if (fd_ >= 0) ::close(fd_);
}

int32_t HostFile::sys_get_attributes(const char* path) {
  if (path == nullptr || name_ != path) return -1;
  const int fd = ::open(host_path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  uint8_t dosattrib = 0;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool has_dosattrib =
      regular && dos::read_dosattrib_fd(fd, dosattrib) == dos::XattrRead::kFound;
  ::close(fd);
  if (!regular) return -1;
  // Read-only as hueshift sees it (the owner's write bit, the DOS attribute
  // extended attribute), and also whenever this user could not open the
  // file for writing (permissions, an immutable file, a read-only mount).
  int32_t attributes = dos::dos_attributes(false, st.st_mode, has_dosattrib, dosattrib);
  if (::faccessat(AT_FDCWD, host_path_.c_str(), W_OK, AT_EACCESS) != 0) {
    attributes |= dos::kAttrReadOnly;
  }
  return attributes;
}

int16_t HostFile::sys_open_read(const char* path) {
  open_error_ = 0;
  if (path == nullptr || name_ != path || fd_ >= 0) {
    open_error_ = EACCES;
    return -1;
  }
  int fd = ::open(host_path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    open_error_ = errno;
    return -1;
  }
  // A directory, FIFO or device is not a file to read records from; the
  // non-blocking open above keeps a FIFO from stopping the viewer here.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    open_error_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return -1;
  }
  // Not while another process writes it.
  if (dos::lock_host_file(fd, false) != dos::HostLock::kLocked) {
    open_error_ = errno != 0 ? errno : EWOULDBLOCK;
    ::close(fd);
    return -1;
  }
  fd_ = fd;
  position_ = 0;
  return kHandle;
}

dos::OpenRefusal HostFile::host_open_refusal(bool writing) const {
  // hueshift's open for writing meets any other lock, a reader's too; the
  // shared locks of this file's own open are asked through it.
  dos::HostLock lock = dos::HostLock::kLocked;
  if (fd_ >= 0) {
    if (writing) lock = dos::probe_host_file_lock(fd_, true);
  } else {
    const int fd = ::open(host_path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return dos::OpenRefusal::kHostError;
    lock = writing ? dos::probe_host_file_lock(fd) : dos::lock_host_file(fd, false);
    ::close(fd);
  }
  if (lock == dos::HostLock::kInUse) return dos::OpenRefusal::kInUse;
  return lock == dos::HostLock::kLocked ? dos::OpenRefusal::kNone : dos::OpenRefusal::kHostError;
}

int16_t HostFile::sys_close(int16_t handle) {
  if (handle != kHandle || fd_ < 0) return -1;
  int result = ::close(fd_);
  fd_ = -1;
  return result == 0 ? 0 : -1;
}

int32_t HostFile::sys_read(int16_t handle, void* buffer, uint32_t count) {
  if (handle != kHandle || fd_ < 0) return -1;
  auto* bytes = static_cast<unsigned char*>(buffer);
  uint32_t moved = 0;
  while (moved < count) {
    ssize_t n = ::pread(fd_, bytes + moved, static_cast<std::size_t>(count - moved),
                        static_cast<off_t>(position_ + moved));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    moved += static_cast<uint32_t>(n);
  }
  position_ += moved;
  return static_cast<int32_t>(moved);
}

bool HostFile::is_open() const { return fd_ >= 0; }

bool HostFile::open_file_size(int64_t& size) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  size = static_cast<int64_t>(st.st_size);
  return true;
}

}  // namespace hueshift::view
