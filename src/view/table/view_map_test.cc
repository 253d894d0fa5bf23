/*
 * Pins the exact text, map values and return values of load_view_map and check_view_table against
 * real files in a scratch directory. Each case opens a dos::HostDos on that directory, which
 * stands for drive C:, and passes the same directory as drive_root, so a table name is resolved as
 * a DOS name rather than as a host path. What the calls write is caught in a dos::StringOutput and
 * compared whole, so a changed space or line end in a message fails its case.
 */
#include "view/table/view_map.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dos/posix/posix_dos.h"
#include "testkit/scratch_dir.h"

namespace hueshift::view {
namespace {

// Searches from the start again after every replacement, so `name` must not itself contain NAME,
// or the loop would not end.
std::string replaced(std::string text, const std::string& name) {
  for (std::size_t at; (at = text.find("NAME")) != std::string::npos;) text.replace(at, 4, name);
  return text;
}

// The map is handed over already filled, so 08 and 70, which the table does not name, must read as
// themselves whatever it held before. 1F is given twice and the later entry wins: 70 first, then
// 07. The lower-case "1f" counts as the same attribute.
TEST(ViewMap, LoadsTheTableOverTheIdentity) {
  testkit::ScratchDir dir;
  dir.make_file("colours.tab", "1f=70 ; comment\n4E=0F\n1F=07\n");
  colour::AttributeMap map = colour::default_attribute_map();
  dos::StringOutput err;
  dos::HostDos drives(dir.root());
  ASSERT_TRUE(load_view_map(drives, dir.root(), "colours.tab", map, err));
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(map[0x1F], 0x07);
  EXPECT_EQ(map[0x4E], 0x0F);
  EXPECT_EQ(map[0x08], 0x08);
  EXPECT_EQ(map[0x70], 0x70);
}

TEST(ViewMap, FailuresAreReportedInHueshiftsWords) {
  testkit::ScratchDir dir;
  struct Case {
    const char* name;
    std::string text;
    bool create;
    std::string said;  // with NAME for the name
  };
  // Entries are numbered through the whole table and not per line: in entry.tab, 1F=70 and 2E=07
  // share the first line, so "30=" on the second is entry 3. The closing "hueview:" line appears
  // just for the missing table, because the others could be opened.
  const Case cases[] = {
      {"missing.tab", "", false,
       "\nProcessing color map file: NAME\n\nNAME: cannot open\n"
       "hueview: there is no NAME on drive C: (the current directory)\n"},
      {"empty.tab", "", true,
       "\nProcessing color map file: NAME\n\nNAME: attribute file contains no data\n"},
      {"big.tab", std::string(11617, ' '), true,
       "\nProcessing color map file: NAME\n\nNAME: attribute file is too big\n"},
      {"entry.tab", "1F=70 2E=07\n30=", true,
       "\nProcessing color map file: NAME\n\nNAME: entry 3: bad NEWCOLOR value\n"},
      {"equal.tab", "1F 70", true,
       "\nProcessing color map file: NAME\n\nNAME: entry 1: needs an equal sign for each entry\n"},
  };
  for (const Case& c : cases) {
    if (c.create) dir.make_file(c.name, c.text);
    colour::AttributeMap map{};
    dos::StringOutput err;
    dos::HostDos drives(dir.root());
    EXPECT_FALSE(load_view_map(drives, dir.root(), c.name, map, err)) << c.name;
    EXPECT_EQ(err.text(), replaced(c.said, c.name));
  }
}

// The name means what it means to hueshift: a DOS path on drive C:, the
// directory hueshift starts in. '\' and '/' both separate directories, case
// does not matter; a host path outside, a link or a name that is not 8.3
// cannot be opened, and hueview says so.
TEST(ViewMap, TheNameIsResolvedAsHueshiftResolvesIt) {
  // The same file is reached below under several names. The names that must fail, apart from the
  // last three cases, belong to files that do exist on the host, so it is the DOS view of the
  // directory that turns them away.
  testkit::ScratchDir dir;
  std::filesystem::create_directories(dir.path("tabs/old"));
  dir.make_file("tabs/old/blue.tab", "1F=70\n");
  dir.make_file("long name.tab", "1F=70\n");
  // The target is relative to the link's own directory, so the link is good on the host and fails
  // here because links are not followed.
  ASSERT_EQ(::symlink("tabs/old/blue.tab", dir.path("link.tab").c_str()), 0);
  for (const char* name : {"tabs/old/blue.tab", "TABS\\OLD\\BLUE.TAB", "c:\\tabs\\old\\blue.tab",
                           "/tabs/old/blue.tab", "tabs/../tabs/old/./blue.tab"}) {
    colour::AttributeMap map{};
    dos::StringOutput err;
    dos::HostDos drives(dir.root());
    EXPECT_TRUE(load_view_map(drives, dir.root(), name, map, err)) << name << err.text();
    EXPECT_EQ(map[0x1F], 0x70) << name;
  }
  const std::string outside_host_path = dir.path("tabs/old/blue.tab");
  const std::string cannot =
      " is a host path that hueshift cannot open: it finds its colour table on drive C: (the "
      "current directory and below), by 8.3 names and not through links\n";
  struct Case {
    std::string name;
    std::string last_line;
  };
  // The last line depends on why the open failed: a name that the host itself could open is called
  // a host path, a name with nothing behind it gets "there is no", and 256 letters, one over the
  // limit, get the length message.
  const Case cases[] = {
      {outside_host_path, "hueview: " + outside_host_path + cannot},
      {"link.tab", "hueview: link.tab" + cannot},
      {"long name.tab", "hueview: long name.tab" + cannot},
      {"../blue.tab", "hueview: there is no ../blue.tab on drive C: (the current directory)\n"},
      {"d:blue.tab", "hueview: there is no d:blue.tab on drive C: (the current directory)\n"},
      {std::string(256, 'a'),
       "hueview: hueshift takes a colour table name of at most 255 characters\n"},
  };
  for (const Case& c : cases) {
    colour::AttributeMap map{};
    dos::StringOutput err;
    dos::HostDos drives(dir.root());
    EXPECT_FALSE(load_view_map(drives, dir.root(), c.name, map, err)) << c.name;
    // hueshift's own lines show the name cut at 255 characters, so the 256-letter name loses its
    // last letter in both places. Shorter names pass through substr unchanged.
    const std::string shown = c.name.substr(0, 255);
    std::string said = "\nProcessing color map file: ";
    said += shown;
    said += "\n\n";
    said += shown;
    said += ": cannot open\n";
    said += c.last_line;
    EXPECT_EQ(err.text(), said);
  }
}

// Unlike load_view_map, the check writes the "Processing color map file:" line for a table that
// loads, too.
TEST(CheckViewTable, ReportsWarningsChangesAndStatus) {
  testkit::ScratchDir dir;
  dir.make_file("sound.tab", "; sound\n1F=70\n4E=0F\n");
  dir.make_file("odd.tab", "1F=70\n1G=70\nxyz\n1F=07\n");
  dir.make_file("bad.tab", "; colours\n1F=70 2E=07\n30 40\n");
  // A table of comments alone is not the "contains no data" failure of an empty file: it loads
  // with no entries and status 0.
  dir.make_file("none.tab", "; nothing yet\n");
  struct Case {
    const char* name;
    int status;
    std::string out;
  };
  // The statuses are written as plain numbers, so that changing the value of a kTable constant,
  // and with it the exit status users see, fails here.
  const Case cases[] = {
      {"sound.tab", 0,
       "\nProcessing color map file: sound.tab\n"
       "sound.tab: 2 entries, 2 attributes changed:\n"
       "  1F=70  white on blue, intense          ->  black on light grey\n"
       "  4E=0F  yellow on red, intense          ->  white on black, intense\n"
       "sound.tab: no warnings\n"},
      {"odd.tab", 1,
       "\nProcessing color map file: odd.tab\n"
       "odd.tab:2: \"1G=70\" is read as 01=70: \"G\" is not a hexadecimal digit\n"
       "odd.tab:3: not an entry and not a comment: hueshift passes over \"xyz\" (a comment "
       "starts with ';')\n"
       "odd.tab:4: 1F is mapped again (first on line 1): the later entry, 1F=07, wins\n"
       "odd.tab: 3 entries, 2 attributes changed:\n"
       "  01=70  blue on black                   ->  black on light grey\n"
       "  1F=07  white on blue, intense          ->  light grey on black\n"
       "odd.tab: 3 warnings\n"},
      {"bad.tab", 2,
       "\nProcessing color map file: bad.tab\n"
       "\nbad.tab: entry 3: needs an equal sign for each entry\n"
       "bad.tab:3: entry 3 begins on this line\n"},
      {"none.tab", 0,
       "\nProcessing color map file: none.tab\n"
       "none.tab: 0 entries, 0 attributes changed\n"
       "none.tab: no warnings\n"},
      {"gone.tab", 2,
       "\nProcessing color map file: gone.tab\n"
       "\ngone.tab: cannot open\n"
       "hueview: there is no gone.tab on drive C: (the current directory)\n"},
  };
  for (const Case& c : cases) {
    dos::StringOutput out;
    dos::HostDos drives(dir.root());
    EXPECT_EQ(check_view_table(drives, dir.root(), c.name, out), c.status) << c.name;
    EXPECT_EQ(out.text(), c.out);
  }
}

}  // namespace
}  // namespace hueshift::view
