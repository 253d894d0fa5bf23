// A disk image inside a virtual machine's container, as the FAT backend
// sees it: a DiskImage whose writes are durable only once it is finished.
// The POSIX build has one, NbdImage (posix/nbd_image.h); the Windows build
// has none.
#pragma once

#include <string>

#include "dos/disk_image.h"

namespace hueshift::dos {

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
};

}  // namespace hueshift::dos
