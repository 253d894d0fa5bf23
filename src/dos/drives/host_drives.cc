#include "dos/drives/host_drives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dos/container_format.h"
#include "dos/drives/drive_mapping.h"
#include "dos/fat/fat_dos.h"
#include "dos/fat/fat_volume.h"
#include "dos/posix/host_clock.h"
#include "dos/posix/host_dos.h"
#include "dos/posix/host_fd.h"
#include "dos/posix/host_signals.h"
#include "dos/wrap/routing_dos.h"

namespace hueshift::dos {
namespace {

std::string host_path(const std::string& start_directory, const std::string& path) {
  if (path.empty() || path[0] == '/' || start_directory.empty()) return path;
  return start_directory + "/" + path;
}

bool blank(const char* text) {
  if (text == nullptr) return true;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != ' ' && *p != '\t' && *p != ';') return false;
  }
  return true;
}

constexpr const char* kImageInUse =
    "the image is in use: another program (an emulator?) holds a lock on it";
constexpr const char* kReadOnlyImage =
    "the image is read-only: its owner's write permission is off";

// The bytes of an image that a drive's volume may use.
struct Volume {
  const DiskImage* image;
  uint64_t start;
  uint64_t end;
  char letter;
};

// A mapped host folder: its path without links, dots or doubled slashes,
// and its identity.
struct Folder {
  std::string real_path;
  uint64_t device;
  uint64_t inode;
  char letter;
};

// True when `inner` is a folder below `outer` (both without links).
bool lies_inside(const std::string& inner, const std::string& outer) {
  if (outer == "/") return inner.size() > 1;
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
         inner[outer.size()] == '/';
}

// Why a folder may not be mapped beside those mapped before it, or empty:
// a file in both would be one file under two DOS paths, converted twice.
std::string folder_overlap(const Folder& folder, const std::vector<Folder>& mapped) {
  for (const Folder& other : mapped) {
    const std::string drive = std::string("drive ") + other.letter + ":";
    if ((folder.device == other.device && folder.inode == other.inode) ||
        folder.real_path == other.real_path) {
      return "the same host folder as " + drive;
    }
    if (lies_inside(folder.real_path, other.real_path)) {
      return "lies inside the host folder of " + drive;
    }
    if (lies_inside(other.real_path, folder.real_path)) {
      return "holds the host folder of " + drive;
    }
  }
  return {};
}

// The first bytes of `path` (fewer when it is shorter, none when it cannot
// be read: the open that follows then reports why).
std::array<uint8_t, kContainerProbeBytes> image_start(const std::string& path) {
  std::array<uint8_t, kContainerProbeBytes> start{};
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.valid()) {
    std::size_t done = 0;
    while (done < start.size()) {
      const ssize_t n =
          ::pread(fd.get(), start.data() + done, start.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  return start;
}

}  // namespace

HostFolder* HostDrives::folder(char letter) const {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return nullptr;
  return folders[static_cast<std::size_t>(letter - 'A')];
}

bool open_host_drives(const char* mapping, const std::string& start_directory, DriveAccess access,
                      HostDrives& out, std::string& error, const NbdEngine& engine) {
  out = HostDrives{};
  if (blank(mapping)) {
    auto host = std::make_unique<HostDos>(start_directory.empty() ? "." : start_directory);
    out.folders['C' - 'A'] = host.get();
    out.dos = std::move(host);
    return true;
  }
  std::vector<DriveItem> items;
  DriveMappingError wrong;
  if (!parse_drive_mapping(mapping, items, wrong)) {
    error = wrong.item + ": " + wrong.why;
    return false;
  }
  HostDrives drives;
  drives.mapped = true;
  drives.clock = std::make_unique<HostClock>();
  auto router = std::make_unique<RoutingDos>(pending_stop_signal);
  std::vector<Volume> volumes;
  std::vector<Folder> folders;
  const bool writable = access != DriveAccess::kReadOnly;
  for (const DriveItem& item : items) {
    auto fail = [&](const std::string& why) {
      error = item.text + ": " + why;
      return false;
    };
    // The whole text names the host file when it exists; otherwise a final
    // "@N" picks a partition, and before it a final ":FORMAT" the format.
    std::string path = host_path(start_directory, item.path);
    int partition = 0;
    const char* format = nullptr;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && item.partition != 0) {
      path = host_path(start_directory, item.path_before_partition);
      partition = item.partition;
    }
    if (::stat(path.c_str(), &st) != 0 && item.format != nullptr) {
      path = host_path(start_directory, item.path_before_format);
      format = item.format;
    }
    if (::stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) {
      if (partition != 0) return fail("a folder has no partitions");
      if (::access(path.c_str(), R_OK | X_OK) != 0) return fail(std::strerror(errno));
      char* real = ::realpath(path.c_str(), nullptr);
      if (real == nullptr) return fail(std::strerror(errno));
      Folder mapped{real, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                    item.letter};
      std::free(real);
      if (const std::string overlap = folder_overlap(mapped, folders); !overlap.empty()) {
        return fail(overlap);
      }
      folders.push_back(std::move(mapped));
      auto host = std::make_unique<HostDos>(path);
      HostFolder* folder = host.get();
      if (router->add_drive(item.letter, std::move(host))) {
        drives.folders[static_cast<std::size_t>(item.letter - 'A')] = folder;
      }
      continue;
    }
    if (!S_ISREG(st.st_mode)) return fail("neither a folder nor a disk image file");

    DiskImage* image = nullptr;
    for (const std::unique_ptr<HostImage>& open : drives.images) {
      if (open->device() == static_cast<uint64_t>(st.st_dev) &&
          open->inode() == static_cast<uint64_t>(st.st_ino)) {
        image = open.get();
      }
    }
    for (std::size_t i = 0; i < drives.containers.size(); ++i) {
      if (drives.container_ids[i].first == static_cast<uint64_t>(st.st_dev) &&
          drives.container_ids[i].second == static_cast<uint64_t>(st.st_ino)) {
        image = drives.containers[i].get();
      }
    }
    if (image == nullptr && format == nullptr) format = container_format(image_start(path).data());
    if (image == nullptr && format != nullptr && std::strcmp(format, "raw") != 0) {
      // Served read-only until the first write: whether that write may
      // open it is known now, before anything is touched.
      if (access == DriveAccess::kReadWrite && ::access(path.c_str(), R_OK | W_OK) != 0) {
        return fail(std::strerror(errno));
      }
      std::unique_ptr<NbdImage> opened;
      std::string why;
      const NbdAccess served = access == DriveAccess::kReadWrite ? NbdAccess::kReadWrite
                               : access == DriveAccess::kReadOnly
                                   ? NbdAccess::kReadOnly
                                   : NbdAccess::kReadOnlyOpenForWriting;
      switch (NbdImage::open(path, format, served, engine, opened, why)) {
        case NbdImage::OpenResult::kOpened:
          break;
        case NbdImage::OpenResult::kNoServer:
          return fail(std::string("a ") + format +
                      " container needs qemu-nbd, which is not installed (Debian package "
                      "qemu-utils)");
        case NbdImage::OpenResult::kNoLibrary:
          return fail(std::string("a ") + format +
                      " container needs libnbd, which is not installed (Debian package libnbd0)");
        case NbdImage::OpenResult::kInUse:
          return fail(
              "the image is in use: another program (a running virtual machine?) holds a lock on "
              "it");
        case NbdImage::OpenResult::kFailed:
          return fail("qemu-nbd cannot open the " + std::string(format) + " container: " + why);
      }
      drives.containers.push_back(std::move(opened));
      image = drives.containers.back().get();
      drives.container_ids.emplace_back(static_cast<uint64_t>(st.st_dev),
                                        static_cast<uint64_t>(st.st_ino));
      drives.container_items.push_back(item.text);
    }
    if (image == nullptr) {
      drives.images.emplace_back();
      std::unique_ptr<HostImage>& opened = drives.images.back();
      int host_error = 0;
      switch (HostImage::open(path, writable, opened, host_error)) {
        case HostImage::OpenResult::kOpened:
          break;
        case HostImage::OpenResult::kHostError:
          return fail(std::strerror(host_error));
        case HostImage::OpenResult::kNotAFile:
          return fail("neither a folder nor a disk image file");
        case HostImage::OpenResult::kInUse:
          return fail(kImageInUse);
        case HostImage::OpenResult::kReadOnly:
          return fail(kReadOnlyImage);
        case HostImage::OpenResult::kLockFailed:
          return fail(std::string("cannot lock the image: ") + std::strerror(host_error));
      }
      image = opened.get();
    }
    if (image == nullptr) return fail("cannot open the image");
    FatLayout layout;
    const VolumeError located = locate_fat_volume(*image, partition, layout);
    if (located == VolumeError::kNoSuchPartition) {
      return fail("there is no partition " + std::to_string(partition));
    }
    if (located != VolumeError::kNone) return fail(volume_error_text(located));
    if (writable && volume_exceeds_partition(layout)) {
      return fail("the volume (" + std::to_string(layout.volume_bytes) +
                  " bytes) is larger than its partition (" +
                  std::to_string(layout.partition_end - layout.volume_offset) +
                  " bytes): it is not written");
    }
    const Volume volume{image, layout.volume_offset, std::min(volume_limit(layout), image->size()),
                        item.letter};
    for (const Volume& v : volumes) {
      if (v.image != image) continue;
      if (v.start == volume.start) {
        return fail(std::string("the same volume as drive ") + v.letter + ":");
      }
      if (v.start < volume.end && volume.start < v.end) {
        return fail(std::string("its partition overlaps that of drive ") + v.letter + ":");
      }
    }
    volumes.push_back(volume);
    auto fat = std::make_unique<FatDos>(*image, layout, *drives.clock, item.letter);
    // The journal names the image by its absolute path.
    char* absolute = ::realpath(path.c_str(), nullptr);
    fat->set_image_location(absolute != nullptr ? absolute : path,
                            static_cast<uint32_t>(partition));
    std::free(absolute);
    router->add_drive(item.letter, std::move(fat));
  }
  router->set_current_drive('C');
  drives.dos = std::move(router);
  out = std::move(drives);
  return true;
}

bool finish_host_drives(HostDrives& drives, std::string& error) {
  bool ok = true;
  for (std::size_t i = 0; i < drives.containers.size(); ++i) {
    std::string why;
    if (!drives.containers[i]->finish(why) && ok) {
      error = drives.container_items[i] + ": " + why;
      ok = false;
    }
  }
  return ok;
}

bool open_drives_from_environment(DriveAccess access, HostDrives& out, std::string& error) {
  std::array<char, PATH_MAX> start{};
  if (::getcwd(start.data(), start.size()) == nullptr) start[0] = '.';
  return open_host_drives(std::getenv(kDrivesVariable), start.data(), access, out, error);
}

}  // namespace hueshift::dos
