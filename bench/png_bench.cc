// The pages' PNG images: drawing (draw_cells) and encoding at each deflate
// level, over the pages of the sample menus (boxes and text in a few
// colours, what a collection holds) and over a page of random cells (the
// worst case). Each benchmark reports the bytes written per page
// (`png_bytes`) beside its time, the measurement behind kPngLevel.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "view/page/page_cells.h"
#include "view/page/page_pixels.h"
#include "view/page/page_store.h"
#include "view/page/png_encoder.h"
#include "view/page/png_page.h"
#include "view/page/view_file.h"

#ifndef HUESHIFT_SAMPLES_DIR
#error "HUESHIFT_SAMPLES_DIR names the sample menus"
#endif

namespace {

using namespace hueshift::view;

// The cells of every page of the samples, or one page of random cells.
std::vector<PageCells> pages(bool random) {
  std::vector<PageCells> grids;
  if (random) {
    PageCells grid;
    grid.rows = 25;
    grid.columns = 80;
    uint32_t seed = 12345;
    for (unsigned i = 0; i < 25 * 80 * 2; ++i) {
      seed = seed * 1103515245U + 12345U;
      grid.cells.push_back(static_cast<uint8_t>(seed >> 16));
    }
    grids.push_back(grid);
    return grids;
  }
  PageStore store;
  auto buffer = std::make_unique<hueshift::view::PageBytes>();
  for (const char* name : {"/MAIN.MEN", "/HELP.HLP"}) {
    store.begin_file(name);
    read_view_file(std::string(HUESHIFT_SAMPLES_DIR) + name, nullptr, {}, nullptr, store, *buffer);
  }
  for (const StoredPage& page : store.pages()) {
    PageCells grid;
    std::string error;
    if (page_cells(page.image(), nullptr, false, 1, grid, error)) grids.push_back(grid);
  }
  return grids;
}

void BM_DrawCells(benchmark::State& state) {
  const std::vector<PageCells> grids = pages(false);
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    for (const PageCells& grid : grids) draw_cells(grid, 1, pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * grids.size()));
}
BENCHMARK(BM_DrawCells);

void encode(benchmark::State& state, bool random) {
  const int level = static_cast<int>(state.range(0));
  const std::vector<PageCells> grids = pages(random);
  std::vector<std::vector<uint8_t>> drawn(grids.size());
  for (std::size_t i = 0; i < grids.size(); ++i) draw_cells(grids[i], 1, drawn[i]);
  std::vector<uint8_t> png;
  std::string error;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (std::size_t i = 0; i < grids.size(); ++i) {
      encode_palette_png(grids[i].columns * kCellWidth, grids[i].rows * kCellHeight,
                         drawn[i].data(), vga_palette(), level, png, error);
      bytes += png.size();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * grids.size()));
  state.counters["png_bytes"] = static_cast<double>(bytes) / static_cast<double>(grids.size());
}

void BM_EncodeSamplePages(benchmark::State& state) { encode(state, false); }
void BM_EncodeRandomPage(benchmark::State& state) { encode(state, true); }
BENCHMARK(BM_EncodeSamplePages)->DenseRange(0, 9);
BENCHMARK(BM_EncodeRandomPage)->DenseRange(0, 9);

}  // namespace
