// Many descriptors closed at once, on a few threads.
//
// The last close of a file whose last name is gone frees its inode and
// blocks, and that can wait for the disk: on an ext4 without a journal
// mounted with `discard`, each freed extent is discarded synchronously,
// about 0.1 ms a small file. A restore that replaces thousands of files
// whole closes as many such old files together; closed on a few threads,
// their waits overlap.
#pragma once

#include <vector>

#include "dos/posix/posix_fd.h"

namespace hueshift::dos {

// Closes every descriptor of `fds` (a few dozen on the calling thread
// alone, more on up to 8 threads) and empties it. False when a close
// failed.
bool close_together(std::vector<UniqueFd>& fds);

}  // namespace hueshift::dos
