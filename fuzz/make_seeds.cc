// Writes the seed inputs of the converter fuzz target into a directory, each
// a flags byte (bit 0: a map follows, bit 1: verbose), an optional 256-byte
// map and a menu file that the fixture writer builds from a description.
// Usage: fuzz_make_seeds DIRECTORY
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testkit/menu_writer.h"

namespace {

struct Seed {
  const char* name;
  uint8_t flags;
  const char* description;
};

// Small records that reach every branch of the conversion: good records,
// each rule of a bad header, short reads at every piece, empty pages.
constexpr Seed kSeeds[] = {
    {"empty", 0x00, ""},
    {"one_page", 0x00,
     "menu id=0x0101 rect=5,10,7,29 fields=6:12:20,7:12:25\n"
     "page fill=1F\ntext |Main menu|\nattr row=1 fill=70\n"},
    {"two_records_verbose", 0x02,
     "menu id=1 rect=0,0,1,3 fields=0:0:3\npage fill=4B\npage fill=7F\n"
     "menu id=2 rect=2,2,2,2\npage fill=0E\n"},
    {"mapped", 0x01,
     "menu rect=1,1,3,4 fields=1:1:4,2:1:4,3:1:4\npage fill=1E\ntext |ABCD|\npage fill=4E\n"},
    {"no_pages", 0x00, "menu rect=0,0,3,3 fields=0:0:3\nmenu rect=0,0,0,1\npage\n"},
    {"zero_rows", 0x00, "menu rect=5,0,4,9\npage\npage\n"},
    {"bad_page_size", 0x00, "menu rect=0,0,1,1 page_size=6\npage\n"},
    {"bad_row_count", 0x00, "menu rect=0,0,1,1 row_count=3\npage\n"},
    {"bad_field_count", 0x00, "menu rect=0,0,0,0 field_count=129\n"},
    {"short_page", 0x00, "menu rect=0,0,2,9\npage fill=1F\npage fill=70\ncut 7\n"},
    {"short_fields", 0x00, "menu rect=0,0,0,0 fields=0:0:0,0:0:0\ncut 5\n"},
    {"trailing_bytes", 0x00, "menu rect=0,0,0,1\npage fill=17\nraw 00 00 00 00 00\n"},
    {"trailing_zeros", 0x00,
     "menu rect=0,0,0,1\npage\nraw 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"},
    // A page larger than the work buffer: 80 x 80 cells, 12800 bytes.
    {"big_page", 0x00, "menu rect=0,0,79,79\npage fill=1F\n"},
    {"big_page_short", 0x00, "menu rect=0,0,79,79\npage fill=1F\ncut 100\n"},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  for (const Seed& seed : kSeeds) {
    std::vector<uint8_t> bytes{seed.flags};
    if ((seed.flags & 0x01) != 0) {
      // A map that swaps foreground and background.
      for (unsigned i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<uint8_t>((i & 0x88) | ((i & 0x07) << 4) | ((i >> 4) & 0x07)));
      }
    }
    const hueshift::testkit::WriterResult result =
        hueshift::testkit::build_menu_from_description(seed.description, bytes);
    if (!result.ok) {
      std::fprintf(stderr, "%s: line %d: %s\n", seed.name, result.line, result.message.c_str());
      return 1;
    }
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
