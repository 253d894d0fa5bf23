/*
 * Reads the soft limit on open descriptors, raises it for the whole process when it is too low,
 * and reports what then holds.
 */
#include "dos/posix/posix_descriptors.h"

#include <sys/resource.h>

#include <algorithm>

namespace hueshift::dos {

std::size_t descriptor_limit(std::size_t wanted, std::size_t fallback) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return fallback;
  const auto want = static_cast<rlim_t>(wanted);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < want && limit.rlim_max > limit.rlim_cur) {
    struct rlimit raised = limit;
    // With a hard limit of 1000, a wanted 4000 becomes 1000.
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? want : std::min(want, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? wanted : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace hueshift::dos
