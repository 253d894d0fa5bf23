/*
 * Pins down how a saved table is built from an opened one. The fixed cases compare exact text or
 * error messages, and a seeded random run compares the map that the saved text loads as. A design
 * is a map of 256 attributes, so the fixed cases start from the identity and change a few values,
 * while the random run starts from what the opened text loads as.
 */
#include "view/design/designed_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "view/table/real_loader_test_util.h"
#include "view/table/table_check.h"

namespace hueshift::view {
namespace {

colour::AttributeMap identity() {
  colour::AttributeMap map{};
  colour::reset_attribute_map(map);
  return map;
}

TEST(DesignedTable, KeepsTheOpenedTextAndRewritesChangedEntriesInPlace) {
  const std::string opened =
      "; our screens\n"
      "1F=70 ; the fields\n"
      "4e=0E\n"
      "70=1F";  // no line end
  colour::AttributeMap map = identity();
  map[0x1F] = 0x4F;  // changed
  // Needed although nothing changes here: entries are compared with the map, and the identity's 4E
  // would turn this one into 4e=4E.
  map[0x4E] = 0x0E;  // as it was
  // An entry mapped back to itself is rewritten as 70=70, not removed, because only its digits are
  // replaced.
  map[0x70] = 0x70;  // back to itself
  // 07 has no entry, so it gets a line at the end, after the line end that the opened text lacks.
  map[0x07] = 0x17;  // new
  std::string text;
  std::string error;
  ASSERT_TRUE(designed_table(opened, map, text, error)) << error;
  EXPECT_EQ(text,
            "; our screens\n"
            "1F=4F ; the fields\n"
            "4e=0E\n"
            "70=70\n"
            "; Added by hueview --design:\n"
            "07=17   ; light grey on black -> light grey on blue\n");
  EXPECT_EQ(read_color_table_text(text).map, map);
}

// An entry written over several lines keeps its lines and comments; only
// its new value changes, in whatever form the old one was written.
TEST(DesignedTable, AnEntryOverSeveralLinesKeepsItsComments) {
  // The three digits 070 give way to the two of 4F; the blanks before the comment stay.
  const std::string opened =
      "1f   ; the frame\n"
      "=    ; becomes\n"
      "070  ; reverse\n"
      "4E=0E\n";
  colour::AttributeMap map = identity();
  map[0x1F] = 0x4F;
  map[0x4E] = 0x0E;
  std::string text;
  std::string error;
  ASSERT_TRUE(designed_table(opened, map, text, error)) << error;
  EXPECT_EQ(text,
            "1f   ; the frame\n"
            "=    ; becomes\n"
            "4F  ; reverse\n"
            "4E=0E\n");
  EXPECT_EQ(read_color_table_text(text).map, map);
}

TEST(DesignedTable, ANewTableNamesEachEntrysColours) {
  colour::AttributeMap map = identity();
  map[0x1F] = 0x4E;
  std::string text;
  std::string error;
  ASSERT_TRUE(designed_table("", map, text, error)) << error;
  EXPECT_EQ(text,
            "; Colour table for hueshift: OLDCOLOR=NEWCOLOR, both hexadecimal.\n"
            "1F=4E   ; white on blue, intense -> yellow on red, intense\n");
}

TEST(DesignedTable, EveryRepetitionOfAnEntryTakesTheNewValue) {
  colour::AttributeMap map = identity();
  // Neither 70 nor 07 equals 20, so both entries are rewritten.
  map[0x1F] = 0x20;
  std::string text;
  std::string error;
  ASSERT_TRUE(designed_table("1F=70\n1F=07\n", map, text, error)) << error;
  EXPECT_EQ(text, "1F=20\n1F=20\n");
}

TEST(DesignedTable, RefusesATableHueshiftWouldNotTake) {
  std::string text;
  std::string error;
  // Comments that fill the loader's buffer leave no room for an entry.
  const std::string full = "; " + std::string(11610, 'x') + "\n";
  colour::AttributeMap map = identity();
  map[0x1F] = 0x4E;
  EXPECT_FALSE(designed_table(full, map, text, error));
  EXPECT_EQ(error, "the table would be 11701 bytes, more than hueshift's limit of 11616");
  EXPECT_FALSE(designed_table("1F=170\n", map, text, error));
  EXPECT_EQ(error, "the table opened does not load");
}

// Whatever table was opened (entries spread over lines, repeated, in
// lower case, with leading zeros, next to letters and comments) and
// whatever the design, hueshift's own loader reads the saved table as the
// design.
TEST(DesignedTable, HueshiftsLoaderReadsTheDesign) {
  const char* const separators[] = {"", " ", "\n", "\r\n", "\t", "G", ",", "; note\n"};
  // The fixed seed lets a failing round come back when the same build runs again.
  std::mt19937 random(20261224);
  const auto separator = [&] { return std::string(separators[random() % 8]); };
  // Writes 1F as "1F" or as "01f".
  const auto number = [&](unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, random() % 2 == 0 ? "%02X" : "%03x", v);
    return std::string(text);
  };
  for (int round = 0; round < 2000; ++round) {
    std::string opened;
    for (int entry = random() % 6; entry > 0; --entry) {
      // Old values end in 0, 1 or 2, which leaves 48 of them, so repetitions are common and the
      // changes below often hit an entry. The closing blank or line end keeps a new value's digits
      // apart from the next entry's when the separator is empty.
      opened += separator() + number(random() % 16 * 16 + random() % 3) + separator() + "=" +
                separator() + number(random() % 256) + (random() % 2 == 0 ? " " : "\n");
    }
    opened += random() % 2 == 0 ? "; the end" : "";
    colour::AttributeMap map = identity();
    // With no entries and no closing comment the text is empty, and the round tests a table made
    // from nothing.
    if (!opened.empty()) {
      const RealLoad load = load_with_hueshifts_loader(opened);
      ASSERT_EQ(load.code, 0) << opened;
      map = load.map;
    }
    for (int change = random() % 4; change > 0; --change) {
      map[random() % 16 * 16 + random() % 3] = static_cast<uint8_t>(random() % 256);
    }
    std::string text;
    std::string error;
    ASSERT_TRUE(designed_table(opened, map, text, error)) << opened << "\n" << error;
    const RealLoad load = load_with_hueshifts_loader(text);
    ASSERT_EQ(load.code, 0) << text;
    ASSERT_EQ(load.map, map) << opened << "\n---\n" << text;
  }
}

}  // namespace
}  // namespace hueshift::view
