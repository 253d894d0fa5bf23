// The POSIX host under the drives of HUESHIFT_DRIVES: folders as HostDos,
// raw images as HostImage, containers as NbdImage, paths from the working
// directory.
#include "dos/drives/posix_drive_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dos/container_format.h"
#include "dos/drives/drive_host.h"
#include "dos/drives/host_drives.h"
#include "dos/posix/nbd_image.h"
#include "dos/posix/posix_clock.h"
#include "dos/posix/posix_container_chain.h"
#include "dos/posix/posix_dos.h"
#include "dos/posix/posix_fd.h"
#include "dos/posix/posix_image.h"
#include "dos/posix/posix_signals.h"

namespace hueshift::dos {
namespace {

// True when `path` is one of the files of `named` (paths separated by ';',
// as HUESHIFT_DATA_FILES holds them), by identity: another name of the
// same file (a hard or symbolic link) is the same file.
bool named_among(const std::string& path, const char* named) {
  struct stat target {};
  // With no list, or when `path` itself cannot be looked up, nothing matches and the caller
  // refuses the file.
  if (named == nullptr || ::stat(path.c_str(), &target) != 0) return false;
  const std::string list = named;
  std::size_t start = 0;
  // The `<=` lets the text after the last ';' be handled, even an empty one: "a;b" gives starts 0
  // and 2, then 4 ends the loop.
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(start, end - start);
    struct stat st {};
    // The inode alone would not do, as it is unique within one device. Relative names are taken
    // from the process's working directory, not from the start directory of the mapping.
    if (!item.empty() && ::stat(item.c_str(), &st) == 0 && st.st_dev == target.st_dev &&
        st.st_ino == target.st_ino) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Keeps nothing between calls but the engine; the folders, images and containers it opens belong
// to the caller.
class PosixDriveHost final : public DriveHost {
 public:
  explicit PosixDriveHost(NbdEngine engine) : engine_(std::move(engine)) {
    // A stop source set by the caller is kept; otherwise the engine gets the same one that
    // stop_source() hands to the router.
    if (!engine_.stop) engine_.stop = pending_stop_signal;
  }

  std::string host_path(const std::string& start_directory,
                        const std::string& path) const override {
    // "hd.img" from "/vm" becomes "/vm/hd.img". Dots and links are left in place here;
    // absolute_path() resolves them.
    if (path.empty() || path[0] == '/' || start_directory.empty()) return path;
    return start_directory + "/" + path;
  }

  std::string absolute_path(const std::string& path) const override {
    // With a null buffer realpath allocates the result, which is copied before it is freed; on
    // failure the path is used as given and free() gets a harmless null.
    char* absolute = ::realpath(path.c_str(), nullptr);
    std::string text = absolute != nullptr ? absolute : path;
    std::free(absolute);
    return text;
  }

  Kind look(const std::string& path, HostFileId& id, std::string& why) override {
    struct stat st {};
    // Any failure of stat counts as missing, a denied directory too, so open_drives goes on to the
    // shorter readings of the item. `id` is not touched then.
    if (::stat(path.c_str(), &st) != 0) {
      why = std::strerror(errno);
      return Kind::kMissing;
    }
    id = HostFileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    // stat follows links, so a link to a folder is a folder, with the identity of its target. A
    // device such as /dev/null ends up as kOther.
    if (S_ISDIR(st.st_mode)) return Kind::kFolder;
    return S_ISREG(st.st_mode) ? Kind::kFile : Kind::kOther;
  }

  FolderBackend open_folder(const std::string& path, std::string& why) override {
    // Reading is needed to list the folder and searching to reach its files. Write permission is
    // not asked for here.
    if (::access(path.c_str(), R_OK | X_OK) != 0) {
      why = std::strerror(errno);
      return {};
    }
    auto host = std::make_unique<HostDos>(path);
    // Taken before ownership moves: both members of the result point at one HostDos, and `folder`
    // is valid as long as `dos` lives.
    HostFolder* folder = host.get();
    return FolderBackend{std::move(host), folder};
  }

  std::unique_ptr<DiskImage> open_image(const std::string& path, bool writable,
                                        std::string& why) override {
    std::unique_ptr<HostImage> image;
    int host_error = 0;
    // Each result but kOpened sets `why` and ends at the null return below. open_drives has
    // already turned away other kinds of file through look(), so kNotAFile means the path changed
    // in between.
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
      case HostImage::OpenResult::kReadOnly:
        why = "the image is read-only: its owner's write permission is off";
        break;
      case HostImage::OpenResult::kLockFailed:
        why = std::string("cannot lock the image: ") + std::strerror(host_error);
        break;
    }
    return nullptr;
  }

  const char* container_format(const std::string& path) override {
    // The `dos::` is needed because the member of the same name hides the free function. The bytes
    // are a temporary that ends with this statement, so the result must not point into them.
    return dos::container_format(image_start(path).data());
  }

  std::unique_ptr<ContainerImage> open_container(const std::string& path, const char* format,
                                                 DriveAccess access, std::string& why) override {
    // Served read-only until the first write, unless a read-write open
    // leaves it as it was: whether that write may open it is known now,
    // before anything is touched.
    if (access == DriveAccess::kReadWrite && ::access(path.c_str(), R_OK | W_OK) != 0) {
      why = std::strerror(errno);
      return nullptr;
    }
    // The whole chain first: every file QEMU would open with it is local,
    // and one that a writing run would write besides the container is
    // named by the user.
    std::vector<ContainerFile> files;
    // One resolved path goes to both the chain reader and the server, so both work on the same
    // file.
    const std::string absolute = absolute_path(path);
    switch (read_container_chain(absolute, format, engine_, files, why)) {
      case ChainResult::kRead:
        break;
      case ChainResult::kNoEngine:
        why = std::string("a ") + format +
              " container needs qemu-img, which is not installed (Debian package qemu-utils)";
        return nullptr;
      // read_container_chain has already filled `why` in this case.
      case ChainResult::kRefused:
        return nullptr;
    }
    // A dry run is checked as well, so it refuses what the writing run would refuse.
    if (access != DriveAccess::kReadOnly) {
      const char* named = std::getenv(kDataFilesVariable);
      for (const ContainerFile& file : files) {
        // Passed over are files that are read but not written, such as a backing file, the
        // container itself, and files the user named. The first one left over refuses the
        // container before a server is started.
        if (!file.written || file.role == ContainerFile::Role::kContainer ||
            named_among(file.path, named)) {
          continue;
        }
        why = std::string("the ") + format + " container writes into " + file.path +
              " as well: name that file in " + kDataFilesVariable + " to let the run write it";
        return nullptr;
      }
    }
    std::unique_ptr<NbdImage> opened;
    std::string reason;
    // The dry run gets the third mode: files inside the volume can be opened for writing, while
    // writes are refused.
    const NbdAccess served = access == DriveAccess::kReadWrite ? NbdAccess::kReadWrite
                             : access == DriveAccess::kReadOnly
                                 ? NbdAccess::kReadOnly
                                 : NbdAccess::kReadOnlyOpenForWriting;
    // Decided from the bytes in the file and not from `format`, which the mapping may have set by
    // name.
    const NbdServe serve = opens_unchanged_for_writing(image_start(path).data())
                               ? NbdServe::kWritableAtOnce
                               : NbdServe::kReadOnlyUntilWritten;
    switch (NbdImage::open(absolute, format, served, engine_, opened, reason, serve)) {
      case NbdImage::OpenResult::kOpened:
        // The list collected above is handed to the image, where container_file_lines reads it
        // back.
        opened->set_host_files(std::move(files));
        return opened;
      case NbdImage::OpenResult::kNoServer:
        why = std::string("a ") + container_name(format) +
              " container needs qemu-nbd, which is not installed (Debian package qemu-utils)";
        break;
      case NbdImage::OpenResult::kNoLibrary:
        why = std::string("a ") + container_name(format) +
              " container needs libnbd, which is not installed (Debian package libnbd0)";
        break;
      case NbdImage::OpenResult::kInUse:
        why =
            "the image is in use: another program (a running virtual machine?) holds a lock on it";
        break;
      case NbdImage::OpenResult::kFailed:
        why = "qemu-nbd cannot open the " + std::string(container_name(format)) +
              " container: " + reason;
        break;
    }
    return nullptr;
  }

  std::unique_ptr<Dos> unmapped_drives(const std::string& start_directory,
                                       DriveFolders& folders) override {
    auto host = std::make_unique<HostDos>(start_directory.empty() ? "." : start_directory);
    // The raw pointer refers to the object being returned, so it is valid as long as the caller
    // keeps that.
    folders['C' - 'A'] = host.get();
    return host;
  }
  // The null backend makes open_drives leave the folder of each unmapped letter null.
  FolderBackend other_drives() override { return {}; }
  std::function<int()> stop_source() override { return pending_stop_signal; }
  std::unique_ptr<DosClock> clock() override { return std::make_unique<HostClock>(); }

 private:
  // The first bytes of `path` (fewer when it is shorter, none when it
  // cannot be read: the open that follows then reports why).
  static std::array<uint8_t, kContainerProbeBytes> image_start(const std::string& path) {
    // Zero-filled, so a short or unreadable file still gives a full array, with zeros after its
    // own bytes.
    std::array<uint8_t, kContainerProbeBytes> start{};
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer, O_NOCTTY keeps a terminal
    // from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs
    // started later.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.valid()) {
      std::size_t done = 0;
      while (done < start.size()) {
        // pread may return less than asked, so buffer and offset advance together by `done`; an
        // interrupted call is repeated, and 0 means the end of the file.
        const ssize_t n =
            ::pread(fd.get(), start.data() + done, start.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    }
    return start;
  }

  NbdEngine engine_;
};

}  // namespace

std::unique_ptr<DriveHost> make_drive_host() { return make_posix_drive_host(NbdEngine{}); }

// The host keeps its own copy of `engine`, so the caller's need not outlive it.
std::unique_ptr<DriveHost> make_posix_drive_host(const NbdEngine& engine) {
  return std::make_unique<PosixDriveHost>(engine);
}

bool open_drives_from_environment(DriveAccess access, HostDrives& out, std::string& error) {
  std::array<char, PATH_MAX> start{};
  if (::getcwd(start.data(), start.size()) == nullptr) start[0] = '.';
  // getenv gives null for an unset variable, which open_drives treats as no mapping.
  return open_host_drives(std::getenv(kDrivesVariable), start.data(), access, out, error);
}

}  // namespace hueshift::dos
