// Many pages' PNG images encoded at once, on as many threads as the
// processors allow: the report draws every page of a job this way. Each
// image is the one png_page.h would encode alone, whichever thread made
// it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view/page/page_cells.h"

namespace hueshift::view {

struct PngJob {
  PageCells cells;
  int scale = 1;
  // Filled by encode_png_jobs: the image, or an empty one and the reason.
  std::vector<uint8_t> png;
  std::string error;
};

// The threads encode_png_jobs uses for `jobs` jobs: at most one a job, and
// at most the processors the system has (1 where it cannot tell).
unsigned png_threads(std::size_t jobs);

// Encodes jobs[first] up to (not including) jobs[last], on png_threads
// threads; a job that has an error already is left as it is.
void encode_png_jobs(std::vector<PngJob>& jobs, std::size_t first, std::size_t last);

}  // namespace hueshift::view
