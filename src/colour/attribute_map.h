// The attribute map: which display attribute every converted screen cell
// gets. Index the old attribute byte, value the new one.
//
// The run starts with the built-in monochrome mapping; a colour table resets
// the map to the identity and then overrides the entries it names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dos/output.h"

namespace hueshift::colour {

using AttributeMap = std::array<uint8_t, 256>;

// The built-in monochrome mapping: 0x00 stays 0x00; 0x4B, 0x70 and 0x7F give
// 0x70; every other value gives 0x0F when bit 3 is set, else 0x07. Usable in
// constant initialisation, so the run's map can start out with it.
constexpr AttributeMap default_attribute_map() {
  AttributeMap map{};
  for (std::size_t i = 0; i < map.size(); ++i) {
    if (i == 0x00) {
      map[i] = 0x00;
    } else if (i == 0x4B || i == 0x70 || i == 0x7F) {
      map[i] = 0x70;
    } else {
      map[i] = (i & 0x08) != 0 ? 0x0F : 0x07;
    }
  }
  return map;
}

// Sets every entry to its own index.
void reset_attribute_map(AttributeMap& map);

// Replaces each byte at an odd offset below `length` of `page` with its
// entry in `map`, each byte looked up once. Even offsets and bytes from
// `length` on are left alone. Requires `page` to hold `length` bytes. Runs
// the fastest variant of translate_kernels.h that the processor supports.
void translate_attributes(const AttributeMap& map, uint8_t* page, std::size_t length);

// Prints "\n", "New attribute table:\n" and 32 lines of eight "  %02x=%02x"
// entries.
void print_attribute_map(const AttributeMap& map, dos::Output& out);

}  // namespace hueshift::colour
