#include "menufile/menu_header.h"

namespace hueshift::menufile {

namespace {

// Number of rows (or columns) from `first` to `last`, edges included, in
// 16-bit arithmetic that wraps at 65536.
uint16_t span(uint16_t first, uint16_t last) { return static_cast<uint16_t>(last - first + 1); }

}  // namespace

bool header_is_acceptable(const MenuHeader& header) {
  const uint16_t rows = span(header.upper_row, header.lower_row);
  const uint16_t columns = span(header.left_column, header.right_column);
  if (rows != header.row_count) return false;
  if (columns != header.column_count) return false;
  const uint16_t cells_bytes = static_cast<uint16_t>(static_cast<uint32_t>(rows) * columns * 2u);
  if (cells_bytes != header.page_size) return false;
  return header.field_count <= kMaxFields;
}

}  // namespace hueshift::menufile
