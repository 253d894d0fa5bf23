/*
 * Compares the listing's texts, character for character, with hand-filled records and verdicts, so
 * no file or scan is involved. One test covers a record's line in plural and singular, the other
 * runs a table of verdicts through verdict_line. A change of wording in the converter's messages
 * shows up here too.
 */
#include "view/page/listing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "work/convert_error.h"

namespace hueshift::view {
namespace {

TEST(Listing, RecordLineNamesRectangleSizeFieldsPagesAndOffset) {
  menufile::FieldTable fields{};
  RecordInfo record;
  record.menu_number = 2;
  record.offset = 1625;
  record.fields = &fields;
  // In order: 800 bytes a page, then upper row 5, left column 10, lower row 14, right column 49, 2
  // pages, 3 fields, 10 rows and 40 columns. The values agree: 14 - 5 + 1 = 10, 49 - 10 + 1 = 40,
  // and 10 x 40 cells of 2 bytes make 800.
  record.header = {0x0101, 800, 5, 10, 14, 49, 2, 3, 10, 40};
  EXPECT_EQ(record_line(record),
            "menu 2: rows 5-14, columns 10-49, 10 x 40, 3 fields, 2 pages, offset 1625");
  record.header.field_count = 1;
  record.header.page_count = 1;
  EXPECT_EQ(record_line(record),
            "menu 2: rows 5-14, columns 10-49, 10 x 40, 1 field, 1 page, offset 1625");
}

TEST(Listing, VerdictLines) {
  struct Case {
    Verdict verdict;
    int open_error;
    const char* line;
  };
  // Leaves the refusal, its detail and the read-only flag at their defaults.
  auto v = [](work::ConvertError code, Piece piece, uint16_t menu, uint16_t page, int32_t offset,
              int32_t wanted, int32_t present, uint32_t records, uint32_t pages) {
    Verdict r;
    r.code = code;
    r.piece = piece;
    r.menu = menu;
    r.page = page;
    r.offset = offset;
    r.wanted = wanted;
    r.present = present;
    r.records = records;
    r.pages = pages;
    return r;
  };
  // The refusal stays kNone, so this verdict reaches the read-only branch instead of being worded
  // by refusal_line.
  Verdict read_only = v(work::kCannotOpen, Piece::kNone, 0, 0, 0, 0, 0, 3, 4);
  read_only.read_only = true;
  const Case cases[] = {
      {v(work::kOk, Piece::kNone, 0, 0, 66, 0, 0, 3, 4), 0,
       "ok: hueshift would convert 3 menus, 4 pages"},
      {v(work::kOk, Piece::kNone, 0, 0, 23, 0, 0, 1, 1), 0,
       "ok: hueshift would convert 1 menu, 1 page"},
      {v(work::kOk, Piece::kNone, 0, 0, 0, 0, 0, 0, 0), 0,
       "ok: hueshift would convert 0 menus, 0 pages"},
      {v(work::kBadData, Piece::kHeader, 3, 0, 1234, 0, 0, 2, 0), 0,
       "\"bad data\" at menu 3, offset 1234"},
      {v(work::kBadData, Piece::kHeader, 3, 0, 1234, 0, 0, 2, 4), 0,
       "\"bad data\" at menu 3, offset 1234; hueshift would rewrite 4 pages before it"},
      {v(work::kReadFailed, Piece::kPage, 2, 1, 1625, 800, 12, 1, 1), 0,
       "\"read failed\": the file ends inside menu 2, page 1 (offset 1625, 800 bytes, 12 "
       "there); hueshift would rewrite 1 page before it"},
      {v(work::kReadFailed, Piece::kHeader, 2, 0, 23, 16, 5, 1, 0), 0,
       "\"read failed\": the file ends inside the header of menu 2 (offset 23, 16 bytes, 5 "
       "there)"},
      {v(work::kReadFailed, Piece::kFieldTable, 1, 0, 16, 3, 1, 0, 0), 0,
       "\"read failed\": the file ends inside the field table of menu 1 (offset 16, 3 bytes, 1 "
       "there)"},
      {read_only, 0, "\"cannot open\": the file is read-only"},
      {v(work::kCannotOpen, Piece::kNone, 0, 0, 0, 0, 0, 0, 0), ENOENT,
       "\"cannot open\": No such file or directory"},
      {v(work::kCannotSeekToEof, Piece::kNone, 0, 0, 0, 0, 0, 0, 0), 0, "\"cannot seek to EOF\""},
  };
  // The ENOENT case relies on the host's strerror text, which must read as in the table.
  for (const Case& c : cases) EXPECT_EQ(verdict_line(c.verdict, c.open_error), c.line);
}

}  // namespace
}  // namespace hueshift::view
