#include "colour/translate_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "colour/attribute_map.h"

namespace hueshift::colour {
namespace {

// Maps of every shape that might trip a table look-up: the identity, the
// built-in map, constant maps, a reversal, maps that differ only in bit 7 or
// in the top nibble, permutations and arbitrary random maps; 256 in all.
std::vector<AttributeMap> test_maps() {
  std::vector<AttributeMap> maps;
  AttributeMap map{};
  reset_attribute_map(map);
  maps.push_back(map);
  maps.push_back(default_attribute_map());
  map.fill(0x00);
  maps.push_back(map);
  map.fill(0xFF);
  maps.push_back(map);
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(255 - i);
  maps.push_back(map);
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i ^ 0x80);
  maps.push_back(map);
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i >> 4);
  maps.push_back(map);
  std::mt19937 random(20261222);
  while (maps.size() < 256) {
    if (maps.size() % 2 == 0) {
      reset_attribute_map(map);
      std::shuffle(map.begin(), map.end(), random);
    } else {
      for (uint8_t& entry : map) entry = static_cast<uint8_t>(random());
    }
    maps.push_back(map);
  }
  return maps;
}

// Runs `variant` and the scalar loop over the same random page of `length`
// bytes placed `offset` bytes into a buffer with guard bytes on both sides,
// and compares the whole buffers.
void expect_same_as_scalar(const TranslateVariant& variant, const AttributeMap& map,
                           std::size_t length, std::size_t offset, std::mt19937& random,
                           const std::string& where) {
  constexpr std::size_t kGuard = 80;
  std::vector<uint8_t> reference(offset + length + kGuard);
  for (uint8_t& byte : reference) byte = static_cast<uint8_t>(random());
  std::vector<uint8_t> tested = reference;
  translate_attributes_scalar(map, reference.data() + offset, length);
  variant.kernel(map, tested.data() + offset, length);
  ASSERT_EQ(tested, reference) << variant.name << ", " << where << ", length " << length
                               << ", offset " << offset;
}

TEST(TranslateVariants, TheScalarLoopComesFirstAndTheChosenOneLast) {
  const auto variants = available_translate_variants();
  ASSERT_FALSE(variants.empty());
  EXPECT_STREQ(variants.front().name, "scalar");
  EXPECT_EQ(&chosen_translate_variant(), &variants.back());
}

TEST(TranslateVariants, EveryVariantGivesTheScalarLoopsBytes) {
  const std::vector<AttributeMap> maps = test_maps();
  std::mt19937 random(7);
  for (const TranslateVariant& variant : available_translate_variants()) {
    for (std::size_t m = 0; m < maps.size(); ++m) {
      const std::string where = "map " + std::to_string(m);
      // Every length up to a little over two AVX2 blocks, odd and even, at
      // an offset that moves through the alignments.
      for (std::size_t length = 0; length <= 140; ++length) {
        expect_same_as_scalar(variant, maps[m], length, (m + length) % 64, random, where);
      }
      // Pages of real sizes, and one either side of them.
      for (std::size_t length : {3999u, 4000u, 4001u, 11615u, 11616u}) {
        expect_same_as_scalar(variant, maps[m], length, m % 33, random, where);
      }
    }
  }
}

TEST(TranslateVariants, EveryAttributeValueThroughEveryTablePosition) {
  // Each of the 256 values at every attribute position of a 64-byte block
  // and of the short tail after it.
  const std::vector<AttributeMap> maps = test_maps();
  for (const TranslateVariant& variant : available_translate_variants()) {
    for (std::size_t m = 0; m < 8; ++m) {
      std::vector<uint8_t> page(100);
      for (unsigned shift = 0; shift < 256; ++shift) {
        for (std::size_t i = 0; i < page.size(); ++i) {
          page[i] = static_cast<uint8_t>(i % 2 == 0 ? 0x41 : (i / 2 + shift) % 256);
        }
        std::vector<uint8_t> expected = page;
        translate_attributes_scalar(maps[m], expected.data(), expected.size());
        variant.kernel(maps[m], page.data(), page.size());
        ASSERT_EQ(page, expected) << variant.name << ", map " << m << ", shift " << shift;
      }
    }
  }
}

}  // namespace
}  // namespace hueshift::colour
