// mkmenu: writes a menu (.MEN) or help (.HLP) file.
//
//   mkmenu DESCRIPTION OUTPUT
//       builds OUTPUT from the text description (format: testkit/menu_writer.h,
//       and `mkmenu --help`)
//   mkmenu --generate COLS ROWS PAGES RECORDS OUTPUT
//       writes a deterministic file of RECORDS records with PAGES pages each
//       on a COLS x ROWS rectangle, for benchmarks
//   mkmenu --help
//       the usage and the description format, on standard output
//
// Exits 0 when the file was written (or after --help), 1 with a message on
// standard error otherwise.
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

// Turns command-line arguments into one finished file image in memory and then into a file on
// disk. main picks a mode from the argument count and the first argument, and both building modes
// fill the same byte vector through a testkit call that reports success in its result. They meet
// at a single write_bytes call, so the output path is opened only after the whole image was built,
// and a rejected description or number leaves an existing output file as it was. Messages go to
// standard error and help to standard output.
constexpr const char* kUsage =
    "usage: mkmenu DESCRIPTION OUTPUT\n"
    "       mkmenu --generate COLS ROWS PAGES RECORDS OUTPUT\n"
    "       mkmenu --help\n";

// The description format, as the fixture writer reads it (its header,
// testkit/menu_writer.h, states the same rules for its callers).
constexpr const char* kHelp =
    "\n"
    "Writes a menu (.MEN) or help (.HLP) file: from a text DESCRIPTION, or, with\n"
    "--generate, a file of RECORDS records of PAGES pages on a COLS x ROWS\n"
    "rectangle filled with pseudo-random cells (for benchmarks). Exit status 0\n"
    "when OUTPUT was written, 1 otherwise.\n"
    "\n"
    "A description has one statement per line; blank lines and lines whose first\n"
    "non-blank is '#' are ignored. Numbers are decimal or 0x-prefixed hex.\n"
    "\n"
    "  menu id=0x0101 rect=5,10,7,29 fields=6:12:20,7:12:25\n"
    "      Starts a record. rect=UPPER,LEFT,LOWER,RIGHT (screen rows and columns,\n"
    "      edges included) is required; id (default 0) and\n"
    "      fields=ROW:FROM:TILL,... are optional. To write a bad header, give\n"
    "      page_size= row_count= column_count= page_count= field_count=\n"
    "      (written as given instead of the computed value).\n"
    "  page [fill=07]\n"
    "      Starts a page of the current record. Every cell starts as a blank\n"
    "      with the page's fill attribute (default 07).\n"
    "  text [row=N] |characters|\n"
    "      Sets the characters of row N of the page (from 0; default: the row\n"
    "      after the last text row). Everything between the first and the last\n"
    "      '|' counts; a short row is padded with blanks. \\xHH is the byte HH,\n"
    "      \\\\ a backslash. The box characters\n"
    "      \u2550 \u2551 \u2554 \u2557 \u255a \u255d \u2560 \u2563 \u2566 \u2569 \u256c "
    "\u2500 \u2502 \u250c \u2510 \u2514 \u2518 \u251c \u2524 \u2591 \u2592 "
    "\u2593 \u2588\n"
    "      may be written as themselves (UTF-8) and give their code page 437\n"
    "      bytes; any other byte from 0x80 on must be written as \\xHH.\n"
    "  attr [row=N] 1F1F4E...\n"
    "      Sets the attributes of row N (default: the row after the last attr\n"
    "      row), two hex digits per cell from column 0; blanks between cells\n"
    "      are allowed; cells not given keep the fill.\n"
    "  attr row=N [from=C] [till=C] fill=HH\n"
    "      Sets cells C..C of row N (default the whole row, from 0) to HH.\n"
    "  attr fill=HH\n"
    "      Sets the page's fill; only before the page's first attr row.\n"
    "  raw 00 01 FF ...\n"
    "      Bytes written after the last record (no menu may follow).\n"
    "  cut N\n"
    "      Drops the last N bytes of the file (to make a short record).\n"
    "\n"
    "A page's cells form a grid of row_count x column_count (as written in the\n"
    "header); the page in the file is the grid's first page_size bytes, padded\n"
    "with fill cells when the grid is smaller.\n"
    "\n"
    "Example (samples/*.txt are longer ones):\n"
    "\n"
    "  # A 3 x 20 window at row 5, column 10, one field, one page.\n"
    "  menu id=0x0101 rect=5,10,7,29 fields=6:12:20\n"
    "  page fill=1F\n"
    "  text |\u2554\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
    "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2557|\n"
    "  text |\u2551  Print report    \u2551|\n"
    "  text |\u255a\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
    "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u255d|\n"
    "  attr row=1 from=2 till=16 fill=70\n";

// Returns the failure status, so that main can print the usage and exit in one statement.
int usage() {
  std::fputs(kUsage, stderr);
  return 1;
}

// Reads in binary mode, so the parser gets the bytes exactly as stored. An empty file gives an
// empty text and true: streaming no characters marks `buffer` as failed, not `in`.
bool read_text(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return !in.bad();
}

// Opening with trunc discards the old content at once, so a write that fails afterwards leaves a
// short or empty file behind.
bool write_bytes(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what the stream still buffers. Doing it before the state is tested lets an
  // error that shows up only then, such as a full disk, count as a failure; the destructor would
  // drop it silently.
  out.close();
  return static_cast<bool>(out);
}

// Accepts plain decimal digits only, from 0 to `max`. With max 255, "80" gives 80; "80x" stops
// before the end, "+80" and "" do not parse, and "300" parses but exceeds the limit. In that last
// case `value` already holds 300, so callers use it only after true.
bool parse_count(const char* text, uint32_t max, uint32_t& value) {
  const char* end = text + std::strlen(text);
  auto [at, ec] = std::from_chars(text, end, value);
  return ec == std::errc{} && at == end && at != text && value <= max;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> bytes;
  const char* output = nullptr;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    // Standard output may be buffered, so a failed write can surface only at the flush; the exit
    // status depends on it.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc == 7 && std::strcmp(argv[1], "--generate") == 0) {
    uint32_t columns = 0;
    uint32_t rows = 0;
    uint32_t pages = 0;
    uint32_t records = 0;
    // The limit of 255 makes the casts to uint8_t below lossless. RECORDS may use the full 32
    // bits, so 4294967295 passes and 4294967296 fails as out of range.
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
    // A first argument starting with '-' never gets here, so a mistyped option prints the usage; a
    // description with such a name can be given as ./-name.
    std::string text;
    if (!read_text(argv[1], text)) {
      std::fprintf(stderr, "mkmenu: cannot read %s\n", argv[1]);
      return 1;
    }
    const auto result = hueshift::testkit::build_menu_from_description(text, bytes);
    if (!result.ok) {
      // A positive line number is put after the file name, as in "mkmenu: menu.txt:7: ...";
      // otherwise the message names the file alone.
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
  // `output` is set here, since every path that leaves it null has already returned.
  if (!write_bytes(output, bytes)) {
    std::fprintf(stderr, "mkmenu: cannot write %s\n", output);
    return 1;
  }
  return 0;
}
