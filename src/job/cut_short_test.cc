/*
 * Checks that CutShortCheck accepts a file's bytes only where the job's maps, applied in order and
 * each perhaps skipped, lead from the original byte to the present one. The maps go in as the hex
 * text that map_bytes_hex makes, and the second test covers reading that text back.
 */
#include "job/cut_short.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "job/journal.h"

namespace hueshift::job {
namespace {

using Bytes = std::vector<uint8_t>;

// The identity map with `from` mapped to `to`, as map_bytes holds it.
std::string map_of(std::initializer_list<std::pair<uint8_t, uint8_t>> changes) {
  std::array<uint8_t, 256> map{};
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i);
  for (const auto& [from, to] : changes) map[from] = to;
  return map_bytes_hex(map.data());
}

TEST(CutShortCheck, AllowsOnlyWhatTheConversionsCouldHaveLeft) {
  const std::string swap = map_of({{0x1F, 0x70}, {0x70, 0x1F}});
  const std::string grey = map_of({{0x1F, 0x07}});
  const Bytes original = {0x1F, 0x70, 0x41, 0x07};
  struct Case {
    const char* name;
    std::vector<std::string> maps;
    Bytes now;
    bool allowed;
  };
  // After swap then grey, 0x1F can stand as 0x1F, 0x70 or 0x07, and so can 0x70; 0x41 and 0x07 map
  // to themselves in both, so another value there is refused.
  const Case cases[] = {
      {"the original", {swap}, original, true},
      {"converted whole", {swap}, {0x70, 0x1F, 0x41, 0x07}, true},
      {"converted in part", {swap}, {0x70, 0x70, 0x41, 0x07}, true},
      {"a text byte edited", {swap}, {0x70, 0x1F, 0x42, 0x07}, false},
      {"a byte the map leaves alone changed", {swap}, {0x1F, 0x70, 0x41, 0x1F}, false},
      {"two conversions, the second cut short", {swap, grey}, {0x70, 0x07, 0x41, 0x07}, true},
      {"a value only the second map makes of the first's",
       {swap, grey},
       {0x07, 0x70, 0x41, 0x07},
       true},
      {"a value no conversion makes", {swap, grey}, {0x07, 0x07, 0x07, 0x70}, false},
      {"an older journal's begin without its map: only the original", {""}, original, true},
      {"an older journal's begin without its map", {""}, {0x70, 0x1F, 0x41, 0x07}, false},
  };
  for (const Case& c : cases) {
    const CutShortCheck check(c.maps);
    // allows() takes one size for both buffers, so a shorter `now` would be read past its end.
    ASSERT_EQ(c.now.size(), original.size()) << c.name;
    EXPECT_EQ(check.allows(original.data(), c.now.data(), original.size()), c.allowed) << c.name;
  }
  EXPECT_FALSE(CutShortCheck({""}).known());
  EXPECT_TRUE(CutShortCheck({swap}).known());
}

TEST(CutShortCheck, MapBytesReadBackAndRefuseOtherTexts) {
  std::array<uint8_t, 256> map{};
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(255 - i);
  const std::string hex = map_bytes_hex(map.data());
  // Bytes 0, 1 and 2 map to 255, 254 and 253: two lowercase digits each, in index order.
  EXPECT_EQ(hex.substr(0, 6), "fffefd");
  std::array<uint8_t, 256> back{};
  ASSERT_TRUE(map_from_hex(hex, back));
  EXPECT_EQ(back, map);
  // One entry short, then the full length with two characters that are no hex digits.
  EXPECT_FALSE(map_from_hex(hex.substr(2), back));
  EXPECT_FALSE(map_from_hex("zz" + hex.substr(2), back));
}

}  // namespace
}  // namespace hueshift::job
