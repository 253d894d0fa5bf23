// What a colour map does to the text of the pages that is likely a
// mistake, found on the pages themselves:
// - invisible text: a cell holding a visible character whose new
//   foreground is its new background;
// - low contrast: such a cell whose new colours, in the VGA palette, have a
//   contrast ratio under 3:1 (the WCAG 2 ratio of relative luminances,
//   (L1 + 0.05) / (L2 + 0.05));
// - merged attributes: two neighbouring cells (beside or above each other)
//   of different attributes that the map makes one, as a field and its
//   frame would be.
// Only cells whose attribute the map changes count: what the files already
// show is not the table's doing. Bit 7 is blinking, not a bright
// background.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "colour/attribute_map.h"
#include "view/page/page_store.h"

namespace hueshift::view {

inline constexpr double kLeastContrast = 3.0;

enum class WarningKind : uint8_t { kInvisible, kLowContrast, kMerged };

struct ColourWarning {
  WarningKind kind = WarningKind::kInvisible;
  uint8_t attribute = 0;           // the original attribute (the lower one, merged)
  uint8_t other = 0;               // merged: the other original attribute
  uint8_t becomes = 0;             // what the map makes of it
  double ratio = 0;                // low contrast: the new colours' ratio
  uint64_t cells = 0;              // cells (merged: cell edges) concerned
  std::vector<std::size_t> files;  // indices into the store's files, in order
  // The first cell, as the census places it: file, record, page, screen
  // row and column.
  std::size_t first_file = 0;
  uint16_t menu = 0;
  uint16_t page = 0;
  unsigned row = 0;
  unsigned column = 0;
};

// The contrast ratio of PC colours `a` and `b` (0 to 15), from 1 to 21.
double contrast_ratio(unsigned a, unsigned b);

// Whether code page 437 character `c` draws nothing (NUL, blank, 0xFF).
bool blank_glyph(uint8_t c);

// The warnings for `map` over `pages`: invisible ones first, then low
// contrast, then merged, each kind in ascending order of its attributes.
std::vector<ColourWarning> find_colour_warnings(const std::vector<StoredPage>& pages,
                                                const colour::AttributeMap& map);

// One line, without a line end, naming the files of `files`:
//   "invisible: 1F becomes 11 (blue on blue) on 24 cells in MAIN.MEN; first at MAIN.MEN, menu 1,
//   page 1, row 5, column 20"
//   "low contrast: 1F becomes 18 (dark grey on blue, 2.1:1, under 3:1) on ..."
//   "merged: 1F and 70 both become 70 on 12 cell edges in ..."
std::string warning_line(const ColourWarning& warning, const std::vector<std::string>& files);

}  // namespace hueshift::view
