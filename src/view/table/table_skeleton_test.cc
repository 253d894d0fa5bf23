#include "view/table/table_skeleton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/table/real_loader_test_util.h"
#include "work/page_buffer.h"

namespace hueshift::view {
namespace {

constexpr const char* kLoaded = "\nProcessing color map file: COLORS.TAB\n";

bool is_identity(const colour::AttributeMap& map) {
  for (unsigned a = 0; a < map.size(); ++a) {
    if (map[a] != a) return false;
  }
  return true;
}

TEST(TableSkeleton, OneIdentityEntryPerAttributeThatLoadsUnchanged) {
  ColourCensus census{};
  census[0x1F] = {904, 1, 1, 5, 20};
  census[0x07] = {1, 2, 1, 0, 0};
  census[0xCE] = {12, 1, 2, 3, 4};
  const Skeleton skeleton = table_skeleton(census, {"samples/MAIN.MEN", "b/HELP.HLP"});
  EXPECT_FALSE(skeleton.shortened);
  EXPECT_EQ(skeleton.text,
            "; Colour table for hueshift: OLDCOLOR=NEWCOLOR, both hexadecimal.\n"
            "; Made by hueview --table-skeleton: the 3 attributes in use in these files:\n"
            ";   samples/MAIN.MEN\n"
            ";   b/HELP.HLP\n"
            "; Each maps to itself: change the second number to recolour it. Attributes\n"
            "; not named keep their colour; a semicolon starts a comment.\n"
            "07=07   ; light grey on black: 1 cell\n"
            "1F=1F   ; white on blue, intense: 904 cells\n"
            "CE=CE   ; yellow on red, intense, blinking: 12 cells\n");

  const RealLoad load = load_with_hueshifts_loader(skeleton.text);
  EXPECT_EQ(load.code, 0);
  EXPECT_EQ(load.said, kLoaded);
  EXPECT_TRUE(is_identity(load.map));
  // And every entry is one the loader stored: changing the new values
  // changes exactly those attributes.
  std::string edited = skeleton.text;
  for (const char* entry : {"07=07", "1F=1F", "CE=CE"}) {
    edited.replace(edited.find(entry) + 3, 2, "70");
  }
  const RealLoad changed = load_with_hueshifts_loader(edited);
  EXPECT_EQ(changed.code, 0);
  EXPECT_EQ(changed.map[0x07], 0x70);
  EXPECT_EQ(changed.map[0x1F], 0x70);
  EXPECT_EQ(changed.map[0xCE], 0x70);
  EXPECT_EQ(changed.map[0x70], 0x70);
  EXPECT_EQ(changed.map[0x4E], 0x4E);
}

// A name's line break would end its comment and make the rest of the name
// table text; it becomes '?'.
TEST(TableSkeleton, FileNamesCannotBreakOutOfTheirComment) {
  ColourCensus census{};
  census[0x70] = {2, 1, 1, 0, 0};
  const Skeleton skeleton = table_skeleton(census, {"odd\n1F=4E\r.MEN"});
  EXPECT_NE(skeleton.text.find(";   odd?1F=4E?.MEN\n"), std::string::npos) << skeleton.text;
  const RealLoad load = load_with_hueshifts_loader(skeleton.text);
  EXPECT_EQ(load.code, 0);
  EXPECT_TRUE(is_identity(load.map));
}

// All 256 attributes with large counts, from many files with long names:
// the full form would pass the limit, so names and counts are left out,
// and the table still names every attribute with its colours and loads.
TEST(TableSkeleton, StaysWithinTheSizeLimit) {
  ColourCensus census{};
  for (auto& use : census) use = {1234567890, 1, 1, 0, 0};
  const std::vector<std::string> few = {"A.MEN"};
  const Skeleton full = table_skeleton(census, few);
  ASSERT_TRUE(full.shortened);
  std::vector<std::string> many(50, std::string(100, 'x'));
  const Skeleton shortened = table_skeleton(census, many);
  ASSERT_TRUE(shortened.shortened);
  EXPECT_LE(shortened.text.size(), work::kPageBufferSize);
  EXPECT_NE(shortened.text.find(
                "; Made by hueview --table-skeleton: the 256 attributes in use in 50 files.\n"),
            std::string::npos);
  EXPECT_NE(shortened.text.find("\nFD=FD   ; light magenta on light grey, intense, blinking\n"),
            std::string::npos);
  EXPECT_EQ(shortened.text.find("cells"), std::string::npos);
  const RealLoad load = load_with_hueshifts_loader(shortened.text);
  EXPECT_EQ(load.code, 0);
  EXPECT_EQ(load.said, kLoaded);
  EXPECT_TRUE(is_identity(load.map));

  // A census that fits keeps the full form, however close to the limit.
  ColourCensus most{};
  for (unsigned a = 0; a < 200; ++a) most[a] = {1, 1, 1, 0, 0};
  const Skeleton fits = table_skeleton(most, few);
  EXPECT_FALSE(fits.shortened);
  EXPECT_LE(fits.text.size(), work::kPageBufferSize);
}

}  // namespace
}  // namespace hueshift::view
