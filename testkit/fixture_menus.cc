/*
 * Builds menu files in memory for tests, from a text description or from specs filled in by loops.
 * The functions that return bytes give an empty vector when the build fails. make_record stops one
 * step earlier and returns a RecordSpec that the caller can still change before building.
 */
#include "testkit/fixture_menus.h"

#include <string>

#include "colour/attribute_map.h"

namespace hueshift::testkit {

std::vector<uint8_t> small_menu() {
  std::vector<uint8_t> bytes;
  build_menu_from_description(kTwoPageMenu, bytes);
  return bytes;
}

std::vector<uint8_t> small_menu_mono() {
  std::vector<uint8_t> bytes = small_menu();
  const colour::AttributeMap map = colour::default_attribute_map();
  // Offset 20 is the first attribute: 16 header bytes, 3 for the one field, then a character. The
  // two 4-byte pages are adjacent, so a step of 2 stays on attributes across both.
  for (std::size_t i = 16 + 3 + 1; i < bytes.size(); i += 2) bytes[i] = map[bytes[i]];
  return bytes;
}

std::vector<uint8_t> many_pages_menu(int records) {
  MenuSpec spec;
  for (int r = 0; r < records; ++r) {
    RecordSpec record;
    record.upper_row = 0;
    record.lower_row = 0;
    record.left_column = 0;
    record.right_column = 7;
    for (int p = 0; p < 255; ++p) {
      PageSpec page;
      page.fill = 0x1F;
      // Comes to 8 characters, as columns 0 to 7 need: 4 letters, a digit and 3 blanks.
      page.text.push_back("PAGE" + std::to_string(p % 10) + "   ");
      record.pages.push_back(page);
    }
    spec.records.push_back(record);
  }
  std::vector<uint8_t> bytes;
  build_menu_file(spec, bytes);
  return bytes;
}

RecordSpec make_record(uint16_t upper, uint16_t left, uint16_t lower, uint16_t right, int pages,
                       int fields, uint16_t id, const std::vector<uint8_t>& palette,
                       unsigned rows) {
  RecordSpec r;
  r.function_search_id = id;
  r.upper_row = upper;
  r.left_column = left;
  r.lower_row = lower;
  r.right_column = right;
  for (int f = 0; f < fields; ++f) {
    r.fields.push_back(menufile::FieldEntry{
        static_cast<uint8_t>(upper + f), static_cast<uint8_t>(left), static_cast<uint8_t>(right)});
  }
  // Taken before any page is added, so only its row and column counts are of use below.
  const menufile::MenuHeader h = header_for(r);
  for (int p = 0; p < pages; ++p) {
    const auto page_number = static_cast<unsigned>(p);
    PageSpec page;
    page.fill =
        palette.empty() ? static_cast<uint8_t>(0x10 + p) : palette[page_number % palette.size()];
    for (unsigned row = 0; row < h.row_count && row < rows; ++row) {
      std::string text;
      std::vector<uint8_t> attributes;
      for (unsigned col = 0; col < h.column_count; ++col) {
        const unsigned cell = row + col + page_number;
        text.push_back(static_cast<char>('A' + cell % 26));
        // Row 1, column 2 of page 0 gives 31 + 14 = 45; larger sums keep their low 8 bits.
        attributes.push_back(palette.empty() ? static_cast<uint8_t>(row * 31 + col * 7 + p * 3)
                                             : palette[cell % palette.size()]);
      }
      page.text.push_back(text);
      page.attributes.push_back(attributes);
    }
    r.pages.push_back(page);
  }
  return r;
}

}  // namespace hueshift::testkit
