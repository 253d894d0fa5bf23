// floor: the least that converting a tree of menu files in place costs with
// hueshift's own translation, the floor the program is measured against.
//
//   floor DIR
//
// As rewrite (one pread of each whole file, one pwrite back, readdir alone,
// nothing stat'ed or printed, headers not checked), but each page goes
// through translate_attributes, the variant hueshift chooses, with the
// monochrome map made at run time. rewrite stays as the peer with the plain
// look-up loop. Exits 0, or 1 when something failed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "colour/attribute_map.h"
#include "file_walk.h"

namespace {

std::array<uint8_t, hueshift::bench::kFileBufferSize> buffer;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor DIR\n");
    return 1;
  }
  hueshift::colour::AttributeMap map = hueshift::colour::default_attribute_map();
  asm volatile("" : : "r"(map.data()) : "memory");
  const auto translate = [&map](uint8_t* data, std::size_t size) {
    hueshift::bench::for_each_page(data, size, [&](uint8_t* page, std::size_t page_size) {
      hueshift::colour::translate_attributes(map, page, page_size);
    });
  };
  const int fd = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || !hueshift::bench::convert_tree(fd, buffer.data(), translate)) {
    std::fprintf(stderr, "floor: failed under %s\n", argv[1]);
    return 1;
  }
  return 0;
}
