// The host files hueview writes, on POSIX hosts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "view/host/image_file.h"

namespace hueshift::view {

std::vector<FileIdentity> host_identities(const std::vector<std::string>& files) {
  std::vector<FileIdentity> identities;
  for (const std::string& file : files) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
      identities.push_back({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
    }
  }
  return identities;
}

HostEntry host_entry(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return HostEntry::kNone;
  return S_ISDIR(st.st_mode) ? HostEntry::kDirectory : HostEntry::kOther;
}

std::filesystem::path filesystem_path(const std::string& path) { return path; }

bool write_host_file(const std::string& path, const std::vector<uint8_t>& bytes,
                     const std::vector<FileIdentity>& keep, std::vector<FileIdentity>& written,
                     std::string& error) {
  // Opened without truncating, so that a file that must be kept is seen
  // before anything of it is lost, and without blocking, so that a FIFO in
  // its place (ENXIO without a reader) is refused instead of waited on.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno == ELOOP   ? "is a symbolic link, not replaced"
            : errno == ENXIO ? "is not a regular file, not replaced"
                             : std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "is not a regular file, not replaced";
    ::close(fd);
    return false;
  }
  const FileIdentity identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  if (!claim_image_file(identity, static_cast<uint64_t>(st.st_nlink), keep, written, error)) {
    ::close(fd);
    return false;
  }
  if (::ftruncate(fd, 0) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::strerror(n < 0 ? errno : EIO);
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace hueshift::view
