/*
 * Runs the viewer over copies of the sample files, and over files that a test cuts or builds, and
 * compares the status and the texts, often to the last byte. A test fills a ViewOptions by hand
 * and `view` passes it to run_view; only the last test goes through the parser, to check the
 * choice of mode. The expected listings, offsets and cell counts all rest on the samples' contents
 * and change with them. Where a colour table is named, the test's scratch folder is also the drive
 * root, so the table goes by its bare name.
 */
#include "view/viewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testkit/menu_writer.h"
#include "testkit/scratch_dir.h"

namespace hueshift::view {
namespace {

// The samples, copied for this test alone: a verdict says "in use" while
// another process (a test running beside this one) holds even a reader's
// lock on a file, as hueshift's open would meet it.
std::string private_samples() {
  // Static because the caller keeps only the path: the folder must outlive this function and last
  // until the program ends.
  static const testkit::ScratchDir copy;
  std::filesystem::copy(
      HUESHIFT_SAMPLES_DIR, copy.root(),
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  return copy.root();
}
// Filled before the tests start and shared by all of them, so a test must not write to these
// files; those that need other bytes make their own copy.
const std::string kSamples = private_samples();

// Reads in binary mode, so that no line ending is changed. A file that cannot be opened gives an
// empty string, not an error.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The order of the fields matters: `view` fills them by position.
struct Ran {
  int status;
  std::string out;
  std::string err;
};

// MAIN.MEN's record lines, for tests that check what follows them. Both ends of a range count, so
// rows 5-14 are 10 rows. The offsets fit 16 bytes a record, 3 a field and 2 a cell: menu 1 takes
// 16 + 5 * 3 + 2 * 800 = 1631 bytes, where menu 2 begins, and menu 2 takes 16 + 4 * 3 + 264 = 292,
// which gives 1923.
std::string records() {
  return "  menu 1: rows 5-14, columns 20-59, 10 x 40, 5 fields, 2 pages, offset 0\n"
         "  menu 2: rows 11-16, columns 44-65, 6 x 22, 4 fields, 1 page, offset 1631\n"
         "  menu 3: rows 24-24, columns 0-79, 1 x 80, 0 fields, 1 page, offset 1923\n";
}
std::string ok_line() { return "  ok: hueshift would convert 3 menus, 4 pages\n"; }

// Only the colour flag and the drive root are set; the environment's other members keep their
// defaults. Calls run_view directly, so no ViewHost is involved.
Ran view(const ViewOptions& options, bool colour = false, const std::string& drive_root = ".") {
  dos::StringOutput out;
  dos::StringOutput err;
  const int status = run_view(options, ViewEnvironment{colour, drive_root}, out, err);
  return {status, out.text(), err.text()};
}

TEST(Viewer, ListsRecordsAndTheVerdictOfEachFile) {
  ViewOptions options;
  options.files = {kSamples + "/MAIN.MEN"};
  const Ran ran = view(options);
  EXPECT_EQ(ran.status, 0);
  // The verdict's 4 pages are the sum of the records' 2 + 1 + 1.
  EXPECT_EQ(ran.out,
            kSamples +
                "/MAIN.MEN\n"
                "  menu 1: rows 5-14, columns 20-59, 10 x 40, 5 fields, 2 pages, offset 0\n"
                "  menu 2: rows 11-16, columns 44-65, 6 x 22, 4 fields, 1 page, offset 1631\n"
                "  menu 3: rows 24-24, columns 0-79, 1 x 80, 0 fields, 1 page, offset 1923\n"
                "  ok: hueshift would convert 3 menus, 4 pages\n");
  EXPECT_EQ(ran.err, "");
}

TEST(Viewer, AnyFileThatWouldFailMakesTheStatusOne) {
  testkit::ScratchDir dir;
  const std::string main = read(kSamples + "/MAIN.MEN");
  // Without its last byte the file ends inside menu 3's only page: the page starts at 1923 + 16 =
  // 1939 and needs 160 bytes, of which 159 are left. The 3 pages before it are those of menus 1
  // and 2.
  const std::string cut = dir.make_file("cut.men", main.substr(0, main.size() - 1));
  ViewOptions options;
  options.files = {kSamples + "/MAIN.MEN", cut, dir.path("none.men")};
  const Ran ran = view(options);
  // The first file is fine, yet the status tells of the two that are not.
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.out.find(cut + "\n"), std::string::npos);
  EXPECT_NE(ran.out.find("  \"read failed\": the file ends inside menu 3, page 1 (offset 1939, "
                         "160 bytes, 159 there); hueshift would rewrite 3 pages before it\n"),
            std::string::npos)
      << ran.out;
  EXPECT_NE(ran.out.find(dir.path("none.men") + "\n  \"cannot open\": No such file or directory\n"),
            std::string::npos);
  // The file is as it was.
  EXPECT_EQ(read(cut), main.substr(0, main.size() - 1));
}

TEST(Viewer, ShowDrawsTheChosenPageAsHueshiftWouldLeaveIt) {
  ViewOptions options;
  options.files = {kSamples + "/MAIN.MEN"};
  options.show = true;
  options.menu = 3;
  options.mono = true;
  const Ran ran = view(options, true);
  EXPECT_EQ(ran.status, 0);
  // The status line's 4E cells become 0F under the monochrome map.
  const std::string status_line = " F1 Help   Enter Select   Esc Quit" + std::string(46, ' ');
  // The text is 34 characters and 46 blanks, the full 80 columns of menu 3. In the escape, 97 is
  // bright white and 40 a black background, which is attribute 0F; one escape is enough for the
  // row because all its cells share it.
  EXPECT_NE(ran.out.find("  menu 3, page 1:\n\x1b[0;97;40m" + status_line + "\x1b[0m\n"),
            std::string::npos)
      << ran.out;
  // The comma matters: the listing still has its "menu 1: rows" line, and only the drawing's
  // heading reads "menu 1, page".
  EXPECT_EQ(ran.out.find("menu 1, page"), std::string::npos);
}

TEST(Viewer, PngPerPageWithTheFilesName) {
  testkit::ScratchDir dir;
  ViewOptions options;
  options.files = {kSamples + "/MAIN.MEN"};
  options.png_dir = dir.path("pngs");
  // With no menu chosen this means page 1 of each record, hence three images.
  options.page = 1;
  const Ran ran = view(options);
  EXPECT_EQ(ran.status, 0) << ran.err;
  for (const char* name : {"MAIN.MEN-m1-p1.png", "MAIN.MEN-m2-p1.png", "MAIN.MEN-m3-p1.png"}) {
    const std::string path = options.png_dir + "/" + name;
    EXPECT_NE(ran.out.find("  wrote " + path + "\n"), std::string::npos);
    // A PNG file starts with the byte 89 hex and then these three letters. An empty or missing
    // file makes substr throw, which fails the test as well.
    EXPECT_EQ(read(path).substr(1, 3), "PNG");
  }
  // Menu 1 is the only record with a second page, so this is the one image that ignoring the page
  // option would add.
  EXPECT_FALSE(std::filesystem::exists(options.png_dir + "/MAIN.MEN-m1-p2.png"));
}

TEST(Viewer, ColoursListsEveryAttributeWithItsPlace) {
  ViewOptions options;
  options.files = {kSamples + "/MAIN.MEN", kSamples + "/HELP.HLP"};
  options.colours = true;
  const Ran ran = view(options);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.err, "");
  // Lines are sorted by attribute, and places are given in screen rows and columns. The counts
  // cover every cell: 76 + 664 + 88 + 184 = 1012 in MAIN.MEN, the same as 2 * 400 + 132 + 80 from
  // its records. The last line counts an attribute once however many files use it: four in
  // MAIN.MEN, and 17 from HELP.HLP makes five.
  EXPECT_EQ(ran.out,
            kSamples + "/MAIN.MEN\n" +
                "   1E   yellow on blue, intense            76 cells, first at menu 1, page 1, "
                "row 6, column 21\n"
                "   1F   white on blue, intense            664 cells, first at menu 1, page 1, "
                "row 5, column 20\n"
                "   4E   yellow on red, intense             88 cells, first at menu 1, page 1, "
                "row 9, column 24\n"
                "   70   black on light grey               184 cells, first at menu 1, page 1, "
                "row 8, column 22\n"
                "  ok: hueshift would convert 3 menus, 4 pages\n" +
                kSamples + "/HELP.HLP\n" +
                "   17   light grey on blue               1796 cells, first at menu 1, page 1, "
                "row 4, column 10\n"
                "   1E   yellow on blue, intense           116 cells, first at menu 1, page 1, "
                "row 4, column 11\n"
                "   1F   white on blue, intense            240 cells, first at menu 1, page 1, "
                "row 3, column 10\n"
                "   4E   yellow on red, intense             90 cells, first at menu 2, page 1, "
                "row 10, column 25\n"
                "   70   black on light grey                 8 cells, first at menu 1, page 1, "
                "row 19, column 12\n"
                "  ok: hueshift would convert 2 menus, 3 pages\n"
                "all 2 files: 5 attributes in use\n");
}

// -m and -p choose the pages counted; --mono counts them as hueshift would
// leave them; in colour each line carries its swatch.
TEST(Viewer, ColoursOfTheChosenPagesAsTheyWouldBe) {
  ViewOptions options;
  options.files = {kSamples + "/MAIN.MEN"};
  options.colours = true;
  options.menu = 3;
  options.mono = true;
  const Ran ran = view(options, true);
  EXPECT_EQ(ran.status, 0);
  // The 80 cells are menu 3's single row, counted as 0F after the map has changed them from 4E.
  // The verdict is not narrowed by the menu option and still speaks of the whole file.
  EXPECT_EQ(ran.out, kSamples + "/MAIN.MEN\n" +
                         "  \x1b[0;97;40m 0F \x1b[0m  white on black, intense            80 cells, "
                         "first at menu 3, page 1, row 24, column 0\n"
                         "  ok: hueshift would convert 3 menus, 4 pages\n");
}

TEST(Viewer, ColoursOfPagesWithoutCells) {
  testkit::ScratchDir dir;
  std::vector<uint8_t> bytes;
  // The first rectangle starts at row 5 and ends at row 4, so its two pages hold no cells; the
  // second record has a cell's room but no page.
  ASSERT_TRUE(testkit::build_menu_from_description(
                  "menu rect=5,10,4,29\npage\npage\nmenu rect=1,1,1,1\n", bytes)
                  .ok);
  const std::string file = dir.make_file("EMPTY.MEN", std::string(bytes.begin(), bytes.end()));
  ViewOptions options;
  options.files = {file};
  options.colours = true;
  const Ran ran = view(options);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out, file +
                         "\n"
                         "  no attributes: the pages chosen hold no cells\n"
                         "  ok: hueshift would convert 2 menus, 2 pages\n");
  // Menu 2 has no page at all, so there is nothing chosen to remark on: the "no attributes" line
  // goes away and the verdict stays.
  options.menu = 2;
  const Ran second = view(options);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, file + "\n  ok: hueshift would convert 2 menus, 2 pages\n");
}

TEST(Viewer, TableSkeletonOfTheSamplesLoadsAndChangesNothing) {
  testkit::ScratchDir dir;
  ViewOptions options;
  options.files = {kSamples + "/MAIN.MEN", kSamples + "/HELP.HLP"};
  options.table_skeleton = true;
  const Ran ran = view(options);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.err, "");
  // Counts are added up over the files: 1E has 76 + 116 = 192 cells and 1F has 664 + 240 = 904.
  // The comments in the table must not disturb its loading, which the second half of the test
  // checks.
  EXPECT_EQ(ran.out,
            "; Colour table for hueshift: OLDCOLOR=NEWCOLOR, both hexadecimal.\n"
            "; Made by hueview --table-skeleton: the 5 attributes in use in these files:\n"
            ";   " +
                kSamples + "/MAIN.MEN\n" + ";   " + kSamples + "/HELP.HLP\n" +
                "; Each maps to itself: change the second number to recolour it. Attributes\n"
                "; not named keep their colour; a semicolon starts a comment.\n"
                "17=17   ; light grey on blue: 1796 cells\n"
                "1E=1E   ; yellow on blue, intense: 192 cells\n"
                "1F=1F   ; white on blue, intense: 904 cells\n"
                "4E=4E   ; yellow on red, intense: 178 cells\n"
                "70=70   ; black on light grey: 192 cells\n");
  // Feeds the output back as a table, unchanged. Each entry maps an attribute to itself, so the
  // check finds 5 entries and 0 changes.
  dir.make_file("skel.tab", ran.out);
  ViewOptions check;
  check.check_table = "skel.tab";
  const Ran checked = view(check, false, dir.root());
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(checked.out,
            "\nProcessing color map file: skel.tab\n"
            "skel.tab: 5 entries, 0 attributes changed\n"
            "skel.tab: no warnings\n");
}

// Standard output holds the table alone; what the listing would say of a
// file that hueshift would stop at goes to the error stream.
TEST(Viewer, TableSkeletonReportsFilesThatFail) {
  testkit::ScratchDir dir;
  const std::string main = read(kSamples + "/MAIN.MEN");
  // Menu 2's page starts at 1631 + 28 = 1659, so a file of 1700 bytes holds 41 of its 264.
  const std::string cut = dir.make_file("cut.men", main.substr(0, 1700));
  ViewOptions options;
  options.files = {cut, dir.path("none.men")};
  options.table_skeleton = true;
  const Ran ran = view(options);
  // A table was written, but the status still tells of the files that hueshift would stop at.
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "hueview: " + cut +
                         ": \"read failed\": the file ends inside menu 2, page 1 (offset 1659, "
                         "264 bytes, 41 there); hueshift would rewrite 2 pages before it\n"
                         "hueview: " +
                         dir.path("none.men") + ": \"cannot open\": No such file or directory\n");
  // Counted from what was read before the cut: 644 cells, where the whole file has 664.
  EXPECT_NE(ran.out.find("\n1F=1F   ; white on blue, intense: 644 cells\n"), std::string::npos)
      << ran.out;
}

// No page read, no table: a skeleton of no attributes would pass any check.
TEST(Viewer, TableSkeletonOfNoReadableFileIsNotWritten) {
  testkit::ScratchDir dir;
  const std::string other = dir.make_file("notes.txt", "not a menu file");
  ViewOptions options;
  options.files = {dir.path("none.men"), other};
  options.table_skeleton = true;
  const Ran ran = view(options);
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.out, "");
  // Takes the last line alone. The search starts at size - 2 to pass over the final newline; were
  // there only one line, npos + 1 would be 0 and the whole text would be compared.
  EXPECT_EQ(ran.err.substr(ran.err.rfind('\n', ran.err.size() - 2) + 1),
            "hueview: no table written: no page of these files could be read\n")
      << ran.err;
  // Switches the same files to the other listing. The parser refuses both options together, so the
  // first is cleared before the second is set.
  options.table_skeleton = false;
  options.colours = true;
  const Ran colours = view(options);
  // 1 here and 2 above: the listing has done its work when it has named the files' problems, while
  // a skeleton without a page has no table to give.
  EXPECT_EQ(colours.status, 1);
  // --colours says so of each file, and does not pass either.
  EXPECT_NE(colours.out.find("\n  \"cannot open\": No such file or directory\n"), std::string::npos)
      << colours.out;
}

TEST(Viewer, AMenuOrPageThatIsNotThereIsSaid) {
  testkit::ScratchDir dir;
  const std::string main = read(kSamples + "/MAIN.MEN");
  const std::string cut = dir.make_file("cut.men", main.substr(0, 1700));
  // `last_lines` is compared with the end of the output only, as what comes before it depends on
  // the file and on `show`.
  struct Case {
    std::string file;
    unsigned menu;
    unsigned page;
    bool show;
    int status;
    std::string last_lines;
  };
  const std::string ok = "  ok: hueshift would convert 3 menus, 4 pages\n";
  const std::string cut_verdict =
      "  \"read failed\": the file ends inside menu 2, page 1 (offset 1659, 264 bytes, 41 there); "
      "hueshift would rewrite 2 pages before it\n";
  // A menu or page that is not there gives 2, with or without drawing, and the file's verdict
  // still follows. In the cut file menu 3 cannot be reached, which also gives 2, but asking for
  // the broken page itself gives 1. A file that does not open gets no remark about menu 9, since
  // nothing of it was read.
  const Case cases[] = {
      {kSamples + "/MAIN.MEN", 9, 0, true, 2, "  no menu 9: the file has 3 menus\n" + ok},
      {kSamples + "/MAIN.MEN", 9, 0, false, 2, "  no menu 9: the file has 3 menus\n" + ok},
      {kSamples + "/MAIN.MEN", 0, 5, true, 2,
       "  no page 5: no menu of the file has more than 2 pages\n" + ok},
      {kSamples + "/MAIN.MEN", 2, 2, true, 2, "  no page 2 in menu 2: it has 1 page\n" + ok},
      {kSamples + "/MAIN.MEN", 2, 1, true, 0, ok},
      {cut, 3, 0, true, 2,
       "  no menu 3 before the point where hueshift would stop (1 menu read)\n" + cut_verdict},
      // Menu 2 says it has a page 1, but the file ends inside it: the
      // verdict says that.
      {cut, 2, 1, true, 1, cut_verdict},
      {dir.path("none.men"), 9, 0, true, 1, "  \"cannot open\": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    ViewOptions options;
    options.files = {c.file};
    options.menu = c.menu;
    options.page = c.page;
    options.show = c.show;
    const Ran ran = view(options);
    EXPECT_EQ(ran.status, c.status) << c.menu << " " << c.page;
    // Must stop the test when the output is too short: the subtraction below would wrap and substr
    // would throw.
    ASSERT_GE(ran.out.size(), c.last_lines.size());
    EXPECT_EQ(ran.out.substr(ran.out.size() - c.last_lines.size()), c.last_lines) << ran.out;
  }
}

// Two files of one name write images of their own; a file given twice
// too. Each image shows its own file's page.
TEST(Viewer, PngNamesOfTwoInputsNeverCollide) {
  testkit::ScratchDir dir;
  std::filesystem::create_directories(dir.path("a"));
  std::filesystem::create_directories(dir.path("b"));
  std::string main = read(kSamples + "/MAIN.MEN");
  const std::string a = dir.make_file("a/MAIN.MEN", main);
  // 1923 is where menu 3 begins, and its cells start 16 bytes on. A cell is a character and then
  // its attribute, so this changes one character and no colour, and the listings of both files
  // stay alike.
  main[1923 + 16] = 'X';  // menu 3's first character, in b only
  const std::string b = dir.make_file("b/MAIN.MEN", main);
  ViewOptions options;
  // The third entry repeats the first path. It still gets a number of its own, ~3, rather than
  // writing over the first image.
  options.files = {a, b, a};
  options.png_dir = dir.path("pngs");
  options.menu = 3;
  const Ran ran = view(options);
  EXPECT_EQ(ran.status, 0) << ran.err;
  const std::string pngs = options.png_dir + "/";
  EXPECT_EQ(ran.out, a + "\n" + records() + "  wrote " + pngs + "MAIN.MEN-m3-p1.png\n" + ok_line() +
                         b + "\n" + records() + "  wrote " + pngs + "MAIN.MEN~2-m3-p1.png\n" +
                         ok_line() + a + "\n" + records() + "  wrote " + pngs +
                         "MAIN.MEN~3-m3-p1.png\n" + ok_line());
  // Together these two lines show that the numbers go with the right inputs: ~2 has the changed
  // character, and ~3 is the first file again.
  EXPECT_NE(read(pngs + "MAIN.MEN-m3-p1.png"), read(pngs + "MAIN.MEN~2-m3-p1.png"));
  EXPECT_EQ(read(pngs + "MAIN.MEN-m3-p1.png"), read(pngs + "MAIN.MEN~3-m3-p1.png"));
}

TEST(Viewer, BadColourTableStopsBeforeAnyFile) {
  testkit::ScratchDir dir;
  ViewOptions options;
  options.files = {kSamples + "/MAIN.MEN"};
  // As a hexadecimal number 170 does not fit in one byte, so it is no attribute.
  dir.make_file("bad.tab", "1F=170\n");
  options.map_path = "bad.tab";
  const Ran ran = view(options, false, dir.root());
  EXPECT_EQ(ran.status, 2);
  // Empty to the last byte: not even the file's name is printed, since the table is loaded before
  // any mode runs.
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err,
            "\nProcessing color map file: bad.tab\n\nbad.tab: entry 1: bad NEWCOLOR value\n");
}

TEST(Viewer, UnwritablePngDirectoryIsStatusTwo) {
  testkit::ScratchDir dir;
  ViewOptions options;
  options.files = {kSamples + "/MAIN.MEN"};
  // A plain file stands where the folder should be, so the images cannot be written on any
  // platform or with any user's rights.
  options.png_dir = dir.make_file("file", "x");
  const Ran ran = view(options);
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.err, "hueview: " + options.png_dir + ": not a directory\n");
}

}  // namespace
}  // namespace hueshift::view

namespace hueshift::view {
namespace {

TEST(Viewer, CheckTableWithFilesWarnsAboutWhatItDoesToTheirPages) {
  testkit::ScratchDir dir;
  // In 11 both halves are 1, blue on blue, so text in it cannot be seen. The second entry turns 70
  // into a readable 1F and gives no warning; that 1F is a result and is not mapped again to 11.
  dir.make_file("t.tab", "1F=11 ; hide the fields\n70=1F\n");
  ViewOptions options;
  options.check_table = "t.tab";
  const std::string main = kSamples + "/MAIN.MEN";
  options.files = {main};
  const Ran ran = view(options, false, dir.root());
  // The table loads without an error, so the 1 comes from the warning.
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out,
            "\nProcessing color map file: t.tab\n"
            "t.tab: invisible: 1F becomes 11 (blue on blue) on 292 cells in " +
                main + "; first at " + main +
                ", menu 1, page 1, row 5, column 20\n"
                "t.tab: 2 entries, 2 attributes changed:\n"
                "  1F=11  white on blue, intense          ->  blue on blue\n"
                "  70=1F  black on light grey             ->  white on blue, intense\n"
                "t.tab: 1 warning\n");
  EXPECT_EQ(ran.err, "");
}

// The designer stops before it opens the terminal when there is nothing
// to design or its table does not load.
TEST(Viewer, DesignWithoutPagesOrTableIsStatusTwo) {
  testkit::ScratchDir dir;
  dir.make_file("bad.tab", "1F=170\n");
  const std::string empty = dir.make_file("EMPTY.MEN", "");
  struct Case {
    std::string file;
    std::string table;
    std::string err;
  };
  // An empty `table` leaves the map path empty, which means no table. The first case therefore
  // fails on its file and the second on its table, although its file has pages.
  const Case cases[] = {
      {empty, "", "hueview: --design: the files hold no page with cells\n"},
      {kSamples + "/MAIN.MEN", "bad.tab",
       "\nProcessing color map file: bad.tab\n\nbad.tab: entry 1: bad NEWCOLOR value\n"},
  };
  for (const Case& c : cases) {
    ViewOptions options;
    options.design = true;
    options.files = {c.file};
    options.map_path = c.table;
    const Ran ran = view(options, false, dir.root());
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, c.err);
  }
}

// Each command line runs the mode it names, the file modes only after the
// others; the host's environment is asked for the file modes alone.
TEST(Viewer, TheOptionsChooseOneMode) {
  struct Case {
    std::vector<const char*> argv;
    ViewMode mode;
  };
  // Covers each ViewMode at least once. --colours and --table-skeleton share a mode, and the plain
  // listing is also what --show and --png lead to.
  const std::vector<Case> cases = {
      {{"hueview", "--report", "out", "*.MEN"}, ViewMode::kReport},
      {{"hueview", "--dry-run", "*.MEN"}, ViewMode::kDryRun},
      {{"hueview", "--check-table", "colors.tab", "MAIN.MEN"}, ViewMode::kCheckTable},
      {{"hueview", "--design", "MAIN.MEN"}, ViewMode::kDesign},
      {{"hueview", "--colours", "MAIN.MEN"}, ViewMode::kColours},
      {{"hueview", "--table-skeleton", "MAIN.MEN"}, ViewMode::kColours},
      {{"hueview", "--show", "MAIN.MEN"}, ViewMode::kList},
      {{"hueview", "--png", "out", "MAIN.MEN"}, ViewMode::kList},
      {{"hueview", "MAIN.MEN"}, ViewMode::kList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[1]);
    ViewOptions options;
    dos::StringOutput out;
    dos::StringOutput err;
    // Goes through the real parser, so the test also notices when an option no longer sets the
    // field that view_mode looks at.
    ASSERT_TRUE(
        parse_view_options(static_cast<int>(c.argv.size()), c.argv.data(), options, out, err).run)
        << err.text();
    // Only the choice is checked; the mode itself is not run.
    EXPECT_EQ(view_mode(options), c.mode);
  }
}

}  // namespace
}  // namespace hueshift::view
