/*
 * Fills, applies and prints the map. Translation hands the page to the kernel chosen on the first
 * call, which later calls reuse.
 */
#include "colour/attribute_map.h"

#include "colour/translate_kernels.h"

namespace hueshift::colour {

static_assert(default_attribute_map()[0x4B] == 0x70 && default_attribute_map()[0x78] == 0x0F,
              "the monochrome mapping must be a constant expression");

void reset_attribute_map(AttributeMap& map) {
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i);
}

void translate_attributes(const AttributeMap& map, uint8_t* page, std::size_t length) {
  // The inner loop of every conversion: the fastest variant this processor
  // runs, found once.
  static const TranslateKernel kernel = chosen_translate_variant().kernel;
  kernel(map, page, length);
}

void print_attribute_map(const AttributeMap& map, dos::Output& out) {
  out.print("\n");
  out.print("New attribute table:\n");
  for (unsigned j = 0; j < map.size(); ++j) {
    // Breaks the row before entries 8, 16 and so on up to 248, giving 32 rows; entry 0 is excluded
    // because line breaks already precede it.
    if (j != 0 && j % 8 == 0) out.print("\n");
    out.print("  %02x=%02x", j, static_cast<unsigned>(map[j]));
  }
  out.print("\n");
}

}  // namespace hueshift::colour
