// The conversion's inner loop: translate_attributes over one page, for the
// two page sizes that matter (an 80x25 screen and the largest page that the
// work buffer holds), and each variant of translate_kernels.h on its own.
// Bytes processed are the page's bytes, both halves of every cell.
//
// The map is a random one, made at run time, so that no benchmark can
// profit from a map the compiler knows.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "colour/attribute_map.h"
#include "colour/translate_kernels.h"

namespace {

using hueshift::colour::AttributeMap;

constexpr std::size_t kLargestPage = 11616;

uint32_t next(uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 16;
}

AttributeMap run_time_map() {
  AttributeMap map{};
  uint32_t seed = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&map));  // not a constant
  for (uint8_t& entry : map) entry = static_cast<uint8_t>(next(seed));
  return map;
}

template <typename Translate>
void run(benchmark::State& state, Translate translate) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const AttributeMap map = run_time_map();
  std::array<uint8_t, kLargestPage> page{};
  uint32_t seed = 0x2545F491u;
  for (uint8_t& byte : page) byte = static_cast<uint8_t>(next(seed));
  for (auto _ : state) {
    translate(map, page.data(), length);
    benchmark::DoNotOptimize(page.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// What the converter calls.
void BM_TranslateAttributes(benchmark::State& state) {
  run(state, hueshift::colour::translate_attributes);
}
BENCHMARK(BM_TranslateAttributes)->Arg(4000)->Arg(kLargestPage);

// Every variant this machine has, as BM_Translate_<name>/<length>.
const bool registered = [] {
  for (const hueshift::colour::TranslateVariant& variant :
       hueshift::colour::available_translate_variants()) {
    benchmark::RegisterBenchmark(
        (std::string("BM_Translate_") + variant.name).c_str(),
        [kernel = variant.kernel](benchmark::State& state) { run(state, kernel); })
        ->Arg(4000)
        ->Arg(kLargestPage);
  }
  return true;
}();

}  // namespace
