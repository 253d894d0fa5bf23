// What a backend over a host folder offers beside the DOS operations: the
// entries it hides, hiding the backup folder, and whether its root lies
// within a host folder. The driver and the dry run need these of every host
// folder a run has, whatever backend shows it; a backend that has no host
// folder behind it (a disk image, memory) offers none.
#pragma once

#include <string>

#include "dos/hidden_entries.h"

namespace hueshift::dos {

class HostFolder : public HiddenEntryQuery {
 public:
  // Hides the host directory at `host_path` (the backup folder) from every
  // search and path, wherever it lies in the tree. Call before the first
  // operation. False, hiding nothing, when there is no directory there.
  virtual bool hide_directory(const std::string& host_path) = 0;
  // True when the root is the host directory at `host_path` or lies below
  // it (the backup folder must not hold a drive: its copies would be
  // selected there).
  virtual bool root_within(const std::string& host_path) const = 0;
  // From now on each search notes what its directory does not show, so
  // that hidden_entries answers for a searched directory without reading
  // it again.
  virtual void note_hidden_entries() = 0;
};

}  // namespace hueshift::dos
