// The conversion's inner loop: translate_attributes over one page, for the
// two page sizes that matter (an 80x25 screen and the largest page that the
// work buffer holds). Bytes processed are the page's bytes, both halves of
// every cell.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "colour/attribute_map.h"

namespace {

constexpr std::size_t kLargestPage = 11616;

void BM_TranslateAttributes(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const hueshift::colour::AttributeMap map = hueshift::colour::default_attribute_map();
  std::array<uint8_t, kLargestPage> page{};
  uint32_t seed = 0x2545F491u;
  for (uint8_t& byte : page) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  for (auto _ : state) {
    hueshift::colour::translate_attributes(map, page.data(), length);
    benchmark::DoNotOptimize(page.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_TranslateAttributes)->Arg(4000)->Arg(kLargestPage);

}  // namespace
