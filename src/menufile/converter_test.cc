/*
 * Runs the converter, without a run buffer, over menu files held in memory and checks the
 * resulting bytes, the printed text, the result code and the DOS calls made. A file is described
 * as a spec, built into bytes and placed in a MemoryDos; the converter reaches it through a
 * FaultDos, which records the calls and can make a chosen one fail, while the tests look at the
 * stored file directly. Expected files come from a translated spec or from translating byte ranges
 * of the original. Tests with a table of cases build new objects for each case, so that call
 * counts, output and a handle left open do not carry over.
 */
#include "menufile/converter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dos/find_record.h"
#include "dos/testing/fault_dos.h"
#include "dos/testing/memory_dos.h"
#include "testkit/fixture_menus.h"
#include "testkit/menu_writer.h"
#include "work/convert_error.h"
#include "work/page_buffer.h"
#include "work/work_file.h"

namespace hueshift::menufile {
namespace {

using dos::MemoryDos;
using Op = dos::FaultDos::Op;
using testkit::build_menu_file;
using testkit::header_for;
using testkit::make_record;
using testkit::MenuSpec;
using testkit::PageSpec;
using testkit::RecordSpec;
using testkit::WriterResult;
using Bytes = std::vector<uint8_t>;
using work::ConvertError;
using work::kBadData;
using work::kCannotOpen;
using work::kCannotSeekToBof;
using work::kCannotSeekToEof;
using work::kOk;
using work::kReadFailed;
using work::kSeekFailed;
using work::kWriteFailed;

// The directory ends with a backslash because the file name is appended to it as it stands. kPath
// has to stay the exact joining of kDirectory and kName, or the converter would look for a file
// that the tests never stored.
constexpr const char* kDirectory = "C:\\MENUS\\";
constexpr const char* kName = "MAIN.MEN";
constexpr const char* kPath = "C:\\MENUS\\MAIN.MEN";
const std::string kAnnounce = "\nFile: C:\\MENUS\\MAIN.MEN\n";

// Uses EXPECT because a gtest ASSERT can only stand in a function that returns void. A spec that
// cannot be built is reported with the writer's message, but the calling test then carries on with
// whatever bytes there are.
Bytes build(const MenuSpec& spec) {
  Bytes bytes;
  const WriterResult result = build_menu_file(spec, bytes);
  EXPECT_TRUE(result.ok) << result.message;
  return bytes;
}

// Offset of page `page` (from 0) of a file whose first record is `r`.
std::size_t page_start(const RecordSpec& r, std::size_t page) {
  // A record is a 16-byte header, 3 bytes per field, then its pages back to back. With three
  // fields and pages of 20 bytes, page 1 starts at 16 + 9 + 20 = 45. Passing the number of pages
  // as `page` gives the end of the record, which is where a second record begins.
  return 16 + 3 * r.fields.size() + page * header_for(r).page_size;
}

class ConverterTest : public ::testing::Test {
 protected:
  // The converter takes map_ by reference before this body fills it, and sees the values because
  // it keeps the reference. The map is its own inverse (0x07 gives 0x5D, and 0x5D gives 0x07
  // again), so a page translated twice by mistake comes out as the original and fails the
  // comparison.
  ConverterTest() {
    // Changes every attribute, and no value maps to itself.
    for (std::size_t i = 0; i < map_.size(); ++i) map_[i] = static_cast<uint8_t>(i ^ 0x5A);
  }

  // Converts C:\MENUS\MAIN.MEN, as a walk hands it over.
  ConvertError convert() { return converter_.convert_named_file(kDirectory, kName); }

  // Keeps a copy of the file as it was before the conversion, which rewrites the stored one in
  // place. The returned reference is to original_, so a second call changes what it refers to.
  const Bytes& add(const MenuSpec& spec) {
    dos_.add_file(kPath, build(spec));
    original_ = *dos_.file(kPath);
    return original_;
  }
  const Bytes& file() const { return *dos_.file(kPath); }

  // `bytes` with the attribute bytes of [start, start + length) translated.
  Bytes translated(Bytes bytes, std::size_t start, std::size_t length) const {
    // Cells are a character byte followed by its attribute, so the attributes sit at odd distances
    // from `start`, whatever the parity of `start` itself. A length of 6 changes the bytes at
    // start + 1, + 3 and + 5, and a length of 0 changes nothing.
    for (std::size_t i = 1; i < length; i += 2) bytes[start + i] = map_[bytes[start + i]];
    return bytes;
  }

  // The file that `spec` gives once every attribute has gone through map_.
  Bytes expected_after(MenuSpec spec) const {
    // Translates the description and builds the file anew, so the expected bytes do not depend on
    // any offset arithmetic that the test and the converter might get wrong in the same way. Both
    // the fill of a page and its attributes given row by row have to go through the map.
    for (RecordSpec& r : spec.records) {
      for (PageSpec& p : r.pages) {
        p.fill = map_[p.fill];
        for (Bytes& row : p.attributes) {
          for (uint8_t& a : row) a = map_[a];
        }
      }
    }
    return build(spec);
  }

  // The lines of the output that begin with "Menu".
  std::string page_lines() const {
    std::istringstream in(out_.text());
    std::string line;
    std::string lines;
    while (std::getline(in, line)) {
      // Matches only at the start of the line, which leaves out the announcement and the lines of
      // a header dump. getline has removed the newline, so it is put back for comparison with the
      // printed text.
      if (line.rfind("Menu", 0) == 0) lines += line + "\n";
    }
    return lines;
  }

  std::vector<Op> ops_after_open() const {
    std::vector<Op> ops;
    for (const auto& call : faults_.calls()) ops.push_back(call.op);
    // Needs at least three recorded calls, so it is only for a conversion that got past opening
    // the file; with fewer, the first iterator would lie beyond the last.
    return std::vector<Op>(ops.begin() + 3, ops.end());  // open, seek end, seek start
  }

  MemoryDos dos_;
  dos::FaultDos faults_{dos_};
  dos::StringOutput out_;
  work::WorkFile work_;
  dos::FindRecord find_record_{};
  colour::AttributeMap map_{};
  work::PageBuffer page_{};
  // Declared after everything it refers to, because members are initialised in the order of their
  // declaration and this one is handed references to the six before it, with dos_ reached through
  // faults_.
  Converter converter_{faults_, out_, work_, find_record_, map_, page_};
  Bytes original_;
};

TEST_F(ConverterTest, EmptyFileOnlyAnnouncesItself) {
  dos_.add_file(kPath, {});
  EXPECT_EQ(convert(), kOk);
  EXPECT_EQ(out_.text(), kAnnounce);
  EXPECT_EQ(converter_.files_selected(), 1u);
  // The handle goes back to -1 once the file is closed. A file of 0 bytes ends before a first
  // header is due, so it is a success and counts as selected, not as a failed read.
  EXPECT_EQ(work_.work_handle, -1);
  EXPECT_EQ(dos_.open_handles(), 0);
  EXPECT_TRUE(file().empty());
}

TEST_F(ConverterTest, CompleteRecordsAreConvertedQuietly) {
  MenuSpec spec;
  spec.records = {make_record(5, 10, 7, 29, 2, 2), make_record(0, 0, 24, 79, 1, 3),
                  make_record(3, 3, 3, 8, 3, 0)};
  add(spec);
  EXPECT_EQ(convert(), kOk);
  EXPECT_EQ(out_.text(), kAnnounce);
  EXPECT_EQ(file(), expected_after(spec));
  // The position moves over every header, field table and page, so after the last record it has to
  // meet the file size exactly. A difference would mean that the record sizes were added up
  // wrongly, even if the bytes happened to match.
  EXPECT_EQ(work_.position, work_.file_size);
  EXPECT_EQ(converter_.error_code(), kOk);
  EXPECT_EQ(dos_.open_handles(), 0);
}

TEST_F(ConverterTest, VerboseDumpsEveryHeaderAndPage) {
  MenuSpec spec;
  // Row 100 in the second record shows that two digits are the least width of a number and not a
  // limit, and 0xABCD that the ID is printed in lower-case hexadecimal.
  spec.records = {make_record(5, 10, 7, 29, 2, 0, 0x0101),
                  make_record(100, 0, 100, 3, 1, 0, 0xABCD)};
  // The records are made without fields and this one gets its own, so that rows and columns in the
  // dump are all known values. The field count in the header follows the list, as the 02 in the
  // dump shows.
  spec.records[0].fields = {{6, 12, 20}, {7, 12, 25}};
  add(spec);
  converter_.set_verbose(true);
  EXPECT_EQ(convert(), kOk);
  EXPECT_EQ(out_.text(), kAnnounce +
                             "=================================================\n"
                             "Function search  ID=0101\n"
                             "Upper   row  number=05     Lower   row  number=07\n"
                             "Left  column number=10     Right column number=29\n"
                             "Number  of   pages =02\n"
                             "Number  of   fields=02\n"
                             "Field  0 (row,from_col,till_col)=06,12,20\n"
                             "Field  1 (row,from_col,till_col)=07,12,25\n"
                             "Menu  1: Page  1: converted ok\n"
                             "Menu  1: Page  2: converted ok\n"
                             "=================================================\n"
                             "Function search  ID=abcd\n"
                             "Upper   row  number=100     Lower   row  number=100\n"
                             "Left  column number=00     Right column number=03\n"
                             "Number  of   pages =01\n"
                             "Number  of   fields=00\n"
                             "Menu  2: Page  1: converted ok\n");
  EXPECT_EQ(file(), expected_after(spec));
}

TEST_F(ConverterTest, NumbersMenusPerFileAndPagesPerRecord) {
  MenuSpec spec;
  spec.records.push_back(make_record(0, 0, 1, 1, 2, 1));
  // Records without pages print no status line but still take a number, so the last record is menu
  // 1 + 9 + 1 = 11. Its two digits also fill the width that a single digit is padded to.
  for (int i = 0; i < 9; ++i) spec.records.push_back(make_record(0, 0, 1, 1, 0, 2));
  spec.records.push_back(make_record(0, 0, 1, 1, 1, 0));
  add(spec);
  converter_.set_verbose(true);
  EXPECT_EQ(convert(), kOk);
  EXPECT_EQ(page_lines(),
            "Menu  1: Page  1: converted ok\n"
            "Menu  1: Page  2: converted ok\n"
            "Menu 11: Page  1: converted ok\n");

  // A second file starts again at menu 1.
  out_.clear();
  // The same converter is used again on purpose: the menu number has to start over with each file,
  // while files_selected goes on counting.
  dos_.add_file("C:\\MENUS\\HELP.HLP", build(MenuSpec{{make_record(0, 0, 0, 0, 1, 0)}, {}, 0}));
  EXPECT_EQ(converter_.convert_named_file(kDirectory, "HELP.HLP"), kOk);
  EXPECT_EQ(page_lines(), "Menu  1: Page  1: converted ok\n");
  EXPECT_EQ(converter_.files_selected(), 2u);
}

TEST_F(ConverterTest, RecordWithoutPagesIsFollowedRightAfterItsFieldTable) {
  MenuSpec spec;
  // The first record's rectangle of 2 by 2 cells gives a page size of 8, yet no page follows. The
  // next header therefore starts at 16 + 9 = 25; skipping a page because its size is not 0 would
  // land at 33.
  spec.records = {make_record(1, 1, 2, 2, 0, 3, 0x0007), make_record(0, 0, 0, 1, 1, 0, 0x0008)};
  add(spec);
  converter_.set_verbose(true);
  EXPECT_EQ(convert(), kOk);
  EXPECT_EQ(out_.text(), kAnnounce +
                             "=================================================\n"
                             "Function search  ID=0007\n"
                             "Upper   row  number=01     Lower   row  number=02\n"
                             "Left  column number=01     Right column number=02\n"
                             "Number  of   pages =00\n"
                             "Number  of   fields=03\n"
                             "Field  0 (row,from_col,till_col)=01,01,02\n"
                             "Field  1 (row,from_col,till_col)=02,01,02\n"
                             "Field  2 (row,from_col,till_col)=03,01,02\n"
                             "=================================================\n"
                             "Function search  ID=0008\n"
                             "Upper   row  number=00     Lower   row  number=00\n"
                             "Left  column number=00     Right column number=01\n"
                             "Number  of   pages =01\n"
                             "Number  of   fields=00\n"
                             "Menu  2: Page  1: converted ok\n");
  EXPECT_EQ(file(), expected_after(spec));
}

TEST_F(ConverterTest, EmptyPagesAreConvertedOkAndChangeNothing) {
  MenuSpec spec;
  spec.records = {make_record(5, 0, 4, 9, 2, 1)};  // no rows: page_size 0
  const Bytes before = add(spec);
  converter_.set_verbose(true);
  EXPECT_EQ(convert(), kOk);
  EXPECT_EQ(page_lines(),
            "Menu  1: Page  1: converted ok\n"
            "Menu  1: Page  2: converted ok\n");
  EXPECT_EQ(file(), before);
  // A page of 0 bytes still takes the full round of read, seek and write. Moving 0 bytes when 0
  // were asked for counts as a whole transfer, so neither the read nor the write is taken for a
  // short one.
  EXPECT_EQ(ops_after_open(),
            (std::vector<Op>{Op::kRead, Op::kRead, Op::kRead, Op::kSeek, Op::kWrite, Op::kRead,
                             Op::kSeek, Op::kWrite, Op::kClose}));
}

TEST_F(ConverterTest, BadHeaderIsBadDataAndNothingMoreIsRead) {
  struct Case {
    const char* name;
    void (*spoil)(RecordSpec&);
  };
  // Each change makes one header value disagree with the others or pass a limit. The unspoilt
  // record has 2 rows, 5 columns and pages of 2 x 5 x 2 = 20 bytes. 129 fields is one more than
  // the most that is accepted. The last case stores 0xFFFF for a rectangle of 255 by 255, whose
  // size wraps to 64514, so a size capped at the largest 16-bit value is refused.
  const Case cases[] = {
      {"row_count", [](RecordSpec& r) { r.row_count = 3; }},
      {"column_count", [](RecordSpec& r) { r.column_count = 6; }},
      {"page_size", [](RecordSpec& r) { r.page_size = 18; }},
      {"129 fields", [](RecordSpec& r) { r.fields.resize(129); }},
      {"unwrapped product",
       [](RecordSpec& r) {
         r.lower_row = 254;
         r.right_column = 254;
         r.pages.clear();
         r.page_size = 0xFFFF;
       }},
  };
  for (const Case& c : cases) {
    MemoryDos dos;
    dos::FaultDos faults(dos);
    dos::StringOutput out;
    work::WorkFile work;
    const dos::FindRecord find_record{};
    Converter converter(faults, out, work, find_record, map_, page_);
    MenuSpec spec;
    spec.records = {make_record(0, 0, 1, 4, 1, 2), make_record(0, 0, 1, 4, 2, 2)};
    c.spoil(spec.records[1]);
    const Bytes before = build(spec);
    dos.add_file("C:\\MAIN.MEN", before);

    EXPECT_EQ(converter.convert_named_file("C:\\", "MAIN.MEN"), kBadData) << c.name;
    EXPECT_EQ(converter.error_code(), kBadData) << c.name;
    EXPECT_EQ(out.text(), "\nFile: C:\\MAIN.MEN\n") << c.name;
    // Record 1 converted; record 2 untouched after its header was read.
    const std::size_t second = page_start(spec.records[0], 1);
    // The position has moved past the header although it was refused: record 2 starts at 16 + 6 +
    // 20 = 42, so the position is 58. A fifth read would mean that a field table was fetched on
    // the word of a bad header.
    EXPECT_EQ(work.position, static_cast<int32_t>(second + 16)) << c.name;
    EXPECT_EQ(*dos.file("C:\\MAIN.MEN"), translated(before, page_start(spec.records[0], 0), 20))
        << c.name;
    EXPECT_EQ(faults.call_count(Op::kRead), 4) << c.name;  // header, fields, page, header
    EXPECT_EQ(faults.call_count(Op::kWrite), 1) << c.name;
    EXPECT_EQ(dos.open_handles(), 1) << c.name;
  }
}

TEST_F(ConverterTest, AcceptedEdgeHeadersConvert) {
  MenuSpec spec;
  // 128 fields, and a 255 x 255 rectangle whose page size wraps to 64514.
  spec.records = {make_record(0, 0, 0, 0, 1, 128), make_record(0, 0, 254, 254, 1, 0)};
  add(spec);
  // 255 x 255 x 2 is 130050, which does not fit in 16 bits; less 65536 it is 64514. The header
  // test has to calculate in the same wrapped way, or it would refuse this record.
  EXPECT_EQ(header_for(spec.records[1]).page_size, 64514);
  EXPECT_EQ(convert(), kOk);
  EXPECT_EQ(out_.text(), kAnnounce);
  EXPECT_EQ(file(), expected_after(spec));
}

TEST_F(ConverterTest, ShortReadsAndTrailingBytes) {
  struct Case {
    const char* name;
    MenuSpec spec;
    ConvertError code;
    std::string lines;
    int pages_converted;  // pages of record 1
  };
  const RecordSpec two_pages = make_record(0, 0, 1, 4, 2, 3);
  // The last number of a spec is how many bytes are cut from the end, and the bytes before it are
  // appended after the records. The two-page file has 16 + 9 + 20 + 20 = 65 bytes, so cutting 20
  // leaves a header that promises a page starting right at the end of the file: a failed read, not
  // a normal end. Sixteen zero bytes are a full header, but its rectangle 0,0 to 0,0 has one row
  // while its row count says 0.
  const Case cases[] = {
      {"short last page",
       {{two_pages}, {}, 1},
       kReadFailed,
       "Menu  1: Page  2: failed to read\n",
       1},
      {"page cut to nothing",
       {{two_pages}, {}, 20},
       kReadFailed,
       "Menu  1: Page  2: failed to read\n",
       1},
      {"short field table", {{make_record(0, 0, 1, 4, 0, 3)}, {}, 1}, kReadFailed, "", 0},
      {"short header after a record", {{two_pages}, Bytes(15, 0), 0}, kReadFailed, "", 2},
      {"16 zero bytes after a record", {{two_pages}, Bytes(16, 0), 0}, kBadData, "", 2},
  };
  for (const Case& c : cases) {
    MemoryDos dos;
    dos::FaultDos faults(dos);
    dos::StringOutput out;
    work::WorkFile work;
    const dos::FindRecord find_record{};
    Converter converter(faults, out, work, find_record, map_, page_);
    const Bytes before = build(c.spec);
    dos.add_file("C:\\MAIN.MEN", before);

    EXPECT_EQ(converter.convert_named_file("C:\\", "MAIN.MEN"), c.code) << c.name;
    EXPECT_EQ(out.text(), "\nFile: C:\\MAIN.MEN\n" + c.lines) << c.name;
    Bytes expected = before;
    for (int p = 0; p < c.pages_converted; ++p) {
      expected = translated(expected, page_start(c.spec.records[0], p), 20);
    }
    EXPECT_EQ(*dos.file("C:\\MAIN.MEN"), expected) << c.name;
    // As many writes as converted pages: a page that came in short must not be written back, not
    // even the part that was read.
    EXPECT_EQ(faults.call_count(Op::kWrite), c.pages_converted) << c.name;
  }
}

TEST_F(ConverterTest, EveryFailingCallStopsTheFileWhereItFailed) {
  // Three fields (an odd-length table) and three pages of 20 bytes. After the
  // open and its two seeks: read header, read fields, then per page read,
  // seek, write.
  struct Case {
    const char* name;
    Op op;
    int nth;
    // -1 makes the call fail outright; any other value is the number of bytes it moves before it
    // stops.
    int32_t moved;
    ConvertError code;
    std::string lines;
    int pages_converted;
    std::size_t written_of_next;  // bytes of the failing page written translated
    bool open_after;
  };
  // `nth` counts calls of the same kind only. Reads 1 and 2 are the header and the field table, so
  // read 4 is page 2; seeks 1 and 2 belong to the open, so seek 4 is the one before page 2 is
  // written; write 2 is page 2 itself. The last case returns 0 and not -1, which has to count as a
  // failure too.
  const Case cases[] = {
      {"open", Op::kOpen, 1, -1, kCannotOpen, "", 0, 0, false},
      {"seek to the end", Op::kSeek, 1, -1, kCannotSeekToEof, "", 0, 0, true},
      {"seek to the start", Op::kSeek, 2, -1, kCannotSeekToBof, "", 0, 0, true},
      {"header read", Op::kRead, 1, -1, kReadFailed, "", 0, 0, true},
      {"short header read", Op::kRead, 1, 15, kReadFailed, "", 0, 0, true},
      {"field table read", Op::kRead, 2, 8, kReadFailed, "", 0, 0, true},
      {"page read", Op::kRead, 4, -1, kReadFailed, "Menu  1: Page  2: failed to read\n", 1, 0,
       true},
      {"short page read", Op::kRead, 4, 19, kReadFailed, "Menu  1: Page  2: failed to read\n", 1, 0,
       true},
      {"seek back", Op::kSeek, 4, -1, kSeekFailed, "Menu  1: Page  2: error occured\n", 1, 0, true},
      {"write", Op::kWrite, 2, -1, kWriteFailed, "Menu  1: Page  2: error occured\n", 1, 0, true},
      {"short write", Op::kWrite, 2, 6, kWriteFailed, "Menu  1: Page  2: error occured\n", 1, 6,
       true},
      {"last page write", Op::kWrite, 3, 0, kWriteFailed, "Menu  1: Page  3: error occured\n", 2, 0,
       true},
  };
  MenuSpec spec;
  spec.records = {make_record(0, 0, 1, 4, 3, 3)};
  for (const Case& c : cases) {
    MemoryDos dos;
    dos::FaultDos faults(dos);
    dos::StringOutput out;
    work::WorkFile work;
    const dos::FindRecord find_record{};
    Converter converter(faults, out, work, find_record, map_, page_);
    const Bytes before = build(spec);
    dos.add_file("C:\\MAIN.MEN", before);
    faults.fail_call(c.op, c.nth, c.moved);

    EXPECT_EQ(converter.convert_named_file("C:\\", "MAIN.MEN"), c.code) << c.name;
    EXPECT_EQ(converter.error_code(), c.code) << c.name;
    EXPECT_EQ(out.text(), "\nFile: C:\\MAIN.MEN\n" + c.lines) << c.name;
    Bytes expected = before;
    for (int p = 0; p < c.pages_converted; ++p) {
      expected = translated(expected, page_start(spec.records[0], p), 20);
    }
    // Pages are counted from 0 here, so the number of converted pages is also the index of the
    // failing one. A write that stops after 6 bytes leaves three translated attributes there; with
    // 0 this changes nothing.
    expected =
        translated(expected, page_start(spec.records[0], c.pages_converted), c.written_of_next);
    EXPECT_EQ(*dos.file("C:\\MAIN.MEN"), expected) << c.name;
    EXPECT_EQ(dos.open_handles(), c.open_after ? 1 : 0) << c.name;
    // The handle kept in the work file has to agree with the handles really open. Only a failed
    // open leaves none; after every later failure the file stays open.
    EXPECT_EQ(work.work_handle >= 0, c.open_after) << c.name;
  }
}

TEST_F(ConverterTest, IdentityMapWritesEveryPageBackUnchanged) {
  colour::reset_attribute_map(map_);
  MenuSpec spec;
  spec.records = {make_record(2, 2, 4, 9, 3, 1), make_record(0, 0, 24, 79, 2, 0)};
  const Bytes before = add(spec);
  EXPECT_EQ(convert(), kOk);
  EXPECT_EQ(file(), before);
  // One write for each of the 3 + 2 pages: a page is written back even when translating it changed
  // no byte.
  EXPECT_EQ(faults_.call_count(Op::kWrite), 5);
}

TEST_F(ConverterTest, OnlyAttributeBytesOfPagesChange) {
  MenuSpec spec;
  // One field, so the pages start at an odd offset of the file.
  spec.records = {make_record(0, 0, 2, 3, 2, 1), make_record(4, 4, 4, 6, 1, 0)};
  const Bytes before = add(spec);
  EXPECT_EQ(convert(), kOk);
  const Bytes& after = file();
  ASSERT_EQ(after.size(), before.size());

  const RecordSpec& a = spec.records[0];
  const std::size_t second_record = page_start(a, 2);
  struct Range {
    std::size_t start;
    std::size_t length;
  };
  const Range pages[] = {{page_start(a, 0), 24}, {page_start(a, 1), 24}, {second_record + 16, 6}};
  // Goes through every byte of the file, so a change to a header, a field table or a character is
  // caught as surely as a missed attribute.
  for (std::size_t i = 0; i < before.size(); ++i) {
    bool attribute = false;
    for (const Range& p : pages) {
      if (i >= p.start && i < p.start + p.length && (i - p.start) % 2 == 1) attribute = true;
    }
    if (attribute) {
      EXPECT_EQ(after[i], map_[before[i]]) << i;
    } else {
      EXPECT_EQ(after[i], before[i]) << i;
    }
  }
}

TEST_F(ConverterTest, PagesLargerThanTheBufferGoThroughInPieces) {
  struct Case {
    uint16_t last;  // rectangle 0,0 .. last,last
    uint16_t page_size;
    std::vector<int32_t> piece_reads;
  };
  // The buffer holds 11616 bytes, so 20000 splits into 11616 + 8384, and 64514 into five full
  // pieces (58080) and 6434. All pieces are of even length, so each one starts on a character and
  // the attributes stay at odd distances within it.
  const Case cases[] = {
      {99, 20000, {11616, 8384}},
      {254, 64514, {11616, 11616, 11616, 11616, 11616, 6434}},
  };
  for (const Case& c : cases) {
    MemoryDos dos;
    dos::FaultDos faults(dos);
    dos::StringOutput out;
    work::WorkFile work;
    const dos::FindRecord find_record{};
    Converter converter(faults, out, work, find_record, map_, page_);
    MenuSpec spec;
    spec.records = {make_record(0, 0, c.last, c.last, 2, 1)};
    ASSERT_EQ(header_for(spec.records[0]).page_size, c.page_size);
    const Bytes before = build(spec);
    dos.add_file("C:\\BIG.MEN", before);
    converter.set_verbose(true);

    EXPECT_EQ(converter.convert_named_file("C:\\", "BIG.MEN"), kOk) << c.page_size;
    EXPECT_EQ(out.text().substr(out.text().find("Menu")),
              "Menu  1: Page  1: converted ok\n"
              "Menu  1: Page  2: converted ok\n")
        << c.page_size;
    EXPECT_EQ(*dos.file("C:\\BIG.MEN"), expected_after(spec)) << c.page_size;

    // Each page is first read through piece by piece without a write; then
    // each piece: one read of at most the buffer's size, one seek back to
    // where it began, one write of the same length.
    std::vector<int32_t> reads;
    for (const auto& call : faults.calls()) {
      // Headers are read with 16 bytes and the table of one field with 3, so this limit leaves
      // only the reads of page pieces.
      if (call.op == Op::kRead && call.argument > 16) reads.push_back(call.argument);
    }
    std::vector<int32_t> expected_reads;
    // Four passes: two pages, each read through once and then read again to be converted. Only the
    // second pass over a page writes, which is why the number of writes is twice the number of
    // pieces and not four times.
    for (int pass = 0; pass < 4; ++pass) {
      expected_reads.insert(expected_reads.end(), c.piece_reads.begin(), c.piece_reads.end());
    }
    EXPECT_EQ(reads, expected_reads) << c.page_size;
    EXPECT_EQ(faults.call_count(Op::kWrite), static_cast<int>(2 * c.piece_reads.size()))
        << c.page_size;
  }
}

TEST_F(ConverterTest, FailureInAPieceGivesOneLineForThePage) {
  struct Case {
    const char* name;
    Op op;
    int nth;
    ConvertError code;
    const char* line;
    std::size_t converted;  // leading bytes of the page written translated
  };
  // Reads: header, field table, the two pieces read through, then the
  // pieces converted; seeks: two at the open, the seek back after the read
  // through, then one per piece. A page that cannot be read whole is left as
  // it was; a failure after the read through leaves the pieces before it
  // converted.
  const Case cases[] = {
      {"first piece read through", Op::kRead, 3, kReadFailed, "Menu  1: Page  1: failed to read\n",
       0},
      {"second piece read through", Op::kRead, 4, kReadFailed, "Menu  1: Page  1: failed to read\n",
       0},
      {"seek back after the read through", Op::kSeek, 3, kSeekFailed,
       "Menu  1: Page  1: error occured\n", 0},
      {"first piece seek", Op::kSeek, 4, kSeekFailed, "Menu  1: Page  1: error occured\n", 0},
      {"second piece read", Op::kRead, 6, kReadFailed, "Menu  1: Page  1: failed to read\n", 11616},
      {"second piece seek", Op::kSeek, 5, kSeekFailed, "Menu  1: Page  1: error occured\n", 11616},
      {"second piece write", Op::kWrite, 2, kWriteFailed, "Menu  1: Page  1: error occured\n",
       11616},
  };
  MenuSpec spec;
  spec.records = {make_record(0, 0, 99, 99, 1, 1)};
  for (const Case& c : cases) {
    MemoryDos dos;
    dos::FaultDos faults(dos);
    dos::StringOutput out;
    work::WorkFile work;
    const dos::FindRecord find_record{};
    Converter converter(faults, out, work, find_record, map_, page_);
    const Bytes before = build(spec);
    dos.add_file("C:\\BIG.MEN", before);
    faults.fail_call(c.op, c.nth);

    EXPECT_EQ(converter.convert_named_file("C:\\", "BIG.MEN"), c.code) << c.name;
    EXPECT_EQ(out.text(), std::string("\nFile: C:\\BIG.MEN\n") + c.line) << c.name;
    EXPECT_EQ(*dos.file("C:\\BIG.MEN"),
              translated(before, page_start(spec.records[0], 0), c.converted))
        << c.name;
  }
}

TEST_F(ConverterTest, ALargePageCutShortIsLeftAsItWas) {
  // The file ends inside the second piece of the second page: the first page
  // is converted, the second not at all.
  MenuSpec spec;
  spec.records = {make_record(0, 0, 99, 99, 2, 0)};
  Bytes before = build(spec);
  // Of 40016 bytes 39916 are left. Page 2 starts at 20016 and its second piece at 31632, so that
  // piece has only 8284 of its 8384 bytes. Were the page not read through first, its first piece
  // would already have been rewritten when the short one was met.
  before.resize(before.size() - 100);
  dos_.add_file("C:\\BIG.MEN", before);

  EXPECT_EQ(converter_.convert_named_file("C:\\", "BIG.MEN"), kReadFailed);
  EXPECT_EQ(out_.text(), "\nFile: C:\\BIG.MEN\nMenu  1: Page  2: failed to read\n");
  EXPECT_EQ(*dos_.file("C:\\BIG.MEN"), translated(before, page_start(spec.records[0], 0), 20000));
}

TEST_F(ConverterTest, RewriteRefusesMoreThanTheBufferHolds) {
  dos_.add_file(kPath, Bytes(20000, 0x11));
  work_.work_handle = dos_.sys_open(kPath, dos::kOpenReadWrite);
  // Stands for the state after a read that ended at the end of the file. Stepping back by the
  // refused length would still give a valid offset, so it is the length test alone that stops the
  // call before any seek or write.
  work_.position = 20000;
  faults_.clear_calls();
  EXPECT_EQ(converter_.rewrite_page(static_cast<uint16_t>(work::kPageBufferSize + 2)),
            kWriteFailed);
  EXPECT_TRUE(faults_.calls().empty());
  EXPECT_EQ(file(), Bytes(20000, 0x11));
}

TEST_F(ConverterTest, OneReadSeekAndWritePerPage) {
  MenuSpec spec;
  spec.records = {make_record(0, 0, 1, 1, 2, 2), make_record(0, 0, 2, 2, 2, 1)};
  add(spec);
  EXPECT_EQ(convert(), kOk);
  // The seek is needed because the read leaves the file pointer behind the page; writing straight
  // away would put the page over whatever follows it.
  const std::vector<Op> page = {Op::kRead, Op::kSeek, Op::kWrite};
  std::vector<Op> expected;
  for (int r = 0; r < 2; ++r) {
    expected.push_back(Op::kRead);  // header
    expected.push_back(Op::kRead);  // field table
    for (int p = 0; p < 2; ++p) expected.insert(expected.end(), page.begin(), page.end());
  }
  expected.push_back(Op::kClose);
  EXPECT_EQ(ops_after_open(), expected);
  // Every seek goes back to where the page's read began.
  const auto& calls = faults_.calls();
  // Starts after the open and its two seeks, the first of which goes to the end of the file and so
  // would not pass these checks.
  for (std::size_t i = 3; i < calls.size(); ++i) {
    if (calls[i].op == Op::kSeek) {
      EXPECT_EQ(calls[i].origin, dos::kSeekFromStart);
      EXPECT_EQ(calls[i].result, calls[i].argument);
    }
  }
}

TEST_F(ConverterTest, FullPathIsCutAtTheEndOfTheBuffer) {
  // The name would make 258 characters, but the path holds 255 and a NUL, so only the five
  // characters "MAIN." still fit. The file is announced under the cut path before the open fails.
  const std::string directory = "C:\\" + std::string(246, 'D') + "\\";  // 250 characters
  work_.current_path.back() = 'X';                                      // must become the NUL

  EXPECT_EQ(converter_.convert_named_file(directory.c_str(), "MAIN.MEN"), kCannotOpen);
  // The length covers the directory part only, without the appended name, so that the next file's
  // name can be put in the same place.
  EXPECT_EQ(work_.current_path_length, directory.size());
  const std::string cut = directory + "MAIN.";
  EXPECT_EQ(std::string(work_.current_path.data()), cut);
  EXPECT_EQ(work_.current_path.back(), '\0');
  EXPECT_EQ(out_.text(), "\nFile: " + cut + "\n");
  EXPECT_EQ(converter_.files_selected(), 1u);
}

}  // namespace
}  // namespace hueshift::menufile
