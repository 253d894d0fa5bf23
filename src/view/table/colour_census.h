// The colour census of menu and help files: how many cells of the pages
// carry each attribute byte, and where each attribute first appears. It
// answers "which attributes does my file use?", the question a colour table
// starts from.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "view/page/menu_scan.h"
#include "view/page/page_output.h"

namespace hueshift::view {

// One attribute's use. `cells` is 0 for an attribute no page uses; the
// place is then meaningless.
struct AttributeUse {
  uint64_t cells = 0;
  uint16_t menu = 0;    // the record (1-based) of its first cell
  uint16_t page = 0;    // the page (1-based) of its first cell
  unsigned row = 0;     // screen row of its first cell (the record's upper_row + grid row)
  unsigned column = 0;  // screen column of its first cell
};

using ColourCensus = std::array<AttributeUse, 256>;

// Counts the attribute of every cell of one page (`length` bytes of
// character/attribute pairs, laid out row by row on the record's
// rectangle). The first place of an attribute is kept once it is known.
void count_page_colours(const RecordInfo& record, uint16_t page_number, const uint8_t* bytes,
                        uint16_t length, ColourCensus& census);

// Counts the cells of every page it is handed, as the map leaves them.
class CensusOutput final : public PageOutput {
 public:
  explicit CensusOutput(ColourCensus& census) : census_(census) {}
  void on_page(const DrawnPage& page) override {
    count_page_colours(*page.record, page.page_number, page.result.bytes, page.result.length,
                       census_);
  }

 private:
  ColourCensus& census_;
};

// Adds the cells of `from` to `into`; an attribute new to `into` takes its
// place from `from`.
void merge_census(const ColourCensus& from, ColourCensus& into);

// How many attributes the census has seen.
unsigned attributes_in_use(const ColourCensus& census);

// The listing's line for attribute `a`, without a line end:
//   "   1F   white on blue, intense                 24 cells, first at menu 1, page 1, row 5,
//   column 20"
// Two blanks, then the attribute in a four-column swatch (" 1F ", drawn in
// the attribute's own colours when `colour` is set, bit 7 as blinking or
// as a bright background after `blink_as_bright`), two blanks, the
// description padded to 30 columns, the count in six columns and the place.
std::string colour_line(uint8_t a, const AttributeUse& use, bool colour, bool blink_as_bright);

}  // namespace hueshift::view
