/*
 * Checks the attribute map from its built-in contents to its printed form. The mapping is compared
 * value by value and by totals, the reset against the identity, and translation on short pages
 * with hand-written results and on one long page. Translation runs through whichever kernel the
 * processor selects, so these tests exercise one variant per machine. The printing tests share one
 * literal of the identity table.
 */
#include "colour/attribute_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/output.h"

namespace hueshift::colour {
namespace {

// The three exceptions match the whole byte. 0xCB differs from 0x4B only in bit 7 and 0xF0 from
// 0x70 likewise, yet both follow the bit 3 rule and give 0x0F and 0x07.
TEST(DefaultAttributeMap, KeepsOnlyTheIntensityBitWithThreeExceptions) {
  struct Case {
    uint8_t old_attribute;
    uint8_t new_attribute;
  };
  const Case cases[] = {
      {0x00, 0x00}, {0x07, 0x07}, {0x08, 0x0F}, {0x1E, 0x0F}, {0x17, 0x07},
      {0x71, 0x07}, {0x4A, 0x0F}, {0x4B, 0x70}, {0x70, 0x70}, {0x7F, 0x70},
      {0x78, 0x0F}, {0xF0, 0x07}, {0xFF, 0x0F}, {0x01, 0x07}, {0xCB, 0x0F},
  };
  const AttributeMap map = default_attribute_map();
  for (const Case& c : cases) {
    EXPECT_EQ(map[c.old_attribute], c.new_attribute) << "old attribute " << int{c.old_attribute};
  }
}

// Bit 3 is set in 128 of the 256 indices; taking out 0x4B and 0x7F leaves 126 intense entries. It
// is clear in the other 128; taking out 0x00 and 0x70 leaves 126 normal ones.
TEST(DefaultAttributeMap, SpreadsTheEntriesOverFourValues) {
  const AttributeMap map = default_attribute_map();
  int normal = 0, intense = 0, reverse = 0, black = 0;
  for (uint8_t value : map) {
    normal += value == 0x07;
    intense += value == 0x0F;
    reverse += value == 0x70;
    black += value == 0x00;
  }
  EXPECT_EQ(normal, 126);
  EXPECT_EQ(intense, 126);
  EXPECT_EQ(reverse, 3);
  EXPECT_EQ(black, 1);
}

// Starts from the monochrome mapping, so entries such as 0x1E, which holds 0x0F there, must really
// be overwritten.
TEST(ResetAttributeMap, MakesEveryEntryItsOwnIndex) {
  AttributeMap map = default_attribute_map();
  reset_attribute_map(map);
  for (std::size_t i = 0; i < map.size(); ++i) EXPECT_EQ(map[i], i);
}

TEST(TranslateAttributes, ChangesOnlyAttributeBytesBelowTheLength) {
  AttributeMap map{};
  reset_attribute_map(map);
  map[0x1F] = 0x70;
  map[0x70] = 0x07;  // a mapped value is not mapped again
  map[0x41] = 0x99;  // character bytes never go through the map
  const std::vector<uint8_t> page = {0x41, 0x1F, 0x41, 0x70, 0x41, 0x1F, 0x41, 0x1F};
  struct Case {
    std::size_t length;
    std::vector<uint8_t> expected;
  };
  // Length 1 covers only the character at offset 0, so nothing changes. Length 5 reaches the
  // attributes at offsets 1 and 3 but not the one at 5, which shows that an odd length ends on a
  // character.
  const Case cases[] = {
      {0, {0x41, 0x1F, 0x41, 0x70, 0x41, 0x1F, 0x41, 0x1F}},
      {1, {0x41, 0x1F, 0x41, 0x70, 0x41, 0x1F, 0x41, 0x1F}},
      {2, {0x41, 0x70, 0x41, 0x70, 0x41, 0x1F, 0x41, 0x1F}},
      {5, {0x41, 0x70, 0x41, 0x07, 0x41, 0x1F, 0x41, 0x1F}},
      {8, {0x41, 0x70, 0x41, 0x07, 0x41, 0x70, 0x41, 0x70}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> cells = page;
    translate_attributes(map, cells.data(), c.length);
    EXPECT_EQ(cells, c.expected) << "length " << c.length;
  }
}

TEST(TranslateAttributes, UsesTheDefaultMapOnAFullPage) {
  // Every attribute value in turn, each after a character byte that must
  // stay as it is.
  std::vector<uint8_t> cells(11616);
  // Offset 2n+1 holds n modulo 256. The page has 5808 cells, so every attribute value occurs at
  // least 22 times, and its size is no multiple of 64, so kernels with 64-byte blocks must also
  // handle a partial one.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    cells[i] = static_cast<uint8_t>(i % 2 == 0 ? 'x' : (i / 2) % 256);
  }
  const AttributeMap map = default_attribute_map();
  translate_attributes(map, cells.data(), cells.size());
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    ASSERT_EQ(cells[i], 'x') << "offset " << i;
    ASSERT_EQ(cells[i + 1], map[(i / 2) % 256]) << "offset " << i + 1;
  }
}

// The raw string begins and ends with a line break, matching the newline printed before the
// heading and the one after the last row.
constexpr const char* kIdentityTable = R"(
New attribute table:
  00=00  01=01  02=02  03=03  04=04  05=05  06=06  07=07
  08=08  09=09  0a=0a  0b=0b  0c=0c  0d=0d  0e=0e  0f=0f
  10=10  11=11  12=12  13=13  14=14  15=15  16=16  17=17
  18=18  19=19  1a=1a  1b=1b  1c=1c  1d=1d  1e=1e  1f=1f
  20=20  21=21  22=22  23=23  24=24  25=25  26=26  27=27
  28=28  29=29  2a=2a  2b=2b  2c=2c  2d=2d  2e=2e  2f=2f
  30=30  31=31  32=32  33=33  34=34  35=35  36=36  37=37
  38=38  39=39  3a=3a  3b=3b  3c=3c  3d=3d  3e=3e  3f=3f
  40=40  41=41  42=42  43=43  44=44  45=45  46=46  47=47
  48=48  49=49  4a=4a  4b=4b  4c=4c  4d=4d  4e=4e  4f=4f
  50=50  51=51  52=52  53=53  54=54  55=55  56=56  57=57
  58=58  59=59  5a=5a  5b=5b  5c=5c  5d=5d  5e=5e  5f=5f
  60=60  61=61  62=62  63=63  64=64  65=65  66=66  67=67
  68=68  69=69  6a=6a  6b=6b  6c=6c  6d=6d  6e=6e  6f=6f
  70=70  71=71  72=72  73=73  74=74  75=75  76=76  77=77
  78=78  79=79  7a=7a  7b=7b  7c=7c  7d=7d  7e=7e  7f=7f
  80=80  81=81  82=82  83=83  84=84  85=85  86=86  87=87
  88=88  89=89  8a=8a  8b=8b  8c=8c  8d=8d  8e=8e  8f=8f
  90=90  91=91  92=92  93=93  94=94  95=95  96=96  97=97
  98=98  99=99  9a=9a  9b=9b  9c=9c  9d=9d  9e=9e  9f=9f
  a0=a0  a1=a1  a2=a2  a3=a3  a4=a4  a5=a5  a6=a6  a7=a7
  a8=a8  a9=a9  aa=aa  ab=ab  ac=ac  ad=ad  ae=ae  af=af
  b0=b0  b1=b1  b2=b2  b3=b3  b4=b4  b5=b5  b6=b6  b7=b7
  b8=b8  b9=b9  ba=ba  bb=bb  bc=bc  bd=bd  be=be  bf=bf
  c0=c0  c1=c1  c2=c2  c3=c3  c4=c4  c5=c5  c6=c6  c7=c7
  c8=c8  c9=c9  ca=ca  cb=cb  cc=cc  cd=cd  ce=ce  cf=cf
  d0=d0  d1=d1  d2=d2  d3=d3  d4=d4  d5=d5  d6=d6  d7=d7
  d8=d8  d9=d9  da=da  db=db  dc=dc  dd=dd  de=de  df=df
  e0=e0  e1=e1  e2=e2  e3=e3  e4=e4  e5=e5  e6=e6  e7=e7
  e8=e8  e9=e9  ea=ea  eb=eb  ec=ec  ed=ed  ee=ee  ef=ef
  f0=f0  f1=f1  f2=f2  f3=f3  f4=f4  f5=f5  f6=f6  f7=f7
  f8=f8  f9=f9  fa=fa  fb=fb  fc=fc  fd=fd  fe=fe  ff=ff
)";

TEST(PrintAttributeMap, PrintsTheIdentityInThirtyTwoLinesOfEight) {
  AttributeMap map{};
  reset_attribute_map(map);
  dos::StringOutput out;
  print_attribute_map(map, out);
  EXPECT_EQ(out.text(), kIdentityTable);
}

TEST(PrintAttributeMap, ShowsAChangedEntryInPlace) {
  AttributeMap map{};
  reset_attribute_map(map);
  map[0x1F] = 0x70;
  std::string expected = kIdentityTable;
  // The search text includes the two leading spaces and is seven characters long, as is its
  // replacement, so the rest of the table keeps its place.
  const std::size_t at = expected.find("  1f=1f");
  ASSERT_NE(at, std::string::npos);
  expected.replace(at, 7, "  1f=70");
  dos::StringOutput out;
  print_attribute_map(map, out);
  EXPECT_EQ(out.text(), expected);
}

}  // namespace
}  // namespace hueshift::colour
