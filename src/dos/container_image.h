// A disk image inside a virtual machine's container, as the FAT backend
// sees it: a DiskImage whose writes are durable only once it is finished.
// The POSIX build has one, NbdImage (posix/nbd_image.h); the Windows build
// has none.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dos/disk_image.h"

namespace hueshift::dos {

// A host file that serving a container reads, or reads and writes.
struct ContainerFile {
  enum class Role { kContainer, kBacking, kDataFile, kExtent };
  std::string path;  // absolute
  Role role = Role::kContainer;
  bool written = false;  // a writing run writes it
};

class ContainerImage : public DiskImage {
 public:
  // Makes what was written durable and lets the container go. False with
  // `error` when a write or the flush failed: the container may then not
  // hold every write. Called once; the image reads and writes nothing
  // after it.
  virtual bool finish(std::string& error) = 0;
  // True when what went wrong was the engine's own (its server ended or
  // stopped answering), which the run's own lines cannot have said: the
  // line from finish() names it.
  virtual bool engine_failed() const { return false; }
  // The host files behind it, the container first.
  const std::vector<ContainerFile>& host_files() const { return host_files_; }
  void set_host_files(std::vector<ContainerFile> files) { host_files_ = std::move(files); }

 private:
  std::vector<ContainerFile> host_files_;
};

}  // namespace hueshift::dos
