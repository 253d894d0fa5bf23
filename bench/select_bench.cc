// File selection's per-name and per-argument costs: match_name on the
// patterns a walk under /S tests every file with, and parse_file_spec over
// an in-memory drive (no host calls).
#include <benchmark/benchmark.h>

#include <cstddef>

#include "dos/find_record.h"
#include "dos/testing/memory_dos.h"
#include "select/file_spec.h"
#include "select/match_name.h"
#include "select/selection_state.h"

namespace {

struct NameCase {
  const char* pattern;
  const char* name;
};

// Matches and misses, short and full names.
constexpr NameCase kNames[] = {
    {"????????.MEN", "F0000001.MEN"}, {"????????.MEN", "MAIN.HLP"},
    {"A???????.???", "ABCDEFGH.XYZ"}, {"NOMATCH?.???", "F0000001.MEN"},
    {"MAIN.MEN", "MAIN.MEN"},         {"AB.???", "AB"},
};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

void BM_MatchName(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hueshift::select::match_name(kNames[i].pattern, kNames[i].name));
    i = i + 1 == kNameCount ? 0 : i + 1;
  }
}
BENCHMARK(BM_MatchName);

constexpr const char* kSpecs[] = {
    "*.*/s",                                // the whole current directory, sub-directories
    "MAIN.MEN",                             // one existing file
    "C:\\WORK\\MENUS\\*.MEN/S/O",           // an absolute path with options
    "..\\HELP\\*.HLP/d:1-1-90/b:12-31-99",  // a relative parent, both dates
    "NOMATCH*.*/s",                         // the walk benchmark's argument
};

void BM_ParseFileSpec(benchmark::State& state) {
  hueshift::dos::MemoryDos dos;
  dos.add_directory("C:\\WORK\\MENUS");
  dos.add_file("C:\\WORK\\MENUS\\MAIN.MEN", {0x00});
  dos.add_directory("C:\\WORK\\HELP");
  dos.set_current_directory('C', "\\WORK\\MENUS");
  hueshift::dos::FindRecord find_record{};
  hueshift::select::SelectionState selection;
  const char* spec = kSpecs[state.range(0)];
  state.SetLabel(spec);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        hueshift::select::parse_file_spec(dos, find_record, 1, spec, selection));
  }
}
BENCHMARK(BM_ParseFileSpec)->DenseRange(0, 4);

}  // namespace
