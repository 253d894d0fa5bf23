// rewrite: the least that converting a tree of menu files in place costs,
// the baseline the program is measured against.
//
//   rewrite [--constant-map] DIR
//
// For every regular file below DIR: one pread of the whole file, every
// attribute byte of every page through the monochrome map (the plain
// 256-entry look-up), one pwrite back. Directories are read with readdir
// alone, trusting the entry type it gives; nothing is stat'ed, nothing is
// printed, headers are not checked. Exits 0, or 1 when something failed.
//
// The map is made at run time, as hueshift's is (which may come from a
// colour table), so the compiler cannot turn the look-up into arithmetic on
// a known table. With --constant-map the loop uses the map as a
// compile-time constant instead: the fastest this loop gets, which the
// compiler vectorises for this one map; reported beside the fair baseline.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "colour/attribute_map.h"
#include "file_walk.h"

namespace {

constexpr hueshift::colour::AttributeMap kConstantMap = hueshift::colour::default_attribute_map();

// The map made at run time (main fills it), and whether to use it.
hueshift::colour::AttributeMap run_time_map;
bool constant_map = false;

std::array<uint8_t, hueshift::bench::kFileBufferSize> buffer;

// Maps each page's odd bytes through `*Map` (a template argument, so each
// map gets its own loop).
template <const hueshift::colour::AttributeMap* Map>
void translate_file(uint8_t* data, std::size_t size) {
  const hueshift::colour::AttributeMap& map = *Map;
  hueshift::bench::for_each_page(data, size, [&](uint8_t* page, std::size_t page_size) {
    for (std::size_t i = 1; i < page_size; i += 2) page[i] = map[page[i]];
  });
}

}  // namespace

int main(int argc, char** argv) {
  constant_map = argc == 3 && std::strcmp(argv[1], "--constant-map") == 0;
  if (argc != (constant_map ? 3 : 2)) {
    std::fprintf(stderr, "usage: rewrite [--constant-map] DIR\n");
    return 1;
  }
  const char* dir = argv[argc - 1];
  run_time_map = kConstantMap;
  // The compiler must assume that the map may have changed here.
  asm volatile("" : : "r"(run_time_map.data()) : "memory");
  const auto translate = [](uint8_t* data, std::size_t size) {
    if (constant_map) {
      translate_file<&kConstantMap>(data, size);
    } else {
      translate_file<&run_time_map>(data, size);
    }
  };
  const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || !hueshift::bench::convert_tree(fd, buffer.data(), translate)) {
    std::fprintf(stderr, "rewrite: failed under %s\n", dir);
    return 1;
  }
  return 0;
}
