/*
 * Checks load_color_table against an in-memory DOS: the text it accepts, the map entries it
 * stores, the exact text it prints, and the state it leaves in the work file and page buffer. A
 * test puts COLORS.TAB in place, runs the load, and compares the whole map with an identity map
 * plus the expected changes, so a stray write to another entry shows too. The fixture runs its
 * loads through a FaultDos, which records the calls; the two table-driven tests build a new DOS,
 * output, work file and map for each case. Success and bad entries end with the file closed, while
 * an error after the open and before parsing leaves it open.
 */
#include "colour/colour_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dos/output.h"
#include "dos/testing/fault_dos.h"
#include "dos/testing/memory_dos.h"
#include "work/convert_error.h"
#include "work/page_buffer.h"
#include "work/work_file.h"

namespace hueshift::colour {
namespace {

using namespace std::string_literals;
using Op = dos::FaultDos::Op;
using work::ConvertError;
using work::kAttributeFileNoData;
using work::kAttributeFileTooBig;
using work::kBadNewColor;
using work::kBadOldColor;
using work::kCannotOpen;
using work::kCannotSeekToBof;
using work::kCannotSeekToEof;
using work::kNeedsEqualSign;
using work::kOk;
using work::kReadFailed;

// Compared as the whole output of a load without errors or a printed map, so one extra line or
// blank fails the tests.
constexpr const char* kProcessing = "\nProcessing color map file: COLORS.TAB\n";

struct Change {
  uint8_t old_attribute;
  uint8_t new_attribute;
};

// Builds the expected map: every attribute maps to itself except those listed. Changes apply in
// order, so the last one for an old attribute wins, as it must in the loader for "1F=70" followed
// by "1F=07".
AttributeMap identity_with(const std::vector<Change>& changes) {
  AttributeMap map{};
  reset_attribute_map(map);
  for (const Change& c : changes) map[c.old_attribute] = c.new_attribute;
  return map;
}

class LoadColorTable : public ::testing::Test {
 protected:
  // The load finds its file through the work file's current path, so the name must be set first.
  // The map starts as zeros and has to be reset, or no comparison with identity_with would hold.
  void SetUp() override {
    reset_attribute_map(map_);
    work::set_current_path(work_, "COLORS.TAB");
  }

  // The file goes into the root of C:, while the load is given only the bare name COLORS.TAB.
  void add_table(const std::string& text) {
    dos_.add_file("C:\\COLORS.TAB", std::vector<uint8_t>(text.begin(), text.end()));
  }

  // Passes faults_ and not dos_, so that calls are recorded even when no fault is set.
  ConvertError load() { return load_color_table(faults_, out_, work_, page_, map_, verbose_); }

  std::string current_path() const { return work_.current_path.data(); }

  dos::MemoryDos dos_;
  // Built on dos_, so it must stay declared after it.
  dos::FaultDos faults_{dos_};
  dos::StringOutput out_;
  work::WorkFile work_;
  // Read when load() is called; a test sets it before that.
  bool verbose_ = false;
  work::PageBuffer page_{};
  AttributeMap map_{};
};

TEST_F(LoadColorTable, ParsesEveryKindOfText) {
  struct Case {
    std::string text;
    std::vector<Change> changes;  // entries stored, before an error too
    ConvertError code;
    const char* entry_error;  // the entry-error line without the name, or nullptr
  };
  // Some results follow from how separators work. In "1G=70" the G only ends the number, so entry
  // 01 changes. "1F=7x0" stores 07, and the 0 left over starts entry 2, which lacks its equal
  // sign. In "1F= ; no value here" the comment is skipped and the 20 of the next line becomes the
  // new colour, leaving "=30" as an entry without an old one. The s suffix keeps the text after an
  // embedded NUL, and the split literal stops \x80 from taking in the digits 2E.
  const Case cases[] = {
      {"1F=70", {{0x1F, 0x70}}, kOk, nullptr},
      {"1f = 70 ; comment", {{0x1F, 0x70}}, kOk, nullptr},
      {"1F=70 2E=07", {{0x1F, 0x70}, {0x2E, 0x07}}, kOk, nullptr},
      {"1F=70,2E=07", {{0x1F, 0x70}, {0x2E, 0x07}}, kOk, nullptr},
      {"1F\r\n=\r\n70\r\n", {{0x1F, 0x70}}, kOk, nullptr},
      {"1F=70;2E=07", {{0x1F, 0x70}}, kOk, nullptr},
      {"001F=0070", {{0x1F, 0x70}}, kOk, nullptr},
      {"0000000000FF=1", {{0xFF, 0x01}}, kOk, nullptr},
      {"1G=70", {{0x01, 0x70}}, kOk, nullptr},
      {"1F=70\r\n1F=07\r\n", {{0x1F, 0x07}}, kOk, nullptr},
      {"FF=00\r\n00=FF\r\n", {{0xFF, 0x00}, {0x00, 0xFF}}, kOk, nullptr},
      {"aB=cD", {{0xAB, 0xCD}}, kOk, nullptr},
      {"\r\n   \t\r\n; only a comment\r\n\r\n", {}, kOk, nullptr},
      {"; 10=20\n1F=70", {{0x1F, 0x70}}, kOk, nullptr},
      {"1F=70;x\r2E=07", {{0x1F, 0x70}, {0x2E, 0x07}}, kOk, nullptr},
      {"1F\0=70"s, {{0x1F, 0x70}}, kOk, nullptr},
      {"1F=70\x80"
       "2E\xFF=07\x1A",
       {{0x1F, 0x70}, {0x2E, 0x07}},
       kOk,
       nullptr},
      {"=70", {}, kBadOldColor, "entry 1: bad OLDCOLOR value"},
      {"100=07", {}, kBadOldColor, "entry 1: bad OLDCOLOR value"},
      {"1F=70\r\nzz=07\r\n", {{0x1F, 0x70}}, kBadOldColor, "entry 2: bad OLDCOLOR value"},
      {"1F 70", {}, kNeedsEqualSign, "entry 1: needs an equal sign for each entry"},
      {"1F", {}, kNeedsEqualSign, "entry 1: needs an equal sign for each entry"},
      {"0x1F=0x70", {}, kNeedsEqualSign, "entry 1: needs an equal sign for each entry"},
      {"1F=", {}, kBadNewColor, "entry 1: bad NEWCOLOR value"},
      {"1F==70", {}, kBadNewColor, "entry 1: bad NEWCOLOR value"},
      {"1F=170", {}, kBadNewColor, "entry 1: bad NEWCOLOR value"},
      {"1F=70=20", {{0x1F, 0x70}}, kBadOldColor, "entry 2: bad OLDCOLOR value"},
      {"1F= ; no value here\r\n20=30\r\n",
       {{0x1F, 0x20}},
       kBadOldColor,
       "entry 2: bad OLDCOLOR value"},
      {"1F=7x0", {{0x1F, 0x07}}, kNeedsEqualSign, "entry 2: needs an equal sign for each entry"},
      {"1F=70 2E=07 =30",
       {{0x1F, 0x70}, {0x2E, 0x07}},
       kBadOldColor,
       "entry 3: bad OLDCOLOR value"},
      {"1F=70 2E=07 30=",
       {{0x1F, 0x70}, {0x2E, 0x07}},
       kBadNewColor,
       "entry 3: bad NEWCOLOR value"},
  };
  // Only page_ is carried over from case to case, so no result may depend on what an earlier load,
  // even a failed one, left in it.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    dos::MemoryDos dos;
    dos.add_file("C:\\COLORS.TAB", std::vector<uint8_t>(c.text.begin(), c.text.end()));
    dos::StringOutput out;
    work::WorkFile work;
    work::set_current_path(work, "COLORS.TAB");
    AttributeMap map{};
    reset_attribute_map(map);

    EXPECT_EQ(load_color_table(dos, out, work, page_, map, false), c.code);
    std::string expected = kProcessing;
    if (c.entry_error != nullptr) expected += "\nCOLORS.TAB: "s + c.entry_error + "\n";
    EXPECT_EQ(out.text(), expected);
    // Entries before a bad one stay stored: "1F=70=20" fails at entry 2 with 1F already changed.
    EXPECT_EQ(map, identity_with(c.changes));
    EXPECT_EQ(work.work_handle, work::kNoHandle);
    // A bad entry is found after the file has been read, and by then the handle must be closed as
    // it is on success.
    EXPECT_EQ(dos.open_handles(), 0);
  }
}

TEST_F(LoadColorTable, HandsBackCurrentPathAndBufferCleared) {
  const std::string text = "1F=70\r\n2E=07\r\n";
  add_table(text);
  // Puts nonzero bytes in the array before the name is set, so that clearing just the name's own
  // characters would be noticed wherever set_current_path leaves the rest alone.
  work_.current_path.fill('x');
  work::set_current_path(work_, "COLORS.TAB");
  // With the buffer filled beforehand, the zeros checked below must come from the load, also
  // behind the 14 bytes of text.
  page_.fill(0xAA);

  ASSERT_EQ(load(), kOk);
  EXPECT_EQ(out_.text(), kProcessing);
  EXPECT_EQ(map_, identity_with({{0x1F, 0x70}, {0x2E, 0x07}}));
  for (char c : work_.current_path) ASSERT_EQ(c, '\0');
  for (uint8_t b : page_) ASSERT_EQ(b, 0);
  EXPECT_EQ(work_.file_size, 0);
  EXPECT_EQ(work_.work_handle, work::kNoHandle);
  EXPECT_EQ(dos_.open_handles(), 0);
  // Opened read-only, sized, read in one go (the whole text) and closed.
  std::vector<Op> ops;
  for (const auto& call : faults_.calls()) ops.push_back(call.op);
  EXPECT_EQ(ops, (std::vector<Op>{Op::kOpen, Op::kSeek, Op::kSeek, Op::kRead, Op::kClose}));
  EXPECT_EQ(faults_.calls()[0].argument, dos::kOpenRead);
  // Index 3 is the read in the sequence above. It must ask for the 14 bytes of the file, not for
  // the size of the buffer.
  EXPECT_EQ(faults_.calls()[3].argument, static_cast<int32_t>(text.size()));
}

TEST_F(LoadColorTable, AcceptsATextThatFillsTheWholeBuffer) {
  // The one entry sits in the very last bytes, so all of the text was read.
  add_table(std::string(work::kPageBufferSize - 5, ' ') + "1F=70");
  // The entry is 5 characters long, so blanks and entry together make exactly kPageBufferSize
  // bytes; one byte more is kAttributeFileTooBig.
  ASSERT_EQ(load(), kOk);
  EXPECT_EQ(out_.text(), kProcessing);
  EXPECT_EQ(map_, identity_with({{0x1F, 0x70}}));
  EXPECT_EQ(faults_.call_count(Op::kRead), 1);
}

// One blank is data without entries and succeeds, whereas a file of zero bytes gives
// kAttributeFileNoData.
TEST_F(LoadColorTable, AcceptsASingleBlankAndChangesNothing) {
  add_table(" ");
  ASSERT_EQ(load(), kOk);
  EXPECT_EQ(out_.text(), kProcessing);
  EXPECT_EQ(map_, identity_with({}));
}

TEST_F(LoadColorTable, ReturnsTheCodeWhenTheFileCannotBeUsed) {
  struct Case {
    const char* name;
    std::string text;
    Op fail_op;
    // Counts calls of fail_op from 1: seek 1 goes to the end of the file, seek 2 back to the
    // start.
    int fail_nth;  // 0: no fault
    // The result given to the faulted call: -1 for a failure, or 3 for a read that delivers 3 of
    // the 5 bytes asked for.
    int32_t moved;
    ConvertError code;
    // Whether the handle is still open afterwards, which holds for every failure here but that of
    // the open itself.
    bool left_open;
  };
  const Case cases[] = {
      {"no such file", "", Op::kOpen, 0, -1, kCannotOpen, false},
      {"seek to the end fails", "1F=70", Op::kSeek, 1, -1, kCannotSeekToEof, true},
      {"seek to the start fails", "1F=70", Op::kSeek, 2, -1, kCannotSeekToBof, true},
      {"one byte too big", std::string(work::kPageBufferSize + 1, ' '), Op::kOpen, 0, -1,
       kAttributeFileTooBig, true},
      {"empty", "", Op::kOpen, 0, -1, kAttributeFileNoData, true},
      {"read fails", "1F=70", Op::kRead, 1, -1, kReadFailed, true},
      {"read comes short", "1F=70", Op::kRead, 1, 3, kReadFailed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dos::MemoryDos dos;
    dos::FaultDos faults(dos);
    // Without the file the open fails by itself, so this case needs no fault. The empty file does
    // have to exist.
    if (c.code != kCannotOpen) {
      dos.add_file("C:\\COLORS.TAB", std::vector<uint8_t>(c.text.begin(), c.text.end()));
    }
    if (c.fail_nth > 0) faults.fail_call(c.fail_op, c.fail_nth, c.moved);
    dos::StringOutput out;
    work::WorkFile work;
    const bool verbose = true;  // a failed load prints no map, verbose or not
    work::set_current_path(work, "COLORS.TAB");
    AttributeMap map{};
    reset_attribute_map(map);

    EXPECT_EQ(load_color_table(faults, out, work, page_, map, verbose), c.code);
    EXPECT_EQ(out.text(), kProcessing);
    EXPECT_EQ(map, identity_with({}));
    // The name stays for the driver's error line.
    EXPECT_EQ(std::string(work.current_path.data()), "COLORS.TAB");
    // The recorded handle and the count of open ones must agree, so that the caller can still
    // close the file through work_handle.
    EXPECT_EQ(work.work_handle >= 0, c.left_open);
    EXPECT_EQ(dos.open_handles(), c.left_open ? 1 : 0);
  }
}

TEST_F(LoadColorTable, PrintsTheMapAfterASuccessfulLoadWhenVerbose) {
  add_table("1F=70\r\n");
  verbose_ = true;
  ASSERT_EQ(load(), kOk);
  dos::StringOutput map_text;
  // The expected text comes from print_attribute_map itself, so this test fixes when the map is
  // printed and from which entries, not its layout.
  print_attribute_map(identity_with({{0x1F, 0x70}}), map_text);
  EXPECT_EQ(out_.text(), kProcessing + map_text.text());
}

TEST_F(LoadColorTable, PrintsNoMapAfterABadEntryWhenVerbose) {
  add_table("1F=70\r\n=07\r\n");
  verbose_ = true;
  EXPECT_EQ(load(), kBadOldColor);
  EXPECT_EQ(out_.text(), kProcessing + "\nCOLORS.TAB: entry 2: bad OLDCOLOR value\n"s);
  // After an error the name is kept, while a successful load clears it.
  EXPECT_EQ(current_path(), "COLORS.TAB");
}

}  // namespace
}  // namespace hueshift::colour
