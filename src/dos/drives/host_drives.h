// The drives of a run on this host: what HUESHIFT_DRIVES maps, or, without
// it, the host's own drives as before (on POSIX drive C: alone as the
// starting directory, exactly the HostDos of posix/posix_dos.h, so that
// nothing changes for a run without the variable; on Windows every drive
// letter Windows has, the WinDos of win/win_dos.h).
//
// With a mapping, every item is opened before anything else happens: a
// folder becomes a backend rooted there, an image file a FatDos over its
// FAT volume (the one partition it names with @N, or the bare volume, or
// the first FAT partition of a partitioned disk). A raw image is read and
// written directly; a virtual machine's container (by its first bytes, or
// by a format named after ':') through QEMU (posix/nbd_image.h) on POSIX,
// and refused on Windows, whose build has no containers. Images are
// opened and locked once each (two partitions of one image share it). The
// current drive is C: when it is mapped, else the first drive given; every
// drive's current directory is its root. On Windows the letters a mapping
// leaves alone stay Windows' own drives; those it gives shadow them for
// the run.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "dos/container_image.h"
#include "dos/disk_image.h"
#include "dos/dos.h"
#include "dos/dos_clock.h"
#include "dos/drives/drive_host.h"
#include "dos/host_folder.h"

namespace hueshift::dos {

// The environment variable that maps drives.
inline constexpr const char* kDrivesVariable = "HUESHIFT_DRIVES";
// The one that names the host files besides the containers that a run may
// write through them (a qcow2's external data file, a VMDK's extents),
// separated by ';'.
inline constexpr const char* kDataFilesVariable = "HUESHIFT_DATA_FILES";

// Everything the drives hold. `dos` is declared last so that it goes
// first: the backends use the images and the clock.
struct HostDrives {
  std::unique_ptr<DosClock> clock;
  std::vector<std::unique_ptr<DiskImage>> images;
  std::vector<std::unique_ptr<ContainerImage>> containers;
  std::vector<std::string> container_items;  // the mapping item of each container
  std::unique_ptr<Dos> dos;
  bool mapped = false;  // a mapping was given (dos is then a RoutingDos)
  // The host folder behind each drive letter (A first), owned by `dos`;
  // null for a drive that is an image, and for a letter mapped to nothing.
  DriveFolders folders{};
  // The letters whose host folder is a mapped folder, one drive at its
  // root, which knows its paths without their letter; the others' (the
  // host's own drives) take the letter.
  std::array<bool, 26> rooted{};

  // The host folder of drive `letter` (either case), or null.
  HostFolder* folder(char letter) const;
  // Every host folder notes from now on what its searches pass over
  // (HostFolder::note_hidden_entries).
  void note_hidden_entries() const;
};

// The entries that the drives' host folders hide, for the dry run's plan:
// each directory ("D:\MENUS\") asked of the host folder behind its letter,
// a mapped folder without the letter. Images hide nothing that DOS would
// show.
class DriveHiddenEntries final : public HiddenEntryQuery {
 public:
  explicit DriveHiddenEntries(const HostDrives& drives) : drives_(drives) {}

  bool hidden_entries(const char* dos_directory, std::vector<HiddenEntry>& entries) override;

 private:
  const HostDrives& drives_;
};

// Builds the drives from `mapping` (the variable's value; nullptr or blank
// for none), with relative host paths taken from `start_directory`. True
// with `out` filled; false with `error` holding one line without its
// newline, "ITEM: why" (for example "D=vm/hd.img@3: no such partition"),
// and nothing left open.
bool open_host_drives(const char* mapping, const std::string& start_directory, DriveAccess access,
                      HostDrives& out, std::string& error);

// The same over `host` (open_host_drives uses make_drive_host()).
bool open_drives(const char* mapping, const std::string& start_directory, DriveAccess access,
                 DriveHost& host, HostDrives& out, std::string& error);

// Ends the drives' use of their containers: flushes what was written and
// ends their servers (raw images need nothing). False with `error` as
// "ITEM: why" for the first container that failed; its writes may then
// not all be in it. `engine_failed` is set when that container's engine
// failed (its server ended or stopped answering), which no line of the
// run can have said. The backends must not be used afterwards.
bool finish_host_drives(HostDrives& drives, std::string& error, bool* engine_failed = nullptr);

// One line for each host file behind the drives' containers, in the order
// of the mapping, the container first: "D=vm.qcow2: /vm/vm.qcow2, the
// container: read and written" (read only for hueview, and for a backing
// file: "..., a backing file: read").
std::vector<std::string> container_file_lines(const HostDrives& drives, DriveAccess access);

// The same from the process's environment and working directory.
bool open_drives_from_environment(DriveAccess access, HostDrives& out, std::string& error);

}  // namespace hueshift::dos
