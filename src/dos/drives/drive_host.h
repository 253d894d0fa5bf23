// What opening the drives of HUESHIFT_DRIVES asks of the host: what a path
// is, a folder's backend, an image opened and locked, a virtual machine's
// container, the backend of a run without a mapping, and the clock and stop
// source of the run. The drives themselves (host_drives.h) are built once,
// over this; each host has its own (posix_drive_host.cc on POSIX,
// win_drive_host.cc on Windows).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dos/container_image.h"
#include "dos/disk_image.h"
#include "dos/dos.h"
#include "dos/dos_clock.h"
#include "dos/host_folder.h"

namespace hueshift::dos {

enum class DriveAccess {
  kReadWrite,  // hueshift: images opened for writing, under a write lock
  kReadOnly,   // hueview: images opened for reading, under a read lock
  // hueview's dry run: raw images as for kReadWrite; containers served
  // read-only (opening one read-write may already change it), yet open
  // for writing as far as the FAT backend is concerned. The view above
  // must keep every write.
  kDryRun,
};

// A host file's identity: two paths of one file give the same.
struct HostFileId {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool operator==(const HostFileId&) const = default;
};

// A backend over host folders, and its HostFolder capability (the same
// object, or null when it has none).
struct FolderBackend {
  std::unique_ptr<Dos> dos;
  HostFolder* folder = nullptr;
};

// The host folder behind each drive letter, A first.
using DriveFolders = std::array<HostFolder*, 26>;

class DriveHost {
 public:
  enum class Kind { kMissing, kFolder, kFile, kOther };

  DriveHost() = default;
  DriveHost(const DriveHost&) = delete;
  DriveHost& operator=(const DriveHost&) = delete;
  virtual ~DriveHost() = default;

  // `path` of the mapping as a host path: taken from `start_directory`
  // when it is relative.
  virtual std::string host_path(const std::string& start_directory,
                                const std::string& path) const = 0;
  // `path` as an absolute path (symbolic links resolved where the host
  // does), or `path` itself when that cannot be told.
  virtual std::string absolute_path(const std::string& path) const = 0;
  // `absolute` (absolute_path's) in the form in which the paths of one
  // folder, and of the folders inside it, compare as text: itself where
  // names keep their case; on Windows with short names made long and
  // letters in upper case.
  virtual std::string path_key(const std::string& absolute) const { return absolute; }
  // What `path` is. kMissing with `why` (the host's reason); a file's
  // or folder's identity in `id`.
  virtual Kind look(const std::string& path, HostFileId& id, std::string& why) = 0;
  // The backend of a host folder as a drive's root; `dos` null with `why`.
  virtual FolderBackend open_folder(const std::string& path, std::string& why) = 0;
  // The image file at `path`, opened and locked; null with `why`.
  virtual std::unique_ptr<DiskImage> open_image(const std::string& path, bool writable,
                                                std::string& why) = 0;
  // The format of the container at `path` by its first bytes (a name of
  // container_format.h), or nullptr for a raw image and for a file that
  // cannot be read (its open then tells why).
  virtual const char* container_format(const std::string& path) = 0;
  // The container at `path` in `format`, opened for `access`; null with
  // `why`, the whole reason (a host without containers refuses each).
  virtual std::unique_ptr<ContainerImage> open_container(const std::string& path,
                                                         const char* format, DriveAccess access,
                                                         std::string& why) = 0;
  // The backend of a run without a mapping, with the host folder of each
  // letter it shows in `folders`.
  virtual std::unique_ptr<Dos> unmapped_drives(const std::string& start_directory,
                                               DriveFolders& folders) = 0;
  // The backend of the drive letters a mapping leaves alone (`dos` null
  // when there are none).
  virtual FolderBackend other_drives() = 0;
  // Answers the router's stop_requested().
  virtual std::function<int()> stop_source() = 0;
  virtual std::unique_ptr<DosClock> clock() = 0;
};

// The host's DriveHost.
std::unique_ptr<DriveHost> make_drive_host();

}  // namespace hueshift::dos
