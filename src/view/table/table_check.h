// A second reading of a colour table, for hueview --check-table: it follows
// the loader's rules byte for byte (the same tokens, the same entries, the
// same entry numbers), but keeps where each entry stands in the text, so
// that it can point at the line of a bad entry and warn about what loads
// but is likely a mistake:
// - a number touching letters that are not hexadecimal digits ("1G=70" is
//   read as 01=70, "1Fh" as 1F),
// - the same OLDCOLOR twice (the later entry wins),
// - text that is neither an entry nor a comment (hueshift ignores it),
// - an entry spread over several lines,
// - a table near the size limit.
// The loader itself (colour::load_color_table) decides whether a table
// loads; a test keeps this reading and the loader in agreement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "colour/attribute_map.h"

namespace hueshift::view {

// One entry that the loader stores.
struct TableEntry {
  int number = 0;             // the loader's entry number (from 1)
  std::size_t begin = 0;      // offset of OLDCOLOR's first digit
  std::size_t new_begin = 0;  // offset of NEWCOLOR's first digit
  std::size_t end = 0;        // offset just past NEWCOLOR's last digit
  uint8_t old_color = 0;
  uint8_t new_color = 0;
};

// A remark about the text: `line` 1-based, 0 for the whole table.
struct TableWarning {
  int line = 0;
  std::string text;
};

struct TableReading {
  std::vector<TableEntry> entries;
  colour::AttributeMap map{};  // the identity with the entries stored
  // 0, or the ConvertError of the first bad entry (11, 12, 13): its
  // number, the line on which it begins, and a hint (may be empty).
  uint16_t error = 0;
  int error_entry = 0;
  int error_line = 0;
  std::string error_hint;
  // Only for a table that loads.
  std::vector<TableWarning> warnings;
};

// Tables longer than this, out of the 11616 bytes the loader takes, get the
// warning that they are near the limit.
inline constexpr std::size_t kNearTableLimit = 10454;

// Reads `text` (at most 11616 bytes, at least one) as the loader does.
TableReading read_color_table_text(std::string_view text);

}  // namespace hueshift::view
