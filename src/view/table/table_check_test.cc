/*
 * Checks the second reading of a colour table in three ways: the exact warnings for tables that
 * load, the place and hint of the first bad entry, and agreement with the real loader on random
 * texts. The first two compare with written-out results. The third runs both readers on the same
 * text and compares their error codes, then either the maps or the entry number.
 */
#include "view/table/table_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "view/table/real_loader_test_util.h"
#include "work/convert_error.h"

namespace hueshift::view {
namespace {

// Gives each warning as "line: text", with "-" for the whole table, so that one comparison covers
// the line, the wording and the order.
std::vector<std::string> warning_lines(const TableReading& reading) {
  std::vector<std::string> lines;
  for (const TableWarning& w : reading.warnings) {
    lines.push_back((w.line == 0 ? std::string("-") : std::to_string(w.line)) + ": " + w.text);
  }
  return lines;
}

TEST(TableCheck, WarnsAboutWhatLoadsButLooksWrong) {
  struct Case {
    std::string text;
    std::vector<std::string> warnings;
  };
  // The last two cases stand on either side of the size warning: 10454 blanks alone give none, and
  // five more bytes, 10459, do.
  const Case cases[] = {
      {"; a sound table\n1F=70 2E=07\n4e = 0F ; bright\n", {}},
      {"1F=70,2E=07\r\n\r\n", {}},
      {"1G=70\n", {"1: \"1G=70\" is read as 01=70: \"G\" is not a hexadecimal digit"}},
      {"1Fh=70h\n", {"1: \"1Fh=70h\" is read as 1F=70: \"h\" is not a hexadecimal digit"}},
      {"x1F=70yz\n",
       {"1: \"x1F=70yz\" is read as 1F=70: \"x\", \"yz\" are not hexadecimal digits"}},
      {"1F=70\n2E=07\n1f=07\n",
       {"3: 1F is mapped again (first on line 1): the later entry, 1F=07, wins"}},
      {"1F=70 1F=70\n", {"1: 1F=70 is given again (first on line 1)"}},
      {"[sky]\n1F=70\n",
       {"1: not an entry and not a comment: hueshift passes over \"[sky]\" (a comment "
        "starts with ';')"}},
      {"1F=70 grün\n", {"1: \"grün\" is neither an entry nor a comment: hueshift passes over it"}},
      {"1F\n=\n70\n", {"1: an entry runs over lines 1-3: it is read as 1F=70"}},
      // A comment inside an entry spread over lines is still a comment.
      {"1F= ; new value below\n70\n", {"1: an entry runs over lines 1-2: it is read as 1F=70"}},
      {"1G=\n70\n",
       {"1: an entry runs over lines 1-2 and is read as 01=70: \"G\" is not a hexadecimal digit"}},
      // Warnings come in the order of the lines.
      {"1F=70 zz\n1F=07\nqq\n",
       {"1: \"zz\" is neither an entry nor a comment: hueshift passes over it",
        "2: 1F is mapped again (first on line 1): the later entry, 1F=07, wins",
        "3: not an entry and not a comment: hueshift passes over \"qq\" (a comment starts with "
        "';')"}},
      {std::string(kNearTableLimit, ' ') + "1F=70",
       {"-: 10459 bytes, near hueshift's limit of 11616 for a colour table"}},
      {std::string(kNearTableLimit, ' '), {}},
  };
  for (const Case& c : cases) {
    const TableReading reading = read_color_table_text(c.text);
    // Warnings are made only for a table without an error, so an error here would also leave the
    // list empty.
    EXPECT_EQ(reading.error, 0) << c.text;
    EXPECT_EQ(warning_lines(reading), c.warnings) << c.text;
  }
}

// A bad entry is located by the line on which it begins: the loader counts
// entries, not lines.
TEST(TableCheck, FindsTheLineOfTheBadEntry) {
  struct Case {
    std::string text;
    uint16_t error;
    int entry;
    int line;
    std::string hint;
  };
  // In "zz=07" both letters are skipped and the '=' comes before any digit, a bad OLDCOLOR; "100"
  // passes FF at its third digit. "30=" lacks its second number and is reported on the line of the
  // 30.
  const Case cases[] = {
      {"1F=70 2E=07 30=\n", work::kBadNewColor, 3, 1, ""},
      {"; colours\n\n1F=70\n2E=07 4E\n", work::kNeedsEqualSign, 3, 4, ""},
      {"1F=70\nzz=07\n", work::kBadOldColor, 2, 2, ""},
      {"1F=70\n100=07\n", work::kBadOldColor, 2, 2, ""},
      {"0x1F=0x70\n", work::kNeedsEqualSign, 1, 1,
       "write the numbers without \"0x\": 1F=70, not 0x1F=0x70"},
  };
  for (const Case& c : cases) {
    const TableReading reading = read_color_table_text(c.text);
    EXPECT_EQ(reading.error, c.error) << c.text;
    EXPECT_EQ(reading.error_entry, c.entry) << c.text;
    EXPECT_EQ(reading.error_line, c.line) << c.text;
    EXPECT_EQ(reading.error_hint, c.hint) << c.text;
    EXPECT_TRUE(reading.warnings.empty());
  }
}

// The second reading and hueshift's loader agree on every text: the same
// map, the same error, the same entry number.
TEST(TableCheck, AgreesWithTheLoader) {
  // '=', ';', line ends and blanks are repeated to make them more likely, so that short texts
  // often hold whole entries, comments and broken entries; G, x and z are letters that are not
  // digits.
  const std::string alphabet = "0123456789ABCDEFabcdef===;;\n\n\r   \tGxz,";
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(20261222);
  for (int round = 0; round < 3000; ++round) {
    // From 1 to 40 bytes: the reading asks for at least one.
    const std::size_t length = 1 + random() % 40;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    const TableReading reading = read_color_table_text(text);
    const RealLoad load = load_with_hueshifts_loader(text);
    ASSERT_EQ(reading.error, load.code) << text;
    if (load.code == 0) {
      ASSERT_EQ(reading.map, load.map) << text;
    } else {
      // The loader gives the entry number only in what it prints. The colon matters: without it
      // "entry 1" would also be found in "entry 12".
      const std::string number = "entry " + std::to_string(reading.error_entry) + ": ";
      ASSERT_NE(load.said.find(number), std::string::npos) << text << "\n" << load.said;
    }
  }
}

}  // namespace
}  // namespace hueshift::view
