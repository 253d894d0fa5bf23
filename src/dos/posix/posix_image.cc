/*
 * Opens a disk image as a locked regular file and then moves byte ranges in and out of it.
 * HostImage::open checks the descriptor it has opened, takes the locks, and for a reader also
 * notes why a writer would be refused. The size seen there bounds every later read and write, and
 * written_ links write to sync.
 */
#include "dos/posix/posix_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos/posix/posix_lock.h"

namespace hueshift::dos {

HostImage::OpenResult HostImage::open(const std::string& path, bool writable,
                                      std::unique_ptr<HostImage>& out, int& error) {
  error = 0;
  UniqueFd fd;
  do {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a peer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one; both kinds are then refused as not regular.
    fd = UniqueFd(
        ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  } while (!fd.valid() && errno == EINTR);
  if (!fd.valid()) {
    error = errno;
    return OpenResult::kHostError;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    error = errno;
    return OpenResult::kHostError;
  }
  if (!S_ISREG(st.st_mode)) return OpenResult::kNotAFile;
  if (writable && (st.st_mode & S_IWUSR) == 0) return OpenResult::kReadOnly;
  switch (lock_host_file(fd.get(), writable)) {
    case HostLock::kLocked:
      break;
    case HostLock::kInUse:
      error = errno;
      return OpenResult::kInUse;
    case HostLock::kFailed:
      error = errno;
      return OpenResult::kLockFailed;
  }
  // What a writer would meet, for a reader to tell.
  OpenRefusal refusal = OpenRefusal::kNone;
  if (!writable) {
    // AT_EACCESS asks with the effective ids, as a real open would.
    if ((st.st_mode & S_IWUSR) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
      refusal = OpenRefusal::kImageReadOnly;
    } else {
      // A write lock is probed because it conflicts with shared locks too; this descriptor's own
      // OFD lock does not count.
      struct flock probe {};
      probe.l_type = F_WRLCK;
      probe.l_whence = SEEK_SET;
      if (::fcntl(fd.get(), F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
        refusal = OpenRefusal::kImageInUse;
      }
    }
  }
  out.reset(new HostImage(std::move(fd), static_cast<uint64_t>(st.st_size), writable,
                          static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)));
  out->write_refusal_ = refusal;
  return OpenResult::kOpened;
}

namespace {

// One call may move less than asked: if 4096 of 5000 bytes are done, the next asks for 904 at
// offset + 4096. A result of 0, such as the end of the file, fails the transfer, and earlier parts
// stay moved.
template <typename Buffer, typename Io>
bool transfer_all(int fd, Buffer* data, std::size_t count, uint64_t offset, Io io) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = io(fd, data + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool HostImage::read(uint64_t offset, void* buffer, std::size_t count) {
  if (!image_range_ok(size_, offset, count)) return false;
  return transfer_all(fd_.get(), static_cast<char*>(buffer), count, offset, ::pread);
}

bool HostImage::write(uint64_t offset, const void* buffer, std::size_t count) {
  if (!writable_ || !image_range_ok(size_, offset, count)) return false;
  // Another process may have cut the file short since it was opened: a
  // write past its end now would make it long again, with a hole.
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0 ||
      !image_range_ok(static_cast<uint64_t>(st.st_size), offset, count)) {
    return false;
  }
  // Set before the transfer, so that a write that fails halfway is still synced.
  written_ = true;
  return transfer_all(fd_.get(), static_cast<const char*>(buffer), count, offset, ::pwrite);
}

bool HostImage::sync() {
  if (!written_) return true;
  written_ = false;
  return ::fsync(fd_.get()) == 0;
}

}  // namespace hueshift::dos
