// mkmenu: writes a menu (.MEN) or help (.HLP) file.
//
//   mkmenu DESCRIPTION OUTPUT
//       builds OUTPUT from the text description (format: testkit/menu_writer.h)
//   mkmenu --generate COLS ROWS PAGES RECORDS OUTPUT
//       writes a deterministic file of RECORDS records with PAGES pages each
//       on a COLS x ROWS rectangle, for benchmarks
//
// Exits 0 when the file was written, 1 with a message on standard error
// otherwise.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/menu_writer.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: mkmenu DESCRIPTION OUTPUT\n"
               "       mkmenu --generate COLS ROWS PAGES RECORDS OUTPUT\n");
  return 1;
}

bool read_text(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return !in.bad();
}

bool write_bytes(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

bool parse_count(const char* text, uint32_t max, uint32_t& value) {
  const char* end = text + std::strlen(text);
  auto [at, ec] = std::from_chars(text, end, value);
  return ec == std::errc{} && at == end && at != text && value <= max;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> bytes;
  const char* output = nullptr;
  if (argc == 7 && std::strcmp(argv[1], "--generate") == 0) {
    uint32_t columns = 0;
    uint32_t rows = 0;
    uint32_t pages = 0;
    uint32_t records = 0;
    if (!parse_count(argv[2], 255, columns) || !parse_count(argv[3], 255, rows) ||
        !parse_count(argv[4], 255, pages) || !parse_count(argv[5], 0xFFFFFFFF, records)) {
      std::fprintf(stderr, "mkmenu: COLS and ROWS must be 1 to 255, PAGES 0 to 255\n");
      return 1;
    }
    const auto result = hueshift::testkit::generate_menu_file(
        static_cast<uint8_t>(columns), static_cast<uint8_t>(rows), static_cast<uint8_t>(pages),
        records, bytes);
    if (!result.ok) {
      std::fprintf(stderr, "mkmenu: %s\n", result.message.c_str());
      return 1;
    }
    output = argv[6];
  } else if (argc == 3 && argv[1][0] != '-') {
    std::string text;
    if (!read_text(argv[1], text)) {
      std::fprintf(stderr, "mkmenu: cannot read %s\n", argv[1]);
      return 1;
    }
    const auto result = hueshift::testkit::build_menu_from_description(text, bytes);
    if (!result.ok) {
      if (result.line > 0) {
        std::fprintf(stderr, "mkmenu: %s:%d: %s\n", argv[1], result.line, result.message.c_str());
      } else {
        std::fprintf(stderr, "mkmenu: %s: %s\n", argv[1], result.message.c_str());
      }
      return 1;
    }
    output = argv[2];
  } else {
    return usage();
  }
  if (!write_bytes(output, bytes)) {
    std::fprintf(stderr, "mkmenu: cannot write %s\n", output);
    return 1;
  }
  return 0;
}
