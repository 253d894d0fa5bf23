#include "view/page/cp437.h"

#include <gtest/gtest.h>

#include <string>

#ifdef HUESHIFT_TEST_WITH_CACA
#include <caca.h>
#endif

namespace hueshift::view {
namespace {

TEST(Cp437, GlyphsOfTheControlRangeTextAndGraphics) {
  struct Case {
    uint8_t c;
    uint32_t glyph;
  };
  const Case cases[] = {
      {0x00, 0x0020}, {0x01, 0x263A}, {0x07, 0x2022}, {0x0D, 0x266A},
      {0x1F, 0x25BC}, {0x20, 0x0020}, {0x41, 0x0041}, {0x7E, 0x007E},
      {0x7F, 0x2302}, {0x80, 0x00C7}, {0xB0, 0x2591}, {0xC9, 0x2554},
      {0xCD, 0x2550}, {0xDB, 0x2588}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437_glyph(c.c), c.glyph) << int{c.c};
}

TEST(Cp437, EveryByteHasAPrintableGlyph) {
  for (int c = 0; c < 256; ++c) {
    const uint32_t g = cp437_glyph(static_cast<uint8_t>(c));
    EXPECT_TRUE(g >= 0x20 && g != 0x7F) << c;
  }
}

#ifdef HUESHIFT_TEST_WITH_CACA
// The table is libcaca's, but for 0x00 and 0x7F, which libcaca leaves as the
// ASCII control codes and the PC draws as a blank and a house.
TEST(Cp437, TheGlyphsLibcacaKnows) {
  for (int c = 0x01; c < 256; ++c) {
    if (c == 0x7F) continue;
    EXPECT_EQ(cp437_glyph(static_cast<uint8_t>(c)), caca_cp437_to_utf32(static_cast<uint8_t>(c)))
        << c;
  }
}
#endif

TEST(Cp437, Utf8Encoding) {
  std::string text;
  append_utf8(text, 0x41);
  append_utf8(text, 0xA0);
  append_utf8(text, 0x2554);
  append_utf8(text, 0x1F600);
  EXPECT_EQ(text, "A\xC2\xA0\xE2\x95\x94\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace hueshift::view
