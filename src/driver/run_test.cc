/*
 * Runs the whole driver against an in-memory DOS and compares the exit status, the printed text
 * and the file bytes with exact expectations. The fixture supplies the program name, sends the
 * calls through FaultDos, which counts them, and checks that no handle stays open. One small menu
 * serves as input, and a copy with mapped attributes as the expected result. The statuses expected
 * are 0 for success, 1 for the usage, 2 for errors and 128 plus the stop number for an interrupt.
 */
#include "driver/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/output.h"
#include "dos/testing/fault_dos.h"
#include "dos/testing/memory_dos.h"
#include "driver/usage.h"
#include "testkit/expected_text.h"
#include "testkit/fixture_menus.h"

namespace hueshift::driver {
namespace {

using dos::MemoryDos;
using testkit::kBanner;
using testkit::kSpecHelp;

std::string usage_text() {
  std::string text;
  for (const char* line : kUsageLines) text += std::string(line) + "\n";
  return text;
}

// One record: a 1 x 2 rectangle (4-byte pages) with two pages.
std::vector<uint8_t> two_page_menu() { return testkit::small_menu(); }

// The same bytes with the page attributes mapped by the monochrome map.
std::vector<uint8_t> two_page_menu_mono() {
  std::vector<uint8_t> bytes = two_page_menu();
  // The first page starts behind 16 bytes and one three-byte field, at offset 19. Each page is two
  // pairs of character and attribute, so the attributes lie at 20 and 22, then at 24 and 26.
  std::size_t page = 16 + 3;
  bytes[page + 1] = 0x0F;  // 1F
  bytes[page + 3] = 0x70;  // 4B
  bytes[page + 5] = 0x70;  // 70
  bytes[page + 7] = 0x0F;  // 08
  return bytes;
}

class RunTest : public ::testing::Test {
 protected:
  // Takes only the user's arguments and puts the program name in front as argv[0]. The handle
  // check here covers failing runs as well as good ones.
  int run_with(std::vector<const char*> args) {
    args.insert(args.begin(), "hueshift");
    int status = run(static_cast<int>(args.size()), args.data(), faults, out);
    EXPECT_EQ(dos.open_handles(), 0) << "the work file must be closed on every way out";
    return status;
  }
  std::vector<uint8_t> text_file(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
  }

  // Must stay declared before faults, which is constructed on it.
  MemoryDos dos;
  dos::FaultDos faults{dos};
  dos::StringOutput out;
};

// A run without a file argument gets the usage, even when a colour table is named. A lone hyphen
// gets it although a file follows.
TEST_F(RunTest, UsageCases) {
  struct Case {
    std::vector<const char*> args;
  };
  const Case cases[] = {
      {{}},
      {{"//"}},
      {{"-"}},
      {{"-", "MAIN.MEN"}},
      {{"//", "-", "MAIN.MEN"}},
      {{"-COLORS.TAB"}},
      {{"//", "-COLORS.TAB"}},
  };
  dos.add_file("C:\\COLORS.TAB", text_file("1F=70\n"));
  dos.add_file("C:\\MAIN.MEN", two_page_menu());
  for (const Case& c : cases) {
    out.clear();
    // The fixture is shared by all cases, so text and call counts of the previous one have to go
    // first.
    faults.clear_calls();
    EXPECT_EQ(run_with(c.args), 1);
    EXPECT_EQ(out.text(), kBanner + usage_text());
    EXPECT_EQ(faults.call_count(dos::FaultDos::Op::kOpen), 0)
        << "nothing is opened before the usage";
  }
  EXPECT_EQ(*dos.file("C:\\MAIN.MEN"), two_page_menu());
}

// The lower-case argument is found and reported as the full upper-case path.
TEST_F(RunTest, ConvertsWithTheBuiltInMap) {
  dos.add_file("C:\\MAIN.MEN", two_page_menu());
  EXPECT_EQ(run_with({"main.men"}), 0);
  EXPECT_EQ(out.text(), kBanner + "\nFile: C:\\MAIN.MEN\n");
  EXPECT_EQ(*dos.file("C:\\MAIN.MEN"), two_page_menu_mono());
}

// The leading switch adds the map, the record's layout and a line for each page to the output.
// Text behind the semicolon in the table is passed over.
TEST_F(RunTest, VerboseWithAColourTable) {
  dos.add_file("C:\\MAIN.MEN", two_page_menu());
  dos.add_file("C:\\COLORS.TAB", text_file("1F=70 ; reverse\n70=1F\n"));
  EXPECT_EQ(run_with({"//", "-colors.tab", "MAIN.MEN"}), 0);

  std::string map = "\nNew attribute table:\n";
  for (int j = 0; j < 256; ++j) {
    // A newline goes between groups of eight, so before entries 8, 16 and so on, but not before
    // entry 0. The one after the loop ends the last row.
    if (j != 0 && j % 8 == 0) map += "\n";
    char entry[16];
    // Identity except for the two table entries. They swap: 1F becomes 70 and is not mapped on to
    // 1F again.
    int value = j == 0x1F ? 0x70 : j == 0x70 ? 0x1F : j;
    std::snprintf(entry, sizeof entry, "  %02x=%02x", j, value);
    map += entry;
  }
  map += "\n";
  EXPECT_EQ(out.text(), kBanner + "\nProcessing color map file: colors.tab\n" + map +
                            "\nFile: C:\\MAIN.MEN\n"
                            "=================================================\n"
                            "Function search  ID=0102\n"
                            "Upper   row  number=03     Lower   row  number=03\n"
                            "Left  column number=04     Right column number=05\n"
                            "Number  of   pages =02\n"
                            "Number  of   fields=01\n"
                            "Field  0 (row,from_col,till_col)=03,04,05\n"
                            "Menu  1: Page  1: converted ok\n"
                            "Menu  1: Page  2: converted ok\n");
  std::vector<uint8_t> expected = two_page_menu();
  // Only two attributes change. 4B and 08 are not in the table and keep their values, which shows
  // that the built-in map is not mixed in.
  expected[16 + 3 + 1] = 0x70;  // 1F
  expected[16 + 3 + 5] = 0x1F;  // 70
  EXPECT_EQ(*dos.file("C:\\MAIN.MEN"), expected);
}

// Only one hyphen is taken off, so the rest names the file -X.MEN and no colour table is read.
TEST_F(RunTest, DoubleHyphenNamesAFileAndKeepsTheBuiltInMap) {
  dos.add_file("C:\\-X.MEN", two_page_menu());
  EXPECT_EQ(run_with({"--X.MEN"}), 0);
  EXPECT_EQ(out.text(), kBanner + "\nFile: C:\\-X.MEN\n");
  EXPECT_EQ(*dos.file("C:\\-X.MEN"), two_page_menu_mono());
}

TEST_F(RunTest, VerboseSwitchOnlyFirst) {
  // After the colour table "//" is a file argument, and not a good one.
  dos.add_file("C:\\COLORS.TAB", text_file("1F=70\n"));
  dos.add_file("C:\\MAIN.MEN", two_page_menu());
  // The table is read first, then the bad argument ends the run before MAIN.MEN is reached.
  EXPECT_EQ(run_with({"-COLORS.TAB", "//", "MAIN.MEN"}), 2);
  EXPECT_EQ(out.text(), kBanner + "\nProcessing color map file: COLORS.TAB\n" +
                            "\n//: bad file specification\n" + kSpecHelp);
  EXPECT_EQ(*dos.file("C:\\MAIN.MEN"), two_page_menu());
}

// A wildcard without a match is no error as long as another argument selects a file.
TEST_F(RunTest, AnArgumentThatSelectsNothingIsPassedOver) {
  dos.add_file("C:\\MAIN.MEN", two_page_menu());
  EXPECT_EQ(run_with({"*.HLP", "MAIN.MEN"}), 0);
  EXPECT_EQ(out.text(), kBanner + "\nFile: C:\\MAIN.MEN\n");
}

TEST_F(RunTest, NothingSelectedIsFileNotFound) {
  dos.add_directory("C:\\MENUS");
  dos.add_file("C:\\MAIN.MEN", two_page_menu());
  // Neither pattern matches, and the single message names the directory of the last one.
  EXPECT_EQ(run_with({"*.HLP", "menus\\*.hlp"}), 2);
  EXPECT_EQ(out.text(), kBanner + "\nC:\\MENUS\\: file not found\n");
}

// A name without wildcards that does not exist is refused as a specification, unlike a pattern
// that matches nothing.
TEST_F(RunTest, MissingLiteralNameIsABadSpecification) {
  EXPECT_EQ(run_with({"x.men"}), 2);
  EXPECT_EQ(out.text(), kBanner + "\nx.men: bad file specification\n" + kSpecHelp);
}

TEST_F(RunTest, BadSpecificationAfterGoodOnes) {
  dos.add_file("C:\\MAIN.MEN", two_page_menu());
  dos.add_file("C:\\HELP.HLP", two_page_menu());
  // Arguments are handled one at a time, in order: the first file is already converted when the
  // second argument is refused, and it stays converted.
  EXPECT_EQ(run_with({"MAIN.MEN", "X.MEN/Q", "HELP.HLP"}), 2);
  EXPECT_EQ(out.text(),
            kBanner + "\nFile: C:\\MAIN.MEN\n" + "\nX.MEN/Q: bad file specification\n" + kSpecHelp);
  EXPECT_EQ(*dos.file("C:\\MAIN.MEN"), two_page_menu_mono());
  EXPECT_EQ(*dos.file("C:\\HELP.HLP"), two_page_menu()) << "later arguments are not looked at";
}

TEST_F(RunTest, ColourTableErrorsEndTheRunBeforeAnyFile) {
  struct Case {
    const char* table_text;  // nullptr: no such file
    std::string expected;
  };
  const Case cases[] = {
      {nullptr, "\nCOLORS.TAB: cannot open\n"},
      {"", "\nCOLORS.TAB: attribute file contains no data\n"},
      {"1F=70 2E=07 30=", "\nCOLORS.TAB: entry 3: bad NEWCOLOR value\n"},
      {"=70", "\nCOLORS.TAB: entry 1: bad OLDCOLOR value\n"},
      {"1F 70", "\nCOLORS.TAB: entry 1: needs an equal sign for each entry\n"},
  };
  for (const Case& c : cases) {
    // Each case has its own file system, so no table is left over from the case before. The
    // fixture's run_with is bypassed, which is why the handles are checked here.
    MemoryDos fresh;
    fresh.add_file("C:\\MAIN.MEN", two_page_menu());
    if (c.table_text != nullptr) fresh.add_file("C:\\COLORS.TAB", text_file(c.table_text));
    dos::StringOutput text;
    const char* args[] = {"hueshift", "-COLORS.TAB", "MAIN.MEN"};
    EXPECT_EQ(run(3, args, fresh, text), 2);
    EXPECT_EQ(text.text(), kBanner + "\nProcessing color map file: COLORS.TAB\n" + c.expected);
    EXPECT_EQ(*fresh.file("C:\\MAIN.MEN"), two_page_menu());
    EXPECT_EQ(fresh.open_handles(), 0);
  }
}

TEST_F(RunTest, ConversionFailureEndsTheRun) {
  std::vector<uint8_t> short_file = two_page_menu();
  // The file shrinks from 27 bytes to 26, so the record and the first page are still complete.
  short_file.pop_back();  // the second page ends one byte early
  dos.add_file("C:\\A.MEN", two_page_menu());
  dos.add_file("C:\\B.MEN", short_file);
  dos.add_file("C:\\C.MEN", two_page_menu());
  // C.MEN is selected by the pattern and named again, yet the failure in B.MEN keeps both from
  // being reached.
  EXPECT_EQ(run_with({"*.MEN", "C.MEN"}), 2);
  EXPECT_EQ(out.text(), kBanner +
                            "\nFile: C:\\A.MEN\n"
                            "\nFile: C:\\B.MEN\n"
                            "Menu  1: Page  2: failed to read\n"
                            "\nC:\\B.MEN: read failed\n");
  EXPECT_EQ(*dos.file("C:\\A.MEN"), two_page_menu_mono());
  std::vector<uint8_t> b_expected = two_page_menu_mono();
  b_expected.resize(short_file.size());
  // Offset 23 is the start of the second page. Its bytes 23 to 25 must still be the original ones,
  // while the first page before them keeps its mapped attributes.
  for (std::size_t i = 16 + 3 + 4; i < short_file.size(); ++i) b_expected[i] = short_file[i];
  EXPECT_EQ(*dos.file("C:\\B.MEN"), b_expected) << "the first page converted, the second not";
  EXPECT_EQ(*dos.file("C:\\C.MEN"), two_page_menu());
}

// The file line is printed before the open is tried, so it appears even though the open fails.
TEST_F(RunTest, ReadOnlyFileCannotBeOpened) {
  dos.add_file("C:\\MAIN.MEN", two_page_menu(), dos::kAttrReadOnly | dos::kAttrArchive);
  EXPECT_EQ(run_with({"MAIN.MEN"}), 2);
  EXPECT_EQ(out.text(), kBanner + "\nFile: C:\\MAIN.MEN\n\nC:\\MAIN.MEN: cannot open\n");
}

// A file with no records converts successfully, and it also prevents the file not found message.
TEST_F(RunTest, EmptyFileCountsAsSelected) {
  dos.add_file("C:\\EMPTY.MEN", {});
  EXPECT_EQ(run_with({"EMPTY.MEN"}), 0);
  EXPECT_EQ(out.text(), kBanner + "\nFile: C:\\EMPTY.MEN\n");
}

// Both kinds of argument are cut to 255 characters. For a table the hyphen is not counted, so 255
// letters are shown there too.
TEST_F(RunTest, OverlongArgumentsAreRefusedByTheirFirst255Characters) {
  std::string long_name(300, 'A');
  std::string shown(255, 'A');
  EXPECT_EQ(run_with({long_name.c_str()}), 2);
  EXPECT_EQ(out.text(), kBanner + "\n" + shown + ": bad file specification\n" + kSpecHelp);

  // The output of the first run would otherwise stand in front of the second.
  out.clear();
  std::string table = "-" + long_name;
  dos.add_file("C:\\MAIN.MEN", two_page_menu());
  EXPECT_EQ(run_with({table.c_str(), "MAIN.MEN"}), 2);
  EXPECT_EQ(out.text(), kBanner + "\nProcessing color map file: " + shown + "\n" + "\n" + shown +
                            ": cannot open\n");
  EXPECT_EQ(*dos.file("C:\\MAIN.MEN"), two_page_menu());
}

TEST_F(RunTest, WalksThroughSubdirectories) {
  dos.add_file("C:\\MENUS\\A.MEN", two_page_menu());
  dos.add_file("C:\\MENUS\\OLD\\X.MEN", two_page_menu());
  dos.add_file("C:\\MENUS\\B.MEN", two_page_menu());
  dos.add_file("C:\\MENUS\\B.HLP", two_page_menu());
  EXPECT_EQ(run_with({"menus\\*.men/s"}), 0);
  EXPECT_EQ(out.text(), kBanner +
                            "\nFile: C:\\MENUS\\A.MEN\n"
                            "\nFile: C:\\MENUS\\B.MEN\n"
                            "\nFile: C:\\MENUS\\OLD\\X.MEN\n");
  EXPECT_EQ(*dos.file("C:\\MENUS\\B.HLP"), two_page_menu());
}

}  // namespace
}  // namespace hueshift::driver

namespace hueshift::driver {
namespace {

// The pattern matches none of the fifty files, so the walk has no file to convert and must notice
// the stop while it searches.
TEST(RunStopTest, AnInterruptEndsAWalkThatSelectsNothing) {
  MemoryDos memory;
  for (int i = 0; i < 50; ++i) {
    std::string name = "C:\\F" + std::to_string(i) + ".MEN";
    memory.add_file(name.c_str(), {});
  }
  dos::FaultDos dos(memory);
  // Stop number 2 is requested before the third find-next call, which gives the status 130 and the
  // limit of three calls below.
  dos.request_stop_before(dos::FaultDos::Op::kFindNext, 3, 2);
  dos::StringOutput out;
  const char* args[] = {"hueshift", "NOMATCH*.*/s"};
  EXPECT_EQ(run(2, args, dos, out), 128 + 2);
  EXPECT_EQ(out.text(), kBanner) << "no \"file not found\" after an interrupt";
  EXPECT_LE(dos.call_count(dos::FaultDos::Op::kFindNext), 3) << "the walk ends at the interrupt";
}

}  // namespace
}  // namespace hueshift::driver
