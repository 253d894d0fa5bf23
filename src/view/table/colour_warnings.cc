/*
 * Looks at each cell of the stored pages through the attribute map and gathers findings in an
 * ordered map, one entry per kind and attribute pair. The first cell to hit an entry fixes its
 * place; later ones add to its count and file list. The finished entries are then completed with
 * the new attribute and ratio, and come out in key order. A separate function turns one entry into
 * a line of text, looking file names up by index.
 */
#include "view/table/colour_warnings.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "view/page/colour_names.h"

namespace hueshift::view {

namespace {

// Undoes the sRGB gamma: a channel of 0 to 255 becomes linear light from 0 to 1, which luminance
// needs for its weighted sum.
double linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(unsigned colour) {
  const std::array<int, 3> rgb = vga_rgb(colour);
  // The weights add up to 1, so white has luminance 1 and black 0, giving the largest ratio, 1.05
  // / 0.05 = 21.
  return 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
}

std::string colours_of(uint8_t a) {
  // Bit 7 is masked off, so 1F and 9F both read "white on blue".
  return std::string(pc_colour_name(a & 0x0F)) + " on " + pc_colour_name((a >> 4) & 0x07);
}

using Key = std::tuple<WarningKind, uint8_t, uint8_t>;

void note(std::map<Key, ColourWarning>& found, const Key& key, const StoredPage& page, unsigned r,
          unsigned c) {
  auto [it, fresh] = found.try_emplace(key);
  ColourWarning& w = it->second;
  if (fresh) {
    w.kind = std::get<0>(key);
    w.attribute = std::get<1>(key);
    w.other = std::get<2>(key);
    w.first_file = page.file;
    w.menu = page.menu;
    w.page = page.page;
    w.row = page.upper_row + r;
    w.column = page.left_column + c;
  }
  // Compares with the last file only, so the pages of one file must come one after another for it
  // to be listed once.
  if (w.files.empty() || w.files.back() != page.file) w.files.push_back(page.file);
  ++w.cells;
}

}  // namespace

double contrast_ratio(unsigned a, unsigned b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return la > lb ? (la + 0.05) / (lb + 0.05) : (lb + 0.05) / (la + 0.05);
}

bool blank_glyph(uint8_t c) { return c == 0x00 || c == 0x20 || c == 0xFF; }

std::vector<ColourWarning> find_colour_warnings(const std::vector<StoredPage>& pages,
                                                const colour::AttributeMap& map) {
  std::map<Key, ColourWarning> found;
  for (const StoredPage& page : pages) {
    for (unsigned r = 0; r < page.rows; ++r) {
      for (unsigned c = 0; c < page.columns; ++c) {
        uint8_t ch = 0;
        uint8_t a = 0;
        if (!page.cell(r, c, ch, a)) continue;
        const uint8_t m = map[a];
        if (m != a && !blank_glyph(ch)) {
          const unsigned fg = m & 0x0FU;
          const unsigned bg = (m >> 4) & 0x07U;
          // Equal colours have a ratio of 1 and would also pass the low contrast test; testing
          // them first reports such a cell once, as invisible.
          if (fg == bg) {
            note(found, {WarningKind::kInvisible, a, 0}, page, r, c);
          } else if (contrast_ratio(fg, bg) < kLeastContrast) {
            note(found, {WarningKind::kLowContrast, a, 0}, page, r, c);
          }
        }
        uint8_t next_ch = 0;
        uint8_t b = 0;
        // Looks only right and down, so each edge between two cells is visited once, from its left
        // or upper cell.
        for (const auto& [dr, dc] : {std::pair{0U, 1U}, std::pair{1U, 0U}}) {
          if (r + dr >= page.rows || c + dc >= page.columns) continue;
          // Two different attributes with one result mean the map changed at least one of them, so
          // no separate test for a change is needed. Blank cells count here too.
          if (!page.cell(r + dr, c + dc, next_ch, b) || a == b || map[a] != map[b]) continue;
          // The lower attribute goes first, so 1F beside 70 and 70 beside 1F share one entry.
          note(found, {WarningKind::kMerged, a < b ? a : b, a < b ? b : a}, page, r, c);
        }
      }
    }
  }
  std::vector<ColourWarning> warnings;
  // The key order is the order of the result: kind as the enum lists them, then the attributes.
  for (auto& [key, w] : found) {
    // For merged attributes either one would do, since both map to the same value.
    w.becomes = map[w.attribute];
    if (w.kind == WarningKind::kLowContrast) {
      w.ratio = contrast_ratio(w.becomes & 0x0FU, (w.becomes >> 4) & 0x07U);
    }
    warnings.push_back(std::move(w));
  }
  return warnings;
}

std::string warning_line(const ColourWarning& w, const std::vector<std::string>& files) {
  std::string text;
  const std::string becomes = hex2(w.becomes);
  switch (w.kind) {
    case WarningKind::kInvisible:
      text = "invisible: " + hex2(w.attribute) + " becomes " + becomes + " (" +
             colours_of(w.becomes) + ")";
      break;
    case WarningKind::kLowContrast: {
      char ratio[16];
      // Rounds down, so that 2.96 shows as 2.9:1 and not as 3.0:1 beside "under 3:1".
      std::snprintf(ratio, sizeof ratio, "%.1f:1", std::floor(w.ratio * 10) / 10);
      text = "low contrast: " + hex2(w.attribute) + " becomes " + becomes + " (" +
             colours_of(w.becomes) + ", " + ratio + ", under 3:1)";
      break;
    }
    case WarningKind::kMerged:
      text = "merged: " + hex2(w.attribute) + " and " + hex2(w.other) + " both become " + becomes;
      break;
  }
  text += " on " + std::to_string(w.cells) + " " +
          (w.kind == WarningKind::kMerged ? (w.cells == 1 ? "cell edge" : "cell edges")
                                          : (w.cells == 1 ? "cell" : "cells")) +
          " in ";
  constexpr std::size_t kNamed = 3;
  for (std::size_t i = 0; i < w.files.size() && i < kNamed; ++i) {
    if (i > 0) text += ", ";
    text += files.at(w.files[i]);
  }
  // With five files, three are named and "and 2 more" follows.
  if (w.files.size() > kNamed) {
    text += " and " + std::to_string(w.files.size() - kNamed) + " more";
  }
  text += "; first at " + files.at(w.first_file) + ", menu " + std::to_string(w.menu) + ", page " +
          std::to_string(w.page) + ", row " + std::to_string(w.row) + ", column " +
          std::to_string(w.column);
  return text;
}

}  // namespace hueshift::view
