/*
 * Tests the design session without a terminal, on two small pages built in memory. Both pages use
 * 1F, so the tests can count one attribute across files and jump between pages. The three tests
 * cover the undo history, choosing and jumping, and the way from an edit through its warnings to
 * the table text and the saved state.
 */
#include "view/design/design_session.h"

#include <gtest/gtest.h>

#include <string>

namespace hueshift::view {
namespace {

// Two files of one page each: a field "AB" (1F) in a frame (70), and a
// page of 4E.
PageStore two_files() {
  PageStore store;
  RecordInfo record;
  record.menu_number = 1;
  record.header.upper_row = 5;
  record.header.left_column = 10;
  record.header.row_count = 1;
  record.header.column_count = 3;
  const uint8_t first[] = {' ', 0x70, 'A', 0x1F, 'B', 0x1F};
  // The last cell is 1F, which gives that attribute a second page to jump to.
  const uint8_t second[] = {'X', 0x4E, 'Y', 0x4E, 'Z', 0x1F};
  for (const uint8_t* bytes : {first, second}) {
    store.begin_file(bytes == first ? "A.MEN" : "B.HLP");
    DrawnPage page;
    page.record = &record;
    page.page_number = 1;
    page.original = {bytes, 6, 1, 3};
    page.result = page.original;
    store.on_page(page);
  }
  return store;
}

colour::AttributeMap identity() {
  colour::AttributeMap map{};
  colour::reset_attribute_map(map);
  return map;
}

TEST(DesignSession, ChangesUndoAndRedoStepByStep) {
  DesignSession session(two_files(), identity(), "");
  // Ascending by value, although 70 comes first on the first page.
  EXPECT_EQ(session.attributes(), (std::vector<uint8_t>{0x1F, 0x4E, 0x70}));
  EXPECT_EQ(session.census()[0x1F].cells, 3U);
  EXPECT_FALSE(session.unsaved());
  session.set_background(4);   // 1F -> 4F
  session.set_foreground(14);  // -> 4E
  session.toggle_blink();      // -> CE
  EXPECT_EQ(session.map()[0x1F], 0xCE);
  EXPECT_TRUE(session.unsaved());
  EXPECT_TRUE(session.undo());
  EXPECT_TRUE(session.undo());
  EXPECT_EQ(session.map()[0x1F], 0x4F);
  EXPECT_TRUE(session.redo());
  EXPECT_EQ(session.map()[0x1F], 0x4E);
  // The history now holds three steps, 1F to 4F, 4F to 4E and 4E to 4F, so three undos succeed
  // below and the fourth fails.
  session.set_foreground(15);  // a new change drops what could be redone
  EXPECT_FALSE(session.redo());
  EXPECT_TRUE(session.undo());
  EXPECT_TRUE(session.undo());
  EXPECT_TRUE(session.undo());
  EXPECT_FALSE(session.undo());
  EXPECT_FALSE(session.unsaved());  // back where it began
}

TEST(DesignSession, ChoosesByCellAndJumpsToThePagesThatUseIt) {
  DesignSession session(two_files(), identity(), "");
  ASSERT_TRUE(session.choose_cell(0, 0));
  EXPECT_EQ(session.chosen_attribute(), 0x70);
  // The columns are 0 to 2, so 3 is just outside the page.
  EXPECT_FALSE(session.choose_cell(0, 3));
  ASSERT_TRUE(session.choose_cell(0, 1));
  EXPECT_EQ(session.chosen_attribute(), 0x1F);
  // Start values that no cell of these pages has, so the columns checked below must come from the
  // jump.
  unsigned r = 9;
  unsigned c = 9;
  // The search starts after the shown page 0, so it finds the "Z" on page 1 before the nearer "A".
  ASSERT_TRUE(session.jump_to_chosen(r, c));  // the next page with 1F
  EXPECT_EQ(session.shown(), 1U);
  EXPECT_EQ(c, 2U);
  ASSERT_TRUE(session.jump_to_chosen(r, c));  // round to the first
  EXPECT_EQ(session.shown(), 0U);
  EXPECT_EQ(c, 1U);
}

TEST(DesignSession, WarnsAndSavesTheDesign) {
  colour::AttributeMap opened = identity();
  opened[0x4E] = 0x1E;
  DesignSession session(two_files(), opened, "4E=1E ; kept\n");
  session.choose(2);           // 70
  session.set_foreground(15);  // 7F: white on light grey, under 3:1
  const auto warnings = session.warnings();
  ASSERT_EQ(warnings.size(), 0U);  // the frame is blank: nothing to read
  session.choose(0);               // 1F
  // 1F already has background 1.
  session.set_background(1);       // unchanged: no step
  session.set_foreground(1);       // 11: "AB" and "Z" disappear
  ASSERT_EQ(session.warnings().size(), 1U);
  // The place is the record's corner plus the cell's position: row 5 + 0, column 10 + 1, for the
  // "A". The 3 cells are "A" and "B" in the first file and "Z" in the second.
  EXPECT_EQ(warning_line(session.warnings()[0], session.store().files()),
            "invisible: 1F becomes 11 (blue on blue) on 3 cells in A.MEN, B.HLP; first at A.MEN, "
            "menu 1, page 1, row 5, column 11");
  std::string text;
  std::string error;
  // The opened line for 4E is kept with its comment, and only the two attributes changed here are
  // added, in ascending order.
  ASSERT_TRUE(session.table_text(text, error)) << error;
  EXPECT_EQ(text,
            "4E=1E ; kept\n"
            "; Added by hueview --design:\n"
            "1F=11   ; white on blue, intense -> blue on blue\n"
            "70=7F   ; black on light grey -> white on light grey, intense\n");
  // Making the text does not count as saving; only mark_saved does.
  EXPECT_TRUE(session.unsaved());
  session.mark_saved();
  EXPECT_FALSE(session.unsaved());
}

}  // namespace
}  // namespace hueshift::view
