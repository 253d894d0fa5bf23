// The converter with a run buffer against the page-by-page loop it uses
// without one: the same files, output and results for every file, cut short
// anywhere, and for a read or write that stops at any byte, verbose or not,
// both for files read whole and for files read in runs of pages; and the
// calls that this saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dos/find_record.h"
#include "dos/testing/fault_dos.h"
#include "dos/testing/memory_dos.h"
#include "dos/wrap/dos_wrapper.h"
#include "menufile/converter.h"
#include "testkit/fixture_menus.h"
#include "testkit/menu_writer.h"
#include "work/convert_error.h"
#include "work/page_buffer.h"
#include "work/run_buffer.h"
#include "work/work_file.h"

namespace hueshift::menufile {
namespace {

using dos::FaultDos;
using dos::MemoryDos;
using Op = FaultDos::Op;
using Bytes = std::vector<uint8_t>;
using work::ConvertError;

constexpr const char* kPath = "C:\\MAIN.MEN";

// Keeps the position of the one file open and makes the first read or write
// that reaches byte `at` of it stop there, as a host does at the end of a
// file or at a failing block: it moves the bytes before `at` and fails
// outright (-1) only when `at` is where it begins. Also asks for a stop once
// `stop_after_writes` writes are done.
class StopAtByte final : public dos::DosWrapper {
 public:
  using DosWrapper::DosWrapper;

  Op op = Op::kRead;
  int64_t at = -1;  // -1: no fault
  int stop_after_writes = -1;

  int16_t sys_open(const char* path, uint16_t mode) override {
    position_ = 0;
    return inner().sys_open(path, mode);
  }
  int32_t sys_read(int16_t handle, void* buffer, uint32_t count) override {
    return transfer(Op::kRead, count,
                    [&](uint32_t n) { return inner().sys_read(handle, buffer, n); });
  }
  int32_t sys_write(int16_t handle, const void* buffer, uint32_t count) override {
    const int32_t moved = transfer(
        Op::kWrite, count, [&](uint32_t n) { return inner().sys_write(handle, buffer, n); });
    ++writes_;
    return moved;
  }
  int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) override {
    const int32_t result = inner().sys_seek(handle, offset, origin);
    if (result >= 0) position_ = result;
    return result;
  }
  int stop_requested() override { return writes_ == stop_after_writes ? 15 : 0; }

 private:
  template <typename Move>
  int32_t transfer(Op kind, uint32_t count, Move move) {
    uint32_t allowed = count;
    if (kind == op && at >= position_ && at < position_ + count) {
      allowed = static_cast<uint32_t>(at - position_);
      at = -1;  // one fault
      if (allowed == 0) return -1;
    }
    const int32_t moved = move(allowed);
    if (moved > 0) position_ += moved;
    return moved;
  }

  int64_t position_ = 0;
  int writes_ = 0;
};

struct Outcome {
  ConvertError code = work::kOk;
  std::string output;
  Bytes file;
  int open_handles = 0;
  int reads = 0;
  int writes = 0;
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.code == b.code && a.output == b.output && a.file == b.file &&
         a.open_handles == b.open_handles;
}

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "code " << o.code << ", " << o.file.size() << " bytes, output:\n" << o.output;
}

colour::AttributeMap changing_map() {
  colour::AttributeMap map{};
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i ^ 0x5A);
  return map;
}

// The ways a file is converted: page by page (no run buffer), through a run
// buffer that grows to hold the file (read whole), and through one that stays
// at its least (a file larger than that in runs of pages).
enum class Way { kPages, kWhole, kRuns };

// Converts `bytes` as C:\MAIN.MEN in the way `way`, with a fault at byte `at`
// of reads or writes (`op`), or a stop after `stop_after_writes` writes.
Outcome convert(const Bytes& bytes, Way way, bool verbose, Op op = Op::kRead, int64_t at = -1,
                int stop_after_writes = -1) {
  static work::PageBuffer page;
  static work::RunBuffer whole;
  static work::RunBuffer runs(work::kRunBufferMinimum);
  static const colour::AttributeMap map = changing_map();
  MemoryDos memory;
  memory.add_file(kPath, bytes);
  FaultDos counted(memory);
  StopAtByte dos(counted);
  dos.op = op;
  dos.at = at;
  dos.stop_after_writes = stop_after_writes;
  dos::StringOutput out;
  work::WorkFile work;
  const dos::FindRecord find_record{};
  Converter converter(dos, out, work, find_record, map, page);
  converter.set_verbose(verbose);
  if (way != Way::kPages) converter.set_run_buffer(way == Way::kWhole ? &whole : &runs);
  Outcome o;
  o.code = converter.convert_named_file("C:\\", "MAIN.MEN");
  o.output = out.text();
  o.file = *memory.file(kPath);
  o.open_handles = memory.open_handles();
  o.reads = counted.call_count(Op::kRead);
  o.writes = counted.call_count(Op::kWrite);
  return o;
}

testkit::RecordSpec record(uint16_t lower, uint16_t right, int pages, int fields) {
  return testkit::make_record(0, 0, lower, right, pages, fields, static_cast<uint16_t>(pages), {},
                              3);
}

Bytes build(const std::vector<testkit::RecordSpec>& records, std::size_t trailing = 0) {
  testkit::MenuSpec spec;
  spec.records = records;
  spec.trailing = Bytes(trailing, 0x33);
  Bytes bytes;
  EXPECT_TRUE(testkit::build_menu_file(spec, bytes).ok);
  return bytes;
}

// Small files (read whole) and one larger than the run buffer (runs of
// pages): small and empty pages, records without pages or fields, pages
// larger than the page buffer, trailing bytes.
std::vector<Bytes> files() {
  return {
      build({record(0, 1, 2, 2), record(1, 2, 3, 0), record(0, 0, 0, 1)}),
      build({record(69, 89, 1, 1), record(5, 5, 1, 0)}),
      build({record(0, 0, 0, 0), record(0xFFFF, 3, 2, 1), record(2, 3, 2, 1)}, 5),
      build({record(24, 79, 3, 2)}),
      build({record(24, 79, 20, 3), record(43, 131, 7, 1), record(99, 99, 2, 0)}),
  };
}

// The offsets worth a fault or a cut: next to where every header, field
// table and page begins (and the file ends), and every 211th byte (every
// 4999th of a large file).
std::vector<std::size_t> offsets(const Bytes& bytes) {
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  while (at + 16 <= bytes.size()) {
    starts.push_back(at);
    const std::size_t page_size = bytes[at + 2] | (bytes[at + 3] << 8);
    const std::size_t pages = bytes[at + 12];
    at += 16;
    starts.push_back(at);
    at += 3 * std::size_t{bytes[at - 3]};
    for (std::size_t p = 0; p <= pages; ++p, at += page_size) starts.push_back(at);
    at -= page_size;
  }
  starts.push_back(bytes.size());
  std::vector<std::size_t> result;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    bool near = i % (bytes.size() > 20000 ? 4999 : 211) == 0;
    for (std::size_t s : starts) near = near || (i + 1 >= s && i <= s + 2);
    if (near) result.push_back(i);
  }
  return result;
}

// Where the pages of a size other than 0 lie: [start, end) of each.
std::vector<std::pair<std::size_t, std::size_t>> page_ranges(const Bytes& bytes) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  std::size_t at = 0;
  while (at + 16 <= bytes.size()) {
    const std::size_t page_size = bytes[at + 2] | (bytes[at + 3] << 8);
    const std::size_t pages = bytes[at + 12];
    at += 16 + 3 * std::size_t{bytes[at + 13]};
    for (std::size_t p = 0; p < pages && page_size != 0; ++p, at += page_size) {
      ranges.emplace_back(at, at + page_size);
    }
  }
  return ranges;
}

// The byte at which the page-by-page loop meets a write that stops at `at`
// when a file read whole is written back with one call: that call also
// covers the headers and field tables between the first page and the last,
// which the loop never writes, so a stop there fails the next page, as a
// write stopping at that page's start does in the loop.
int64_t write_stop_for_the_loop(const Bytes& bytes, std::size_t at) {
  const auto ranges = page_ranges(bytes);
  if (ranges.empty() || at < ranges.front().first || at >= ranges.back().second) {
    return static_cast<int64_t>(at);
  }
  for (const auto& [start, end] : ranges) {
    if (at < end) return static_cast<int64_t>(std::max(at, start));
  }
  return static_cast<int64_t>(at);
}

TEST(ConverterRuns, TheSameAsPageByPageForFilesCutShortAnywhere) {
  for (const Bytes& whole : files()) {
    for (std::size_t length : offsets(whole)) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      for (bool verbose : {false, true}) {
        const Outcome by_page = convert(cut, Way::kPages, verbose);
        for (Way way : {Way::kWhole, Way::kRuns}) {
          ASSERT_EQ(convert(cut, way, verbose), by_page)
              << whole.size() << " bytes cut to " << length << (verbose ? ", verbose" : "")
              << (way == Way::kWhole ? ", whole" : ", runs");
        }
      }
    }
  }
}

TEST(ConverterRuns, TheSameAsPageByPageForATransferStoppingAtAnyByte) {
  for (const Bytes& bytes : files()) {
    for (Op op : {Op::kRead, Op::kWrite}) {
      for (std::size_t at : offsets(bytes)) {
        for (bool verbose : {false, true}) {
          for (Way way : {Way::kWhole, Way::kRuns}) {
            const auto where = static_cast<int64_t>(at);
            // Only a file read whole is written back with its headers.
            const bool one_write = way == Way::kWhole || bytes.size() <= work::kRunBufferMinimum;
            const int64_t loop_where =
                op == Op::kWrite && one_write ? write_stop_for_the_loop(bytes, at) : where;
            ASSERT_EQ(convert(bytes, way, verbose, op, where),
                      convert(bytes, Way::kPages, verbose, op, loop_where))
                << bytes.size() << " bytes, " << (op == Op::kRead ? "read" : "write")
                << " stops at " << at << (way == Way::kWhole ? ", whole" : ", runs");
          }
        }
      }
    }
  }
}

TEST(ConverterRuns, OneReadAndOneWriteForAFileReadWholeAndOneWritePerRunOtherwise) {
  const std::vector<Bytes> all = files();
  struct Case {
    std::size_t file;
    Way way;
    int reads;
    int writes;
  };
  // Read whole: one read, and one write from the first page to the last.
  // File 4 in runs (it is larger than the least run buffer): per record a
  // header and a field table read, then runs of pages: 20 pages of 4000
  // bytes in runs of 16 and 4, 7 of 11616 in runs of 5 and 2, 2 of 20000 in
  // one run.
  const Case cases[] = {{0, Way::kWhole, 1, 1}, {1, Way::kWhole, 1, 1},
                        {3, Way::kWhole, 1, 1}, {4, Way::kWhole, 1, 1},
                        {0, Way::kRuns, 1, 1},  {4, Way::kRuns, 2 + 2 + 1 + 2 + 2 + 1, 2 + 2 + 1}};
  for (const Case& c : cases) {
    const Outcome runs = convert(all[c.file], c.way, false);
    EXPECT_EQ(runs.code, work::kOk) << c.file;
    EXPECT_EQ(runs.reads, c.reads) << c.file;
    EXPECT_EQ(runs.writes, c.writes) << c.file;
    EXPECT_EQ(runs, convert(all[c.file], Way::kPages, false)) << c.file;
  }
}

TEST(ConverterRuns, AWholeFileWriteStoppingInAHeaderFailsThePageAfterIt) {
  // File 0: record 1 (header, field table of 2, pages 1 and 2 of 4 bytes),
  // record 2 (header, pages 1 to 3 of 12 bytes). The write from the first
  // page to the last stops at record 2's header.
  const Bytes bytes = files()[0];
  const std::size_t second_header = 16 + 6 + 2 * 4;
  const Outcome stopped =
      convert(bytes, Way::kWhole, false, Op::kWrite, static_cast<int64_t>(second_header));
  EXPECT_EQ(stopped.code, work::kWriteFailed);
  EXPECT_EQ(stopped.output, "\nFile: C:\\MAIN.MEN\nMenu  2: Page  1: error occured\n");
  Bytes expected = bytes;
  for (std::size_t i = 16 + 6 + 1; i < second_header; i += 2) expected[i] = expected[i] ^ 0x5A;
  EXPECT_EQ(stopped.file, expected);
}

TEST(ConverterRuns, AStopIsHonouredAfterEachWrite) {
  const std::vector<Bytes> all = files();
  for (Way way : {Way::kWhole, Way::kRuns}) {
    for (std::size_t f : {std::size_t{0}, std::size_t{4}}) {
      const Bytes& bytes = all[f];
      const Outcome full = convert(bytes, way, true);
      for (int writes = 1; writes <= full.writes; ++writes) {
        const Outcome stopped = convert(bytes, way, true, Op::kRead, -1, writes);
        EXPECT_EQ(stopped.code, work::kInterrupted) << f << " after " << writes;
        EXPECT_EQ(stopped.writes, writes) << f << " after " << writes;
        EXPECT_EQ(stopped.open_handles, 0) << f << " after " << writes;
        // The output so far is the whole run's up to the last page written.
        EXPECT_EQ(full.output.compare(0, stopped.output.size(), stopped.output), 0) << f;
      }
    }
  }
}

TEST(ConverterRuns, AFailingSeekBeforeARunFailsItsFirstPage) {
  // File 4's first record: pages 1 to 16 in the first run, 17 to 20 in the
  // second; the seek back before the second run's write fails.
  const Bytes bytes = files()[4];
  static work::PageBuffer page;
  static work::RunBuffer run(work::kRunBufferMinimum);
  const colour::AttributeMap map = changing_map();
  MemoryDos memory;
  memory.add_file(kPath, bytes);
  FaultDos dos(memory);
  dos.fail_call(Op::kSeek, 4);  // after the open's two and the first run's
  dos::StringOutput out;
  work::WorkFile work;
  const dos::FindRecord find_record{};
  Converter converter(dos, out, work, find_record, map, page);
  converter.set_run_buffer(&run);
  EXPECT_EQ(converter.convert_named_file("C:\\", "MAIN.MEN"), work::kSeekFailed);
  EXPECT_EQ(out.text(), "\nFile: C:\\MAIN.MEN\nMenu  1: Page 17: error occured\n");
  Bytes expected = bytes;
  const std::size_t first_page = 16 + 3 * 3;
  for (std::size_t i = first_page + 1; i < first_page + std::size_t{16} * 4000; i += 2) {
    expected[i] = map[expected[i]];
  }
  EXPECT_EQ(*memory.file(kPath), expected);
}

}  // namespace
}  // namespace hueshift::menufile
