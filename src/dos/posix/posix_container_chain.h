// The host files that QEMU opens to serve a container: the container, its
// backing files one after the other, a qcow2's external data file and a
// VMDK descriptor's extents, read before the container is served.
//
// Each image of the chain is asked of `qemu-img info` (a helper of
// posix_helper_process.h, under the engine's start deadline), which opens it
// without its backing file and without reading data: nothing beyond the
// image itself is reached. Only local files are served: a chain that names
// anything else (nbd:, http:, ssh:, a json: description, ...) is refused,
// and so is one that comes back to a file it already holds (a file its own
// backing file, a -> b -> a, hard links included). A qcow2 whose header
// names no other file and shows no corrupt flag needs no question.
#pragma once

#include <string>
#include <vector>

#include "dos/container_image.h"
#include "dos/posix/nbd_image.h"

namespace hueshift::dos {

enum class ChainResult {
  kRead,      // `files` holds the chain
  kNoEngine,  // qemu-img is not installed
  kRefused,   // `why` says why, in one line
};

// The chain of the container at `path` (absolute) in `format`, the
// container first. `written` marks the files a writing run writes: the
// container, and its own data file or extents (never a backing file).
ChainResult read_container_chain(const std::string& path, const std::string& format,
                                 const NbdEngine& engine, std::vector<ContainerFile>& files,
                                 std::string& why);

}  // namespace hueshift::dos
