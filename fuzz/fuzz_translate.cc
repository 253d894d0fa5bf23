// Fuzz target: every translate_attributes variant this processor runs
// against the scalar loop.
//
// Input: an offset byte (taken modulo 64: where the page starts in its
// buffer, so that every alignment is tried), 256 map bytes (entries not
// given keep their own index), then the page. Each variant translates a copy
// of the same buffer; the whole buffer, guard bytes on both sides of the
// page included, must equal the scalar loop's.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "colour/attribute_map.h"
#include "colour/translate_kernels.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t offset = data[0] % 64;
  std::size_t at = 1;
  hueshift::colour::AttributeMap map{};
  hueshift::colour::reset_attribute_map(map);
  for (std::size_t i = 0; i < map.size() && at < size; ++i) map[i] = data[at++];
  const std::size_t length = size - at;

  constexpr std::size_t kGuard = 64;
  std::vector<uint8_t> reference(offset + length + kGuard, 0xA5);
  if (length != 0) std::memcpy(reference.data() + offset, data + at, length);
  const std::vector<uint8_t> before = reference;
  hueshift::colour::translate_attributes_scalar(map, reference.data() + offset, length);
  for (const hueshift::colour::TranslateVariant& variant :
       hueshift::colour::available_translate_variants()) {
    std::vector<uint8_t> tested = before;
    variant.kernel(map, tested.data() + offset, length);
    FUZZ_CHECK(tested == reference);
  }
  std::vector<uint8_t> tested = before;
  hueshift::colour::translate_attributes(map, tested.data() + offset, length);
  FUZZ_CHECK(tested == reference);
  return 0;
}
