// The record layout of menu (.MEN) and help (.HLP) files, and the rules by
// which a reader accepts a record's header.
//
// A file is a plain sequence of menu records: a 16-byte MenuHeader, then
// field_count FieldEntry records of 3 bytes, then page_count pages of
// page_size bytes, each page character/attribute byte pairs. All integers are
// little-endian; the structs are the file's bytes on a little-endian host.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace hueshift::menufile {

static_assert(std::endian::native == std::endian::little,
              "MenuHeader is read straight from the file's bytes");

inline constexpr int kMaxFields = 128;

struct MenuHeader {
  uint16_t function_search_id = 0;
  uint16_t page_size = 0;
  uint16_t upper_row = 0;
  uint16_t left_column = 0;
  uint16_t lower_row = 0;
  uint16_t right_column = 0;
  uint8_t page_count = 0;
  uint8_t field_count = 0;
  uint8_t row_count = 0;
  uint8_t column_count = 0;
};
static_assert(sizeof(MenuHeader) == 16);
static_assert(offsetof(MenuHeader, page_size) == 2);
static_assert(offsetof(MenuHeader, upper_row) == 4);
static_assert(offsetof(MenuHeader, left_column) == 6);
static_assert(offsetof(MenuHeader, lower_row) == 8);
static_assert(offsetof(MenuHeader, right_column) == 10);
static_assert(offsetof(MenuHeader, page_count) == 12);
static_assert(offsetof(MenuHeader, field_count) == 13);
static_assert(offsetof(MenuHeader, row_count) == 14);
static_assert(offsetof(MenuHeader, column_count) == 15);

struct FieldEntry {
  uint8_t row = 0;
  uint8_t from_col = 0;
  uint8_t till_col = 0;
};
static_assert(sizeof(FieldEntry) == 3);

using FieldTable = std::array<FieldEntry, kMaxFields>;
static_assert(sizeof(FieldTable) == 384);

// True when the header passes all four acceptance rules: rows and columns
// (16-bit wrapping differences + 1) equal row_count and column_count, their
// product times 2 modulo 65536 equals page_size, and field_count <= 128.
bool header_is_acceptable(const MenuHeader& header);

}  // namespace hueshift::menufile
