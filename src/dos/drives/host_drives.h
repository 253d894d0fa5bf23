// The drives of a run on this host: what HUESHIFT_DRIVES maps, or, without
// it, drive C: alone as the starting directory (exactly the HostDos of
// host_dos.h, so that nothing changes for a run without the variable).
//
// With a mapping, every item is opened before anything else happens: a
// folder becomes a HostDos rooted there, an image file a FatDos over its
// FAT volume (the one partition it names with @N, or the bare volume, or
// the first FAT partition of a partitioned disk). Images are opened and
// locked once each (two partitions of one image share it). The current
// drive is C: when it is mapped, else the first drive given; every drive's
// current directory is its root.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_clock.h"
#include "dos/posix/host_image.h"

namespace hueshift::dos {

// The environment variable that maps drives.
inline constexpr const char* kDrivesVariable = "HUESHIFT_DRIVES";

enum class DriveAccess {
  kReadWrite,  // hueshift: images opened for writing, under a write lock
  kReadOnly,   // hueview: images opened for reading, under a read lock
  // hueview's dry run: images opened for reading, under a read lock, but
  // refused where kReadWrite would refuse them (no write permission,
  // another process's lock), with the same line.
  kReadForWriting,
};

// Everything the drives hold. `dos` is declared last so that it goes
// first: the backends use the images and the clock.
struct HostDrives {
  std::unique_ptr<DosClock> clock;
  std::vector<std::unique_ptr<HostImage>> images;
  std::unique_ptr<Dos> dos;
  bool mapped = false;  // a mapping was given (dos is then a RoutingDos)
};

// Builds the drives from `mapping` (the variable's value; nullptr or blank
// for none), with relative host paths taken from `start_directory`. True
// with `out` filled; false with `error` holding one line without its
// newline, "ITEM: why" (for example "D=vm/hd.img@3: no such partition"),
// and nothing left open.
bool open_host_drives(const char* mapping, const std::string& start_directory, DriveAccess access,
                      HostDrives& out, std::string& error);

// The same from the process's environment and working directory.
bool open_drives_from_environment(DriveAccess access, HostDrives& out, std::string& error);

}  // namespace hueshift::dos
