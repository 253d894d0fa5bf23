/*
 * Tallies attribute bytes in a 256-entry table indexed by the attribute itself, merges such tables
 * and formats one entry as a line of text. A count of zero marks an attribute not yet seen, and
 * both counting and merging rely on that to decide when to record a first place.
 */
#include "view/table/colour_census.h"

#include <cinttypes>
#include <cstdio>

#include "view/page/colour_names.h"
#include "view/page/terminal_page.h"

namespace hueshift::view {

void count_page_colours(const RecordInfo& record, uint16_t page_number, const uint8_t* bytes,
                        uint16_t length, ColourCensus& census) {
  const unsigned columns = record.header.column_count;
  // A page's length is even (twice the cells, modulo 65536): every cell it
  // holds has its attribute byte.
  for (std::size_t at = 0; at + 1 < length; at += 2) {
    AttributeUse& use = census[bytes[at + 1]];
    // Must be tested before the count below goes up, or no place would ever be recorded.
    if (use.cells == 0) {
      const std::size_t cell = at / 2;
      use.menu = record.menu_number;
      use.page = page_number;
      // With 80 columns, byte offset 170 is cell 85: one row below the upper row, five columns
      // right of the left one.
      use.row = record.header.upper_row + static_cast<unsigned>(cell / columns);
      use.column = record.header.left_column + static_cast<unsigned>(cell % columns);
    }
    ++use.cells;
  }
}

void merge_census(const ColourCensus& from, ColourCensus& into) {
  for (std::size_t a = 0; a < from.size(); ++a) {
    if (from[a].cells == 0) continue;
    if (into[a].cells == 0) {
      // Copies count and place together. Merging in job order therefore keeps the earliest place.
      into[a] = from[a];
    } else {
      into[a].cells += from[a].cells;
    }
  }
}

unsigned attributes_in_use(const ColourCensus& census) {
  unsigned n = 0;
  for (const AttributeUse& use : census) n += use.cells != 0 ? 1 : 0;
  return n;
}

std::string colour_line(uint8_t a, const AttributeUse& use, bool colour, bool blink_as_bright) {
  char code[8];
  std::snprintf(code, sizeof code, " %02X ", static_cast<unsigned>(a));
  std::string line = "  ";
  if (colour) {
    // The reset after the swatch keeps its colours off the rest of the line.
    line += attribute_sgr(a, blink_as_bright) + code + "\x1b[0m";
  } else {
    line += code;
  }
  char rest[160];
  // The width of 30 pads but does not cut: a longer description pushes the count to the right.
  std::snprintf(
      rest, sizeof rest, "  %-30s %6" PRIu64 " %s, first at menu %u, page %u, row %u, column %u",
      attribute_description(a).c_str(), use.cells, use.cells == 1 ? "cell" : "cells",
      static_cast<unsigned>(use.menu), static_cast<unsigned>(use.page), use.row, use.column);
  return line + rest;
}

}  // namespace hueshift::view
