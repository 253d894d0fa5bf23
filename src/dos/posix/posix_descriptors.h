// How many file descriptors the process may have open, for the parts of the
// host backend that keep many open (the files a job's batch keeps, the
// replacements a restore stages): the soft RLIMIT_NOFILE, raised towards the
// hard one where it holds fewer than they want (nothing here uses select(),
// which cannot take high descriptors).
#pragma once

#include <cstddef>

namespace hueshift::dos {

// Raises the soft limit to `wanted` where it is lower and the hard limit
// lets it (as far as it lets it); returns the soft limit then (`wanted`
// where there is none), or `fallback` where it cannot be read.
std::size_t descriptor_limit(std::size_t wanted, std::size_t fallback = 1024);

}  // namespace hueshift::dos
