#include "view/design/designed_table.h"

#include <cstdio>
#include <vector>

#include "view/page/colour_names.h"
#include "view/table/table_check.h"
#include "work/page_buffer.h"

namespace hueshift::view {

namespace {

std::string entry_text(unsigned from, unsigned to) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X=%02X", from & 0xFFU, to & 0xFFU);
  return text;
}

}  // namespace

bool designed_table(const std::string& opened, const colour::AttributeMap& map, std::string& text,
                    std::string& error) {
  colour::AttributeMap written{};
  colour::reset_attribute_map(written);
  std::vector<bool> named(256, false);
  text.clear();
  if (!opened.empty()) {
    const TableReading reading = read_color_table_text(opened);
    if (reading.error != 0) {
      error = "the table opened does not load";
      return false;
    }
    // Every entry of an attribute whose value changed takes the new value,
    // so that none of its repetitions undoes it. Only NEWCOLOR's digits are
    // rewritten: what lies between them and OLDCOLOR (an entry may run over
    // lines, with comments of its own) stays as the user wrote it.
    std::size_t copied = 0;
    for (const TableEntry& entry : reading.entries) {
      named[entry.old_color] = true;
      if (entry.new_color == map[entry.old_color]) continue;
      text += opened.substr(copied, entry.new_begin - copied);
      text += hex2(map[entry.old_color]);
      copied = entry.end;
    }
    text += opened.substr(copied);
  } else {
    text = "; Colour table for hueshift: OLDCOLOR=NEWCOLOR, both hexadecimal.\n";
  }
  bool header = false;
  for (unsigned a = 0; a < 256; ++a) {
    if (named[a] || map[a] == a) continue;
    if (!text.empty() && text.back() != '\n') text += "\n";
    if (!header && !opened.empty()) text += "; Added by hueview --design:\n";
    header = true;
    text += entry_text(a, map[a]) + "   ; " + attribute_description(static_cast<uint8_t>(a)) +
            " -> " + attribute_description(map[a]) + "\n";
  }
  if (text.empty()) text = "; Colour table for hueshift: every attribute keeps its colours.\n";
  if (text.size() > work::kPageBufferSize) {
    error = "the table would be " + std::to_string(text.size()) +
            " bytes, more than hueshift's limit of 11616";
    return false;
  }
  const TableReading check = read_color_table_text(text);
  if (check.error != 0 || check.map != map) {
    error = "the table would not load as designed";
    return false;
  }
  return true;
}

}  // namespace hueshift::view
