/*
 * Builds a colour table text with a comment header and one identity line for each attribute that
 * has cells in the census. The full form, with file names and cell counts, is built first; if it
 * is over the size limit, a second build leaves both out.
 */
#include "view/table/table_skeleton.h"

#include <cinttypes>
#include <cstdio>

#include "view/page/colour_names.h"
#include "work/page_buffer.h"

namespace hueshift::view {

namespace {

// A name inside a comment: a line end would end the comment and make the
// rest of the name table text.
std::string comment_safe(const std::string& name) {
  std::string safe = name;
  for (char& c : safe) {
    const auto byte = static_cast<unsigned char>(c);
    // One byte replaces one byte, so a name keeps its length; bytes from 0x80 up are left alone.
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return safe;
}

std::string build(const ColourCensus& census, const std::vector<std::string>& sources, bool full) {
  const unsigned used = attributes_in_use(census);
  std::string text =
      "; Colour table for hueshift: OLDCOLOR=NEWCOLOR, both hexadecimal.\n"
      "; Made by hueview --table-skeleton: the " +
      std::to_string(used) + (used == 1 ? " attribute" : " attributes") + " in use in ";
  if (full) {
    text += sources.size() == 1 ? "\n" : "these files:\n";
    for (const std::string& source : sources) text += ";   " + comment_safe(source) + "\n";
  } else {
    text += std::to_string(sources.size()) + (sources.size() == 1 ? " file.\n" : " files.\n");
  }
  text +=
      "; Each maps to itself: change the second number to recolour it. Attributes\n"
      "; not named keep their colour; a semicolon starts a comment.\n";
  // The index is the attribute itself, so the lines come out in ascending order; those without
  // cells are skipped.
  for (unsigned a = 0; a < census.size(); ++a) {
    const AttributeUse& use = census[a];
    if (use.cells == 0) continue;
    char entry[96];
    // Index 0x1F gives "1F=1F   ; " and the description; snprintf would cut a longer line to 95
    // characters.
    std::snprintf(entry, sizeof entry, "%02X=%02X   ; %s", a, a,
                  attribute_description(static_cast<uint8_t>(a)).c_str());
    text += entry;
    if (full) {
      char count[40];
      std::snprintf(count, sizeof count, ": %" PRIu64 " %s", use.cells,
                    use.cells == 1 ? "cell" : "cells");
      text += count;
    }
    text += "\n";
  }
  return text;
}

}  // namespace

Skeleton table_skeleton(const ColourCensus& census, const std::vector<std::string>& sources) {
  Skeleton skeleton;
  skeleton.text = build(census, sources, true);
  // A text of exactly the limit still keeps the full form.
  if (skeleton.text.size() > work::kPageBufferSize) {
    // Without names and counts the text of all 256 attributes stays below
    // 9.7 KB, whatever the files.
    skeleton.text = build(census, sources, false);
    skeleton.shortened = true;
  }
  return skeleton;
}

}  // namespace hueshift::view
