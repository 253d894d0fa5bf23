// The POSIX host under the drives of HUESHIFT_DRIVES: folders as HostDos,
// images as HostImage, paths from the working directory.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dos/drives/drive_host.h"
#include "dos/drives/host_drives.h"
#include "dos/posix/host_dos.h"
#include "dos/posix/host_image.h"
#include "dos/posix/host_signals.h"

namespace hueshift::dos {
namespace {

// Answers questions about paths, folders and image files with POSIX calls, and hands out the
// backends that serve them. The object keeps no state between calls. Failures come back as a null
// or kMissing result with the system's reason in `why`. The function at the end passes the mapping
// text and the working directory on to open_host_drives.
class PosixDriveHost final : public DriveHost {
 public:
  // Joins text only: "a.img" from "/vm" gives "/vm/a.img", and any ".." or symbolic link stays in
  // the result.
  std::string host_path(const std::string& start_directory,
                        const std::string& path) const override {
    if (path.empty() || path[0] == '/' || start_directory.empty()) return path;
    return start_directory + "/" + path;
  }

  std::string absolute_path(const std::string& path) const override {
    // Given a null buffer, realpath allocates the result, so it must be freed once copied. It
    // fails for a path that does not exist, which then comes back as written.
    char* absolute = ::realpath(path.c_str(), nullptr);
    std::string text = absolute != nullptr ? absolute : path;
    std::free(absolute);
    return text;
  }

  Kind look(const std::string& path, HostFileId& id, std::string& why) override {
    struct stat st {};
    // stat follows symbolic links, so a link to an image gets the identity of the image itself.
    if (::stat(path.c_str(), &st) != 0) {
      why = std::strerror(errno);
      return Kind::kMissing;
    }
    if (S_ISDIR(st.st_mode)) return Kind::kFolder;
    if (!S_ISREG(st.st_mode)) return Kind::kOther;
    // Inode numbers repeat across file systems; only together with the device do they identify a
    // file.
    id = HostFileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return Kind::kFile;
  }

  std::unique_ptr<Dos> open_folder(const std::string& path, std::string& why) override {
    // Listing a folder needs read permission, reaching its entries needs search permission.
    if (::access(path.c_str(), R_OK | X_OK) != 0) {
      why = std::strerror(errno);
      return nullptr;
    }
    return std::make_unique<HostDos>(path);
  }

  std::unique_ptr<DiskImage> open_image(const std::string& path, bool writable,
                                        std::string& why) override {
    std::unique_ptr<HostImage> image;
    int host_error = 0;
    // Every result but kOpened sets `why` and falls through to the null return.
    switch (HostImage::open(path, writable, image, host_error)) {
      case HostImage::OpenResult::kOpened:
        return image;
      case HostImage::OpenResult::kHostError:
        why = std::strerror(host_error);
        break;
      case HostImage::OpenResult::kNotAFile:
        why = "neither a folder nor a disk image file";
        break;
      case HostImage::OpenResult::kInUse:
        why = "the image is in use: another program (an emulator?) holds a lock on it";
        break;
      case HostImage::OpenResult::kLockFailed:
        why = std::string("cannot lock the image: ") + std::strerror(host_error);
        break;
    }
    return nullptr;
  }

  std::unique_ptr<Dos> unmapped_drives(const std::string& start_directory) override {
    return std::make_unique<HostDos>(start_directory.empty() ? "." : start_directory);
  }
  std::unique_ptr<Dos> other_drives() override { return nullptr; }
  std::function<int()> stop_source() override { return pending_stop_signal; }
  std::unique_ptr<DosClock> clock() override { return std::make_unique<HostClock>(); }
};

}  // namespace

std::unique_ptr<DriveHost> make_drive_host() { return std::make_unique<PosixDriveHost>(); }

bool open_drives_from_environment(DriveAccess access, HostDrives& out, std::string& error) {
  std::array<char, PATH_MAX> start{};
  if (::getcwd(start.data(), start.size()) == nullptr) start[0] = '.';
  // getenv gives null when the variable is unset, and that null is passed on as it is.
  return open_host_drives(std::getenv(kDrivesVariable), start.data(), access, out, error);
}

}  // namespace hueshift::dos
