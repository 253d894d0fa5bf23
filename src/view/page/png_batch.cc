/*
 * Shares a range of jobs among helper threads and the calling thread, each taking the next index
 * from one atomic counter until the range is used up.
 */
#include "view/page/png_batch.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "view/page/png_page.h"

namespace hueshift::view {

unsigned png_threads(std::size_t jobs) {
  const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
  // Never 0, even for no jobs, so that `threads - 1` below cannot wrap.
  return static_cast<unsigned>(std::min<std::size_t>(processors, std::max<std::size_t>(jobs, 1)));
}

void encode_png_jobs(std::vector<PngJob>& jobs, std::size_t first, std::size_t last) {
  std::atomic<std::size_t> next{first};
  const auto work = [&jobs, &next, last] {
    // The increment gives each index to one thread, so no two touch the same job.
    for (std::size_t i = next++; i < last; i = next++) {
      PngJob& job = jobs[i];
      if (!job.error.empty()) continue;
      if (!encode_cells_png(job.cells, job.scale, job.png, job.error)) job.png.clear();
    }
  };
  const unsigned threads = png_threads(last > first ? last - first : 0);
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace hueshift::view
