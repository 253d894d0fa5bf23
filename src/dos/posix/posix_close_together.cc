#include "dos/posix/posix_close_together.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>

namespace hueshift::dos {

bool close_together(std::vector<UniqueFd>& fds) {
  // Below this many a thread costs more than the waits it overlaps.
  constexpr std::size_t kPerThread = 32;
  constexpr std::size_t kMostThreads = 8;
  const std::size_t threads =
      std::max<std::size_t>(1, std::min(kMostThreads, fds.size() / kPerThread));
  std::atomic<bool> ok{true};
  // Share `share` is every `threads`-th descriptor from `share` on.
  auto close_share = [&fds, &ok, threads](std::size_t share) {
    for (std::size_t i = share; i < fds.size(); i += threads) {
      if (fds[i].reset() != 0) ok = false;
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t share = 1; share < threads; ++share) helpers.emplace_back(close_share, share);
  close_share(0);
  for (std::thread& helper : helpers) helper.join();
  fds.clear();
  return ok;
}

}  // namespace hueshift::dos
