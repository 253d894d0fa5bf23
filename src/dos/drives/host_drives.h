// The drives of a run on this host: what HUESHIFT_DRIVES maps, or, without
// it, drive C: alone as the starting directory (exactly the HostDos of
// posix/host_dos.h, so that nothing changes for a run without the variable).
//
// With a mapping, every item is opened before anything else happens: a
// folder becomes a HostDos rooted there, an image file a FatDos over its
// FAT volume (the one partition it names with @N, or the bare volume, or
// the first FAT partition of a partitioned disk). A raw image is read and
// written directly; a virtual machine's container (by its first bytes, or
// by a format named after ':') through QEMU (nbd_image.h). Images are
// opened and locked once each (two partitions of one image share it). The current
// drive is C: when it is mapped, else the first drive given; every drive's
// current directory is its root.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_clock.h"
#include "dos/host_folder.h"
#include "dos/posix/host_image.h"
#include "dos/posix/nbd_image.h"

namespace hueshift::dos {

// The environment variable that maps drives.
inline constexpr const char* kDrivesVariable = "HUESHIFT_DRIVES";

enum class DriveAccess {
  kReadWrite,  // hueshift: images opened for writing, under a write lock
  kReadOnly,   // hueview: images opened for reading, under a read lock
  // hueview's dry run: raw images as for kReadWrite; containers served
  // read-only (opening one read-write may already change it), yet open
  // for writing as far as the FAT backend is concerned. The view above
  // must keep every write.
  kDryRun,
};

// Everything the drives hold. `dos` is declared last so that it goes
// first: the backends use the images and the clock.
struct HostDrives {
  std::unique_ptr<DosClock> clock;
  std::vector<std::unique_ptr<HostImage>> images;
  std::vector<std::unique_ptr<NbdImage>> containers;
  std::vector<std::pair<uint64_t, uint64_t>> container_ids;  // device and inode of each
  std::vector<std::string> container_items;                  // the mapping item of each
  std::unique_ptr<Dos> dos;
  bool mapped = false;  // a mapping was given (dos is then a RoutingDos)
  // The host folder behind each drive letter (A first), owned by `dos`;
  // null for a drive that is an image, and for a letter mapped to nothing.
  std::array<HostFolder*, 26> folders{};

  // The host folder of drive `letter` (either case), or null.
  HostFolder* folder(char letter) const;
};

// Builds the drives from `mapping` (the variable's value; nullptr or blank
// for none), with relative host paths taken from `start_directory`. True
// with `out` filled; false with `error` holding one line without its
// newline, "ITEM: why" (for example "D=vm/hd.img@3: no such partition"),
// and nothing left open.
bool open_host_drives(const char* mapping, const std::string& start_directory, DriveAccess access,
                      HostDrives& out, std::string& error, const NbdEngine& engine = {});

// Ends the drives' use of their containers: flushes what was written and
// ends their servers (raw images need nothing). False with `error` as
// "ITEM: why" for the first container that failed; its writes may then
// not all be in it. The backends must not be used afterwards.
bool finish_host_drives(HostDrives& drives, std::string& error);

// The same from the process's environment and working directory.
bool open_drives_from_environment(DriveAccess access, HostDrives& out, std::string& error);

}  // namespace hueshift::dos
