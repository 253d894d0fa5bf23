/*
 * Checks the read-only scanner against the real converter. Small menu files are built from text
 * descriptions and placed in an in-memory file system; the scanner reads them through a recording
 * visitor, and the converter works on its own fresh copy of the same bytes. The tests then compare
 * error code, stopping place, number of pages and, with an attribute map, the resulting file byte
 * for byte. Others check the offsets handed to the visitor, that nothing is written, a missing
 * file and a page of 20000 bytes.
 */
#include "view/page/menu_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "colour/attribute_map.h"
#include "colour/colour_table.h"
#include "dos/output.h"
#include "dos/testing/fault_dos.h"
#include "dos/testing/memory_dos.h"
#include "menufile/converter.h"
#include "testkit/menu_writer.h"
#include "work/convert_error.h"
#include "work/page_buffer.h"
#include "work/work_file.h"

namespace hueshift::view {
namespace {

using dos::MemoryDos;

// Two records: 2 pages of 2 x 3 cells with two fields, then 1 page of 1 x 2.
constexpr const char* kTwoRecords =
    "menu id=0x0101 rect=1,2,2,4 fields=1:2:4,2:2:4\n"
    "page fill=1F\ntext |abc|\nattr 1E 70 4E\n"
    "page fill=70\ntext |╔═╗|\ntext |╚═╝|\n"
    "menu rect=5,0,5,1\n"
    "page fill=8F\ntext |xy|\n";
// Record 1 is 16 + 6 + 2 x 12 = 46 bytes; record 2 is 16 + 4 = 20.

std::vector<uint8_t> build(const std::string& description) {
  // A description that fails to build is reported with its line, but the test goes on with
  // whatever bytes there are.
  std::vector<uint8_t> bytes;
  const auto result = testkit::build_menu_from_description(description, bytes);
  EXPECT_TRUE(result.ok) << result.line << ": " << result.message;
  return bytes;
}

// Collects what the reader hands over.
class Recorder final : public ScanVisitor {
 public:
  void on_record(const RecordInfo& record) override {
    records.push_back(std::to_string(record.menu_number) + "@" + std::to_string(record.offset));
  }
  void on_page(const RecordInfo& record, uint16_t page_number, int32_t offset, const uint8_t* bytes,
               uint16_t length) override {
    pages.push_back(std::to_string(record.menu_number) + "." + std::to_string(page_number) + "@" +
                    std::to_string(offset));
    // The scanner reads every page into the same buffer, so the bytes must be copied before the
    // next read replaces them. The copy also lets the map be applied without touching the
    // scanner's data.
    std::vector<uint8_t> page(bytes, bytes + length);
    if (map != nullptr) colour::translate_attributes(*map, page.data(), page.size());
    page_offsets.push_back(offset);
    page_bytes.push_back(page);
  }
  const colour::AttributeMap* map = nullptr;
  std::vector<std::string> records;
  std::vector<std::string> pages;
  std::vector<int32_t> page_offsets;
  std::vector<std::vector<uint8_t>> page_bytes;
};

// The converter's side of the comparison: where it stopped, how often it wrote and what it left in
// the file.
struct Conversion {
  work::ConvertError code = work::kOk;
  uint16_t menu = 0;
  uint16_t page = 0;
  int writes = 0;
  std::vector<uint8_t> bytes;  // the file after the conversion
};

// What hueshift's converter does to `bytes` as C:\MAIN.MEN.
Conversion convert(const std::vector<uint8_t>& bytes, uint8_t attributes,
                   const colour::AttributeMap& map) {
  MemoryDos dos;
  dos.add_file("C:\\MAIN.MEN", bytes, attributes);
  // Wraps the file system so that the converter's write calls can be counted.
  dos::FaultDos faults(dos);
  dos::StringOutput out;
  work::WorkFile work;
  const dos::FindRecord find_record{};
  auto page = std::make_unique<work::PageBuffer>();
  menufile::Converter converter(faults, out, work, find_record, map, *page);
  Conversion c;
  c.code = converter.convert_named_file("C:\\", "MAIN.MEN");
  c.menu = converter.menu_number();
  c.page = converter.page_number();
  c.writes = faults.call_count(dos::FaultDos::Op::kWrite);
  work::close_work_file(dos, work);
  // Copied out here because the file system is local to this function.
  c.bytes = *dos.file("C:\\MAIN.MEN");
  return c;
}

// No writer is passed, so the read-only verdict comes from the file's attribute alone.
Verdict scan(const std::vector<uint8_t>& bytes, uint8_t attributes, Recorder& recorder) {
  MemoryDos dos;
  dos.add_file("C:\\MAIN.MEN", bytes, attributes);
  // The buffer is 64 KB, hence on the heap.
  auto page = std::make_unique<PageBytes>();
  return scan_menu_file(dos, "C:\\MAIN.MEN", recorder, *page);
}

TEST(MenuScan, HandsOverEveryRecordAndPageAtItsOffset) {
  Recorder recorder;
  const Verdict v = scan(build(kTwoRecords), dos::kAttrArchive, recorder);
  EXPECT_EQ(v.code, work::kOk);
  EXPECT_EQ(v.records, 2u);
  EXPECT_EQ(v.pages, 3u);
  EXPECT_EQ(v.file_size, 66);
  // Record 1 ends at 46, where record 2 begins. Its pages follow 16 bytes of header and 6 of
  // fields, at 22 and 34; the page of record 2 is at 46 + 16 = 62.
  EXPECT_EQ(recorder.records, (std::vector<std::string>{"1@0", "2@46"}));
  EXPECT_EQ(recorder.pages, (std::vector<std::string>{"1.1@22", "1.2@34", "2.1@62"}));
}

TEST(MenuScan, NeverWritesAndClosesTheFile) {
  MemoryDos memory;
  Recorder recorder;
  const auto bytes = build(kTwoRecords);
  memory.add_file("C:\\MAIN.MEN", bytes);
  dos::FaultDos dos(memory);
  auto page = std::make_unique<PageBytes>();
  scan_menu_file(dos, "C:\\MAIN.MEN", recorder, *page);
  EXPECT_EQ(dos.call_count(dos::FaultDos::Op::kWrite), 0);
  // Both layers must agree that the handle was given back.
  EXPECT_EQ(dos.open_handles(), 0);
  EXPECT_EQ(memory.open_handles(), 0);
  for (const auto& call : dos.calls()) {
    if (call.op == dos::FaultDos::Op::kOpen) {
      EXPECT_EQ(call.argument, dos::kOpenRead);
    }
  }
  EXPECT_EQ(*memory.file("C:\\MAIN.MEN"), bytes);
}

// The fields after the attributes are the expected verdict; the last one counts the pages read
// whole before the stop.
struct VerdictCase {
  const char* name;
  std::string description;
  uint8_t attributes;
  work::ConvertError code;
  Piece piece;
  uint16_t menu;
  uint16_t page;
  int32_t offset;
  uint32_t pages;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VerdictCase. Failures then show the case's name instead of raw bytes.
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class VerdictTest : public ::testing::TestWithParam<VerdictCase> {};

// Each verdict, and the converter's own result on the same bytes: the same
// code at the same menu and page, after rewriting the same number of pages.
TEST_P(VerdictTest, MatchesWhatTheConverterDoes) {
  const VerdictCase& c = GetParam();
  const auto bytes = build(c.description);
  Recorder recorder;
  const Verdict v = scan(bytes, c.attributes, recorder);
  EXPECT_EQ(v.code, c.code);
  EXPECT_EQ(v.piece, c.piece);
  EXPECT_EQ(v.menu, c.menu);
  EXPECT_EQ(v.page, c.page);
  EXPECT_EQ(v.offset, c.offset);
  EXPECT_EQ(v.pages, c.pages);

  const Conversion done = convert(bytes, c.attributes, colour::default_attribute_map());
  EXPECT_EQ(done.code, v.code);
  // After a success the scanner resets its menu and page to 0, and for a read-only file it has
  // read on to the end, so only a stop inside the records can be compared by place.
  if (v.code != work::kOk && v.code != work::kCannotOpen) {
    EXPECT_EQ(done.menu, v.menu);
    EXPECT_EQ(done.page, v.page);
  }
  // A read-only file is still scanned through, so the ReadOnly case counts 3 pages although the
  // converter cannot open the file. Elsewhere each whole page stands for one write.
  if (v.code != work::kCannotOpen) {
    EXPECT_EQ(done.writes, static_cast<int>(v.pages));
  }
}

// The short cases follow from these 23 bytes. Cutting 3 leaves 20, so the page at 19 has 1 byte of
// its 4; cutting 6 leaves 17, so the field table at 16 has 1 byte of its 3. Anything appended
// starts record 2 at 23.
const std::string kOne = "menu rect=0,0,0,1 fields=0:0:1\npage\ntext |ab|\n";  // 16+3+4 bytes

// In BadRowCount the rectangle spans rows 1 to 2, which is 2 rows, while the header claims 3. A
// finished scan, ReadOnly included, reports the end of the file as its offset, here 66.
INSTANTIATE_TEST_SUITE_P(
    Files, VerdictTest,
    ::testing::Values(
        VerdictCase{"Clean", kTwoRecords, dos::kAttrArchive, work::kOk, Piece::kNone, 0, 0, 66, 3},
        VerdictCase{"Empty", "", dos::kAttrArchive, work::kOk, Piece::kNone, 0, 0, 0, 0},
        VerdictCase{"ShortPage", std::string(kTwoRecords) + "cut 1\n", dos::kAttrArchive,
                    work::kReadFailed, Piece::kPage, 2, 1, 62, 2},
        VerdictCase{"ShortFirstPage", kOne + "cut 3\n", dos::kAttrArchive, work::kReadFailed,
                    Piece::kPage, 1, 1, 19, 0},
        VerdictCase{"ShortFieldTable", kOne + "cut 6\n", dos::kAttrArchive, work::kReadFailed,
                    Piece::kFieldTable, 1, 0, 16, 0},
        VerdictCase{"ShortHeader", kOne + "raw 01 02 03 04 05\n", dos::kAttrArchive,
                    work::kReadFailed, Piece::kHeader, 2, 0, 23, 1},
        VerdictCase{"ZeroHeaderAfterLastRecord",
                    kOne + "raw 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n",
                    dos::kAttrArchive, work::kBadData, Piece::kHeader, 2, 0, 23, 1},
        VerdictCase{"BadRowCount", kOne + "menu rect=1,0,2,1 row_count=3\npage\n",
                    dos::kAttrArchive, work::kBadData, Piece::kHeader, 2, 0, 23, 1},
        VerdictCase{"TooManyFields", "menu rect=0,0,0,0 field_count=129\n", dos::kAttrArchive,
                    work::kBadData, Piece::kHeader, 1, 0, 0, 0},
        VerdictCase{"ReadOnly", kTwoRecords, dos::kAttrArchive | dos::kAttrReadOnly,
                    work::kCannotOpen, Piece::kNone, 0, 0, 66, 3}),
    [](const ::testing::TestParamInfo<VerdictCase>& param_info) {
      // GoogleTest puts this into the test's name, so case names must be unique and made of
      // letters and digits.
      return std::string(param_info.param.name);
    });

TEST(MenuScan, MissingFileCannotBeOpened) {
  MemoryDos dos;
  Recorder recorder;
  auto page = std::make_unique<PageBytes>();
  const Verdict v = scan_menu_file(dos, "C:\\NONE.MEN", recorder, *page);
  EXPECT_EQ(v.code, work::kCannotOpen);
  EXPECT_FALSE(v.read_only);
  EXPECT_TRUE(recorder.records.empty());
}

TEST(MenuScan, PageLargerThanTheWorkBufferIsHandedOverWhole) {
  // 100 x 100 cells: 20000 bytes a page, more than the converter's buffer.
  const auto bytes = build("menu rect=0,0,99,99\npage fill=1F\npage fill=4E\n");
  Recorder recorder;
  const Verdict v = scan(bytes, dos::kAttrArchive, recorder);
  EXPECT_EQ(v.code, work::kOk);
  ASSERT_EQ(recorder.page_bytes.size(), 2u);
  EXPECT_EQ(recorder.page_bytes[1].size(), 20000u);
  // The last byte of the second page is the attribute of its last cell, so this shows that the
  // page arrived to its very end and was not left over from the first, filled with 1F.
  EXPECT_EQ(recorder.page_bytes[1][19999], 0x4E);
}

// The pages the viewer shows through a map are the pages hueshift writes:
// compared byte for byte with the file that the converter rewrote.
void expect_mapped_pages_match(const std::vector<uint8_t>& original,
                               const colour::AttributeMap& map) {
  // The scanner itself never translates; the recorder applies the map to its copies.
  Recorder recorder;
  recorder.map = &map;
  ASSERT_EQ(scan(original, dos::kAttrArchive, recorder).code, work::kOk);
  const Conversion done = convert(original, dos::kAttrArchive, map);
  ASSERT_EQ(done.code, work::kOk);
  ASSERT_EQ(done.bytes.size(), original.size());

  // Starting from the original keeps headers and field tables as they were, so the comparison also
  // fails if the converter changes a byte outside the pages.
  std::vector<uint8_t> expected = original;
  for (std::size_t i = 0; i < recorder.page_bytes.size(); ++i) {
    std::memcpy(expected.data() + recorder.page_offsets[i], recorder.page_bytes[i].data(),
                recorder.page_bytes[i].size());
  }
  EXPECT_EQ(done.bytes, expected);
}

TEST(MenuScan, MonoPagesAreTheConvertedPages) {
  expect_mapped_pages_match(build(kTwoRecords), colour::default_attribute_map());
}

TEST(MenuScan, ColourTablePagesAreTheConvertedPages) {
  // A table with a chain (1F->70, 70->07) and a blink attribute.
  MemoryDos dos;
  // All four attributes on the left occur in kTwoRecords, so each entry is put to use; 1E in its
  // first page has no entry.
  const std::string table = "1F=70 70=07\n8F=1E ; blink\n4E=CF\n";
  dos.add_file("C:\\COLORS.TAB", std::vector<uint8_t>(table.begin(), table.end()));
  work::WorkFile work;
  auto page = std::make_unique<work::PageBuffer>();
  // The loader is given no path of its own, so the table's path must be set in the work file
  // before the call.
  work::set_current_path(work, "C:\\COLORS.TAB");
  colour::AttributeMap map{};
  colour::reset_attribute_map(map);
  dos::StringOutput out;
  ASSERT_EQ(colour::load_color_table(dos, out, work, *page, map, false), work::kOk);
  expect_mapped_pages_match(build(kTwoRecords), map);
}

}  // namespace
}  // namespace hueshift::view
