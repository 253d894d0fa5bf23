/*
 * Builds menu bytes in memory through the menu writer, and computes the expected monochrome result
 * from the default attribute map without running the program.
 */
#include "fixtures.h"

#include "colour/attribute_map.h"
#include "fixture_menus.h"
#include "menufile/menu_writer.h"

namespace hueshift::e2e {

std::vector<uint8_t> small_menu() {
  std::vector<uint8_t> bytes;
  menufile::build_menu_from_description(fixtures::kTwoPageMenu, bytes);
  return bytes;
}

std::vector<uint8_t> small_menu_mono() {
  std::vector<uint8_t> bytes = small_menu();
  const colour::AttributeMap map = colour::default_attribute_map();
  // Stepping by two from byte 20 hits only attributes because the menu has one record; a second
  // record's header would be remapped too.
  for (std::size_t i = 16 + 3 + 1; i < bytes.size(); i += 2) bytes[i] = map[bytes[i]];
  return bytes;
}

std::vector<uint8_t> many_pages_menu(int records) {
  menufile::MenuSpec spec;
  for (int r = 0; r < records; ++r) {
    menufile::RecordSpec record;
    record.upper_row = 0;
    record.lower_row = 0;
    record.left_column = 0;
    record.right_column = 7;
    for (int p = 0; p < 255; ++p) {
      menufile::PageSpec page;
      page.fill = 0x1F;
      // The single digit keeps the text at 4 + 1 + 3 = 8 characters, filling columns 0 to 7.
      page.text.push_back("PAGE" + std::to_string(p % 10) + "   ");
      record.pages.push_back(page);
    }
    spec.records.push_back(record);
  }
  std::vector<uint8_t> bytes;
  menufile::build_menu_file(spec, bytes);
  return bytes;
}

}  // namespace hueshift::e2e
