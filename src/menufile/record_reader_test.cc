/*
 * Checks the reading of one record's header and field table from an in-memory file. The bytes are
 * built from a text description, read once at offset 7, and the outcome is gathered in a snapshot:
 * result, advanced position, parsed structures and number of reads. The tests compare that
 * snapshot with known values, so the cost in DOS calls is checked along with the contents.
 */
#include "menufile/record_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "dos/testing/fault_dos.h"
#include "dos/testing/memory_dos.h"
#include "testkit/menu_writer.h"

namespace hueshift::menufile {
namespace {

using dos::MemoryDos;
using Bytes = std::vector<uint8_t>;

// A record of 1 x 2 cells with two fields and one page, placed at offset 7
// behind seven filler bytes.
Bytes file_with(const char* description, std::size_t cut = 0) {
  Bytes bytes(7, 0xEE);
  Bytes record;
  EXPECT_TRUE(testkit::build_menu_from_description(description, record).ok);
  // The cut comes off the tail; it must not exceed the record's length, or the unsigned
  // subtraction wraps.
  record.resize(record.size() - cut);
  bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

// Takes 26 bytes: a 16-byte header, two 3-byte field entries and 4 bytes of cells. The cuts in the
// failure cases count back from that end.
constexpr const char* kRecord = "menu id=0x0102 rect=3,4,3,5 fields=3:4:5,3:5:5\npage\n";

struct Reading {
  RecordRead read;
  int32_t position = 0;
  MenuHeader header{};
  FieldTable fields{};
  int reads = 0;
};

Reading read_at_7(const Bytes& bytes) {
  MemoryDos dos;
  dos.add_file("C:\\F.MEN", bytes);
  const int16_t handle = dos.sys_open("C:\\F.MEN", dos::kOpenRead);
  EXPECT_EQ(dos.sys_seek(handle, 7, dos::kSeekFromStart), 7);
  Reading r;
  // The position is handed over separately from the handle, so it has to match the seek above.
  r.position = 7;
  dos::FaultDos faults(dos);
  r.read = read_record_header(faults, handle, r.position, r.header, r.fields);
  r.reads = faults.call_count(dos::FaultDos::Op::kRead);
  dos.sys_close(handle);
  return r;
}

TEST(RecordReader, ReadsTheHeaderAndTheFieldTable) {
  const Reading r = read_at_7(file_with(kRecord));
  EXPECT_EQ(r.read.code, work::kOk);
  EXPECT_EQ(r.read.piece, RecordPiece::kNone);
  EXPECT_EQ(r.position, 7 + 16 + 6);
  EXPECT_EQ(r.header.function_search_id, 0x0102);
  EXPECT_EQ(r.header.field_count, 2);
  EXPECT_EQ(r.fields[1].from_col, 5);
  EXPECT_EQ(r.reads, 2);
}

TEST(RecordReader, ARecordWithoutFieldsCostsOneRead) {
  const Reading r = read_at_7(file_with("menu rect=0,0,0,1\npage\n"));
  EXPECT_EQ(r.read.code, work::kOk);
  EXPECT_EQ(r.position, 7 + 16);
  EXPECT_EQ(r.reads, 1);
}

TEST(RecordReader, StopsAtThePieceThatFails) {
  struct Case {
    const char* name;
    Bytes bytes;
    work::ConvertError code;
    RecordPiece piece;
    int32_t offset;
    uint16_t wanted;
    int32_t present;
    int32_t position;  // after the reading
    int reads;
  };
  // Cutting 6 + 4 + 5 leaves 11 of the 16 header bytes; cutting 4 + 2 leaves the header and 4 of
  // the 6 table bytes. A short read leaves the position at the start of the failing piece. Bad
  // data is found after a full header read, so the position is already 23 and no second read
  // follows.
  const Case cases[] = {
      {"no header at all", Bytes(7, 0xEE), work::kReadFailed, RecordPiece::kHeader, 7, 16, 0, 7, 1},
      {"short header", file_with(kRecord, 6 + 4 + 5), work::kReadFailed, RecordPiece::kHeader, 7,
       16, 11, 7, 1},
      {"short field table", file_with(kRecord, 4 + 2), work::kReadFailed, RecordPiece::kFieldTable,
       23, 6, 4, 23, 2},
      {"bad header", file_with("menu rect=0,0,0,1 row_count=2\npage\n"), work::kBadData,
       RecordPiece::kHeader, 7, 16, 16, 23, 1},
      {"129 fields", file_with("menu rect=0,0,0,0 field_count=129\n"), work::kBadData,
       RecordPiece::kHeader, 7, 16, 16, 23, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading r = read_at_7(c.bytes);
    EXPECT_EQ(r.read.code, c.code);
    EXPECT_EQ(r.read.piece, c.piece);
    EXPECT_EQ(r.read.offset, c.offset);
    EXPECT_EQ(r.read.wanted, c.wanted);
    EXPECT_EQ(r.read.present, c.present);
    EXPECT_EQ(r.position, c.position);
    EXPECT_EQ(r.reads, c.reads);
  }
}

}  // namespace
}  // namespace hueshift::menufile
