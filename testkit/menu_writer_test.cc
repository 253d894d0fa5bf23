/*
 * Checks the menu writer against bytes and messages written out by hand, so that the expected
 * values do not come from the code under test. Most byte checks run a text description through
 * from_description; others fill a MenuSpec directly to reach the builder's own checks. The last
 * two tests cover generated files, which must repeat exactly, and sample files on disk, which must
 * equal what their descriptions build.
 */
#include "testkit/menu_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace hueshift::testkit {
namespace {

using menufile::MenuHeader;

using Bytes = std::vector<uint8_t>;

Bytes from_description(const std::string& text) {
  Bytes bytes;
  const WriterResult result = build_menu_from_description(text, bytes);
  // ASSERT_TRUE would need a function that returns void. After a failure here the caller goes on
  // with empty bytes.
  EXPECT_TRUE(result.ok) << result.line << ": " << result.message;
  return bytes;
}

TEST(MenuWriter, DescriptionGivesExactBytes) {
  const Bytes bytes = from_description(
      "# a one-row menu of two cells\n"
      "menu id=0x0102 rect=1,2,1,3 fields=1:2:3\n"
      "\n"
      "page fill=1F\n"
      "  text |AB|\n"
      "page\n"
      "  text |\\xC9═|\n"
      "  attr 4E\n");
  // The second page has the default fill 07, not the 1F of the page before it. Its characters come
  // from an escape and from a box character written in UTF-8, and each takes one cell.
  EXPECT_EQ(bytes, (Bytes{0x02, 0x01, 0x04, 0x00, 0x01, 0x00, 0x02, 0x00,  // id, size, top, left
                          0x01, 0x00, 0x03, 0x00, 0x02, 0x01, 0x01, 0x02,  // bottom, right, counts
                          0x01, 0x02, 0x03,                                // field
                          'A',  0x1F, 'B',  0x1F,                          // page 1
                          0xC9, 0x4E, 0xCD, 0x07}));                       // page 2
}

TEST(MenuWriter, RowsFillsRangesRawAndCut) {
  const Bytes bytes = from_description(
      "menu rect=0,0,2,2\n"
      "page\n"
      "attr fill=1F\n"
      "text row=1 |xyz|\n"
      "text |\\\\|\n"  // row 2, padded with blanks
      "attr row=1 from=1 till=2 fill=70\n"
      "attr 4E 4F\n"  // row 2; its last cell keeps the fill
      "raw 01 02 03\n"
      "cut 1\n");
  // Nine cells make a page size of 18, or 0x12. Row 0 is never mentioned, so it stays blank with
  // fill 1F, and the cut removes the last raw byte, 03.
  EXPECT_EQ(bytes, (Bytes{0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00,
                          0x01, 0x00, 0x03, 0x03, ' ',  0x1F, ' ',  0x1F, ' ',  0x1F, 'x',  0x1F,
                          'y',  0x70, 'z',  0x70, '\\', 0x4E, ' ',  0x4F, ' ',  0x1F, 0x01, 0x02}));
}

TEST(MenuWriter, OverridesAreWrittenAsGiven) {
  // The header claims 3 pages and 200 fields, but one page and no fields follow: the overrides
  // change the header without adding content.
  const Bytes bytes = from_description(
      "menu id=7 rect=0,0,0,1 page_size=6 row_count=9 column_count=1 page_count=3 "
      "field_count=200\n"
      "page fill=2A\n"
      "text |c|\n");
  // The grid is row_count x column_count (9 x 1): one 'c' cell and eight
  // blank cells, cut to the 6 bytes of page_size.
  EXPECT_EQ(bytes, (Bytes{0x07, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                          0x00, 0x03, 200,  9,    1,    'c',  0x2A, ' ',  0x2A, ' ',  0x2A}));
}

TEST(MenuWriter, PageIsPaddedWithFillCellsToPageSize) {
  MenuSpec spec;
  RecordSpec r;
  r.right_column = 1;  // one row, two columns
  r.page_size = 7;
  PageSpec page;
  page.fill = 0x31;
  page.text = {"ab"};
  page.attributes = {{0x41}};
  r.pages = {page};
  spec.records = {r};
  Bytes bytes;
  ASSERT_TRUE(build_menu_file(spec, bytes).ok);
  // The grid supplies 4 bytes, so the last 3 are padding. The odd size ends the page on a blank
  // that has no attribute after it.
  EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.end()), (Bytes{'a', 0x41, 'b', 0x31, ' ', 0x31, ' '}));
}

TEST(MenuWriter, BoxCharactersGiveCodePage437) {
  const Bytes bytes = from_description(
      "menu rect=0,0,0,22\n"
      "page\n"
      "text |═║╔╗╚╝╠╣╦╩╬─│┌┐└┘├┤░▒▓█|\n");
  const Bytes expected = {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC, 0xCC, 0xB9, 0xCB, 0xCA, 0xCE, 0xC4,
                          0xB3, 0xDA, 0xBF, 0xC0, 0xD9, 0xC3, 0xB4, 0xB0, 0xB1, 0xB2, 0xDB};
  ASSERT_EQ(bytes.size(), 16u + 2 * expected.size());
  // Without fields the page starts right after the 16-byte header, and its characters are at every
  // second byte.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(bytes[16 + 2 * i], expected[i]) << i;
}

TEST(MenuWriter, BadDescriptionsNameTheLine) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  };
  // Lines are counted from 1. The last case has 0, because a cut is compared with the file's
  // length only when the file is built.
  const Case cases[] = {
      {"menu id=1\n", 1, "menu needs rect=UPPER,LEFT,LOWER,RIGHT"},
      {"menu rect=1,2,3\n", 1, "bad value for rect: '1,2,3'"},
      {"menu rect=0,0,0,0 colour=3\n", 1, "unknown menu key 'colour'"},
      {"menu rect=0,0,0,0 fields=1:2\n", 1, "bad value for fields: '1:2'"},
      {"menu rect=0,0,0,0 page_count=256\n", 1, "bad value for page_count: '256'"},
      {"menu rect=0,0,0,0\nbox\n", 2, "unknown statement 'box'"},
      {"page\n", 1, "page outside a menu"},
      {"menu rect=0,0,0,0\ntext |a|\n", 2, "text or attr outside a page"},
      {"menu rect=0,0,0,1\npage\ntext |abc|\n", 3,
       "text row of 3 characters is wider than the 2 columns"},
      {"menu rect=0,0,0,1\npage\ntext |a|\ntext |b|\n", 4, "row 1 is out of range (rows: 1)"},
      {"menu rect=0,0,0,1\npage\ntext abc\n", 3, "text needs its characters between '|' and '|'"},
      {"menu rect=0,0,0,1\npage\ntext |\\q|\n", 3, "bad escape (use \\xHH or \\\\)"},
      {"menu rect=0,0,0,1\npage\ntext |é|\n", 3,
       "character from 0x80 on that is no box character (use \\xHH)"},
      {"menu rect=0,0,0,1\npage\nattr 1F 2\n", 3, "attr needs two hex digits per cell"},
      {"menu rect=0,0,0,1\npage\nattr 1F1F1F\n", 3,
       "attr row of 3 cells is wider than the 2 columns"},
      {"menu rect=0,0,0,1\npage\nattr 1F\nattr fill=07\n", 4,
       "attr fill= must come before the page's attribute rows"},
      {"menu rect=0,0,0,1\npage\nattr row=0 till=2 fill=07\n", 3,
       "attr row= needs fill=HH and columns within the menu"},
      {"menu rect=0,0,0,1\npage fill=7\n", 2, "expected 'page' or 'page fill=HH'"},
      {"raw 01 2\n", 1, "raw needs bytes as two hex digits each, got '2'"},
      {"raw 01\nmenu rect=0,0,0,0\n", 2, "menu after raw"},
      {"cut x\n", 1, "expected cut N"},
      {"raw 01\ncut 2\n", 0, "cut of 2 bytes is longer than the file"},
  };
  for (const Case& c : cases) {
    // The building functions append, so a byte already in place shows that a failure leaves the
    // caller's data as it was.
    Bytes bytes = {0xEE};
    const WriterResult result = build_menu_from_description(c.text, bytes);
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_EQ(result.line, c.line) << c.text;
    EXPECT_EQ(result.message, c.message) << c.text;
    EXPECT_EQ(bytes, Bytes{0xEE}) << c.text;  // nothing appended
  }
}

TEST(MenuWriter, StructLimitsAreChecked) {
  MenuSpec spec;
  // A default record is a valid 1 x 1 rectangle without pages, so the first record passes. The
  // fault in the second then shows that messages count records from 1 and that nothing of the
  // first reaches `bytes`.
  spec.records.resize(2);
  spec.records[1].fields.resize(256);
  Bytes bytes;
  WriterResult result = build_menu_file(spec, bytes);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "record 2: more than 255 fields");
  EXPECT_TRUE(bytes.empty());

  spec.records[1].fields.clear();
  spec.records[1].pages.resize(1);
  // Two rows against a row_count of 1: rows are counted even when they hold no attributes.
  spec.records[1].pages[0].attributes.resize(2);
  result = build_menu_file(spec, bytes);
  EXPECT_EQ(result.message, "record 2: page 1: more rows than row_count");
}

TEST(MenuWriter, GeneratedFilesAreDeterministicAndValid) {
  Bytes first;
  Bytes second;
  ASSERT_TRUE(generate_menu_file(80, 25, 3, 4, first).ok);
  ASSERT_TRUE(generate_menu_file(80, 25, 3, 4, second).ok);
  EXPECT_EQ(first, second);
  // A header, two 3-byte fields and three pages of 80 x 25 two-byte cells: 16 + 6 + 12000 = 12022
  // bytes.
  const std::size_t record = 16 + 2 * 3 + 3 * 80 * 25 * 2;
  ASSERT_EQ(first.size(), 4 * record);
  for (std::size_t r = 0; r < 4; ++r) {
    MenuHeader h;
    // Copies file bytes straight into the struct, so the test needs MenuHeader to have the file's
    // field order and sizes, and a little-endian host.
    std::memcpy(&h, first.data() + r * record, sizeof h);
    EXPECT_TRUE(menufile::header_is_acceptable(h)) << r;
    EXPECT_EQ(h.function_search_id, r + 1);
    EXPECT_EQ(h.page_count, 3);
  }
  // Different records get different screens.
  EXPECT_NE(Bytes(first.begin() + 22, first.begin() + 100),
            Bytes(first.begin() + record + 22, first.begin() + record + 100));

  Bytes none;
  EXPECT_FALSE(generate_menu_file(0, 25, 1, 1, none).ok);
  EXPECT_TRUE(none.empty());
}

std::string read_sample(const std::string& name) {
  // Binary mode keeps newline bytes as they are, which the size comparison depends on. A file that
  // cannot be opened gives an empty string, not an error.
  std::ifstream in(std::string(HUESHIFT_SAMPLES_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MenuWriter, SamplesMatchTheirDescriptions) {
  for (const char* name : {"MAIN.MEN", "HELP.HLP"}) {
    const std::string description = read_sample(std::string(name) + ".txt");
    // An empty description parses without error and builds an empty file, which would equal a
    // sample that is missing as well; this check rules that out.
    ASSERT_FALSE(description.empty()) << name;
    const std::string sample = read_sample(name);
    const Bytes bytes = from_description(description);
    // Compared as a whole; a mismatch would print kilobytes of screen cells.
    EXPECT_EQ(bytes.size(), sample.size()) << name;
    // The built bytes become a string because the sample was read as one, and the two types do not
    // compare directly.
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == sample)
        << name << " differs from its description: regenerate it with mkmenu";
  }
}

}  // namespace
}  // namespace hueshift::testkit
