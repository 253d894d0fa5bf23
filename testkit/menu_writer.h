// The fixture writer: builds the bytes of a menu (.MEN) or help (.HLP) file
// from a description, for tests, samples and benchmarks.
//
// A description is either a `MenuSpec` built in code or a small text that
// `parse_menu_description` reads. By default every header is consistent with
// its rectangle; the overrides write any other value, to make bad headers.
//
// Text format, one statement per line; blank lines and lines whose first
// non-blank is '#' are ignored. Numbers are decimal or 0x-prefixed hex.
//
//   menu id=0x0101 rect=5,10,7,29 fields=6:12:20,7:12:25
//       Starts a record. rect=UPPER,LEFT,LOWER,RIGHT (edges included) is
//       required; id (default 0) and fields=ROW:FROM:TILL,... are optional.
//       Header overrides: page_size= row_count= column_count= page_count=
//       field_count= (written as given instead of the computed value).
//   page [fill=07]
//       Starts a page of the current record. Every cell starts as a blank
//       with the page's fill attribute (default 07).
//   text [row=N] |characters|
//       Sets the characters of row N (default: the row after the last text
//       row of this page, first 0). Everything between the first and the last
//       '|' counts; a short row is padded with blanks. \xHH is the byte HH,
//       \\ a backslash. These box characters may be written as themselves
//       (UTF-8) and give their code page 437 bytes:
//       ═ ║ ╔ ╗ ╚ ╝ ╠ ╣ ╦ ╩ ╬ ─ │ ┌ ┐ └ ┘ ├ ┤ ░ ▒ ▓ █. Any other byte from
//       0x80 on must be written as \xHH.
//   attr [row=N] 1F1F4E...
//       Sets the attributes of row N (default: the row after the last attr
//       row), two hex digits per cell from column 0; blanks between cells are
//       allowed; cells not given keep the fill.
//   attr row=N [from=C] [till=C] fill=HH
//       Sets cells C..C (default the whole row, counted from 0) of row N to HH.
//   attr fill=HH
//       Sets the page's fill; only before the page's first attr row.
//   raw 00 01 FF ...
//       Bytes written after the last record (no menu may follow).
//   cut N
//       Drops the last N bytes of the file (to make a short record).
//
// A page's cells form a grid of row_count x column_count (as written in the
// header); the page in the file is the grid's first page_size bytes, padded
// with blank/fill cells when the grid is smaller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menufile/menu_header.h"

namespace hueshift::testkit {

struct PageSpec {
  std::vector<std::string> text;                 // row r's characters (bytes)
  std::vector<std::vector<uint8_t>> attributes;  // row r's attributes, from column 0
  uint8_t fill = 0x07;                           // attribute of every cell not given
};

struct RecordSpec {
  uint16_t function_search_id = 0;
  uint16_t upper_row = 0;
  uint16_t left_column = 0;
  uint16_t lower_row = 0;
  uint16_t right_column = 0;
  std::vector<menufile::FieldEntry> fields;  // at most 255
  std::vector<PageSpec> pages;               // at most 255
  // Header values written instead of the computed ones.
  std::optional<uint16_t> page_size;
  std::optional<uint8_t> row_count;
  std::optional<uint8_t> column_count;
  std::optional<uint8_t> page_count;
  std::optional<uint8_t> field_count;
};

struct MenuSpec {
  std::vector<RecordSpec> records;
  std::vector<uint8_t> trailing;  // raw bytes after the last record
  std::size_t cut = 0;            // bytes dropped from the end of the file
};

// The outcome of parsing or building: ok, or the line (1-based; 0 when the
// fault belongs to no line) and a message.
struct WriterResult {
  bool ok = true;
  int line = 0;
  std::string message;
};

// The header that `record` gets in the file.
menufile::MenuHeader header_for(const RecordSpec& record);

// Appends the file's bytes to `bytes`. Fails (and appends nothing) when a
// record has more than 255 fields or pages, or a page row has more cells
// than the header's column_count, or more rows than its row_count, or `cut`
// exceeds the file's length.
WriterResult build_menu_file(const MenuSpec& spec, std::vector<uint8_t>& bytes);

// Reads a text description into `spec` (which it replaces).
WriterResult parse_menu_description(std::string_view text, MenuSpec& spec);

// parse_menu_description, then build_menu_file.
WriterResult build_menu_from_description(std::string_view text, std::vector<uint8_t>& bytes);

// Appends a deterministic benchmark file to `bytes`: `records` records of
// `pages` pages each on a `columns` x `rows` rectangle at row 0, column 0,
// with pseudo-random characters and attributes and two fields per record.
// Fails when `columns` or `rows` is 0 (a valid header needs at least one
// cell's worth of rectangle here).
WriterResult generate_menu_file(uint8_t columns, uint8_t rows, uint8_t pages, uint32_t records,
                                std::vector<uint8_t>& bytes);

}  // namespace hueshift::testkit
