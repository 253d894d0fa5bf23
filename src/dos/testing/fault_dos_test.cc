/*
 * Exercises the fault-injecting wrapper first over an in-memory backend, then over real files in a
 * scratch directory. A test builds the backend before the wrapper that refers to it, prepares
 * files directly in the backend, and makes its calls through the wrapper. Results are checked on
 * both sides: what the caller is told, and what the backend holds afterwards. Faults count from
 * the moment they are armed, so the order of arming and calling decides which call is hit.
 */
#include "dos/testing/fault_dos.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/posix/posix_dos.h"
#include "dos/testing/memory_dos.h"
#include "testkit/scratch_dir.h"

namespace hueshift::dos {
namespace {

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string text_of(const std::vector<uint8_t>* data) {
  return data == nullptr ? "<none>" : std::string(data->begin(), data->end());
}

// Flattens a whole search into one string: "A 20|end 18" is one record with attribute byte 0x20,
// then a call that returned 18. Attributes print in hex, the final code in decimal. The record is
// local, so a later search has to set its own transfer area first.
std::string search(Dos& dos, const char* pattern, uint16_t mask) {
  FindRecord record;
  dos.sys_set_transfer_area(&record);
  std::string out;
  // A non-zero code here skips the loop, so a search that fails to start yields only "end 3" or
  // the like.
  uint16_t code = dos.sys_find_first(pattern, mask);
  while (code == 0) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %02x|", record.name.data(), record.attributes);
    out += line;
    code = dos.sys_find_next();
  }
  return out + "end " + std::to_string(code);
}

// --- Over the in-memory backend ------------------------------------------------------------

TEST(FaultDosTest, CallsAreRecorded) {
  MemoryDos memory;
  FaultDos dos(memory);
  // Added on the backend itself, so it leaves no entry in the wrapper's log and the count of five
  // below holds.
  memory.add_file("C:\\F", bytes("abc"));
  const int16_t h = dos.sys_open("C:\\F", kOpenReadWrite);
  char buffer[4];
  // Asks for 4 bytes of a 3-byte file: the log keeps 4 as the argument and 3 as the result.
  dos.sys_read(h, buffer, 4);
  dos.sys_seek(h, -1, kSeekFromEnd);
  dos.sys_close(h);
  dos.sys_get_attributes("C:\\G");
  // Has to stop the test on a mismatch, because the lines below index into the log.
  ASSERT_EQ(dos.calls().size(), 5u);
  const FaultDos::Call& open = dos.calls()[0];
  EXPECT_EQ(open.op, FaultDos::Op::kOpen);
  EXPECT_EQ(open.path, "C:\\F");
  EXPECT_EQ(open.argument, 2);
  EXPECT_EQ(open.result, h);
  const FaultDos::Call& read = dos.calls()[1];
  EXPECT_EQ(read.handle, h);
  EXPECT_EQ(read.argument, 4);
  EXPECT_EQ(read.result, 3);
  const FaultDos::Call& seek = dos.calls()[2];
  EXPECT_EQ(seek.argument, -1);
  EXPECT_EQ(seek.origin, 2);
  EXPECT_EQ(seek.result, 2);
  EXPECT_EQ(dos.calls()[4].result, -1);
  EXPECT_EQ(dos.call_count(FaultDos::Op::kClose), 1);
  // The references taken above point into the log, so they must not be used after this.
  dos.clear_calls();
  EXPECT_TRUE(dos.calls().empty());
}

TEST(FaultDosTest, NthCallFails) {
  MemoryDos memory;
  FaultDos dos(memory);
  memory.add_file("C:\\F", bytes("abcdef"));
  // Only the second open fails; the first and third go through.
  dos.fail_call(FaultDos::Op::kOpen, 2);
  EXPECT_GE(dos.sys_open("C:\\F", kOpenRead), 0);
  EXPECT_EQ(dos.sys_open("C:\\F", kOpenRead), -1);
  EXPECT_GE(dos.sys_open("C:\\F", kOpenRead), 0);
  // Counted from the time of the fail_call, not from the start.
  const int16_t h = dos.sys_open("C:\\F", kOpenReadWrite);
  dos.fail_call(FaultDos::Op::kOpen, 1);
  EXPECT_EQ(dos.sys_open("C:\\F", kOpenRead), -1);
  dos.fail_call(FaultDos::Op::kSeek, 1);
  EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromEnd), -1);
  // Had the failed seek reached the backend, the position would be 6, the end of the file.
  EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromCurrent), 0);  // position kept
  dos.fail_call(FaultDos::Op::kRead, 1);
  char buffer[8];
  EXPECT_EQ(dos.sys_read(h, buffer, 2), -1);
  // The fault is used up by one call, so the same read now works.
  EXPECT_EQ(dos.sys_read(h, buffer, 2), 2);
  dos.fail_call(FaultDos::Op::kWrite, 1);
  EXPECT_EQ(dos.sys_write(h, "XY", 2), -1);
  EXPECT_EQ(text_of(memory.file("C:\\F")), "abcdef");
  dos.fail_call(FaultDos::Op::kGetAttributes, 1);
  EXPECT_EQ(dos.sys_get_attributes("C:\\F"), -1);
  dos.fail_call(FaultDos::Op::kClose, 1);
  // Three handles are open here: the first and third opens and h. The two failed opens added none.
  const int before = dos.open_handles();
  EXPECT_EQ(dos.sys_close(h), -1);
  EXPECT_EQ(dos.open_handles(), before - 1);  // the handle is given up all the same
  EXPECT_EQ(memory.open_handles(), before - 1);
}

TEST(FaultDosTest, ShortReadsAndWrites) {
  MemoryDos memory;
  FaultDos dos(memory);
  memory.add_file("C:\\F", bytes("abcdef"));
  const int16_t h = dos.sys_open("C:\\F", kOpenReadWrite);
  dos.fail_call(FaultDos::Op::kRead, 1, 3);
  // Zeroed so that the three bytes read are followed by a terminator when the buffer is turned
  // into a string.
  char buffer[8] = {};
  EXPECT_EQ(dos.sys_read(h, buffer, 6), 3);
  EXPECT_EQ(std::string(buffer), "abc");
  // Zero is a limit, not a failure: the read returns 0 and the position stays at 3.
  dos.fail_call(FaultDos::Op::kRead, 1, 0);
  EXPECT_EQ(dos.sys_read(h, buffer, 6), 0);
  // The one byte lands at position 3, replacing "d" and leaving the position at 4.
  dos.fail_call(FaultDos::Op::kWrite, 1, 1);
  EXPECT_EQ(dos.sys_write(h, "XYZ", 3), 1);
  EXPECT_EQ(text_of(memory.file("C:\\F")), "abcXef");
  EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromCurrent), 4);
}

TEST(FaultDosTest, SearchFaultsGiveTheirError) {
  MemoryDos memory;
  FaultDos dos(memory);
  memory.add_file("C:\\A", bytes(""));
  memory.add_file("C:\\B", bytes(""));
  // With no error given, the default kErrNoMoreFiles (18) applies, so the search ends normally
  // before reaching B.
  dos.fail_call(FaultDos::Op::kFindNext, 1);
  EXPECT_EQ(search(dos, "C:\\*.*", 0), "A 20|end 18");
  // The -1 for `moved` has to be spelled out to reach the error parameter after it.
  dos.fail_call(FaultDos::Op::kFindFirst, 1, -1, kErrPathNotFound);
  EXPECT_EQ(search(dos, "C:\\*.*", 0), "end 3");
  EXPECT_EQ(search(dos, "C:\\*.*", 0), "A 20|B 20|end 18");
  dos.fail_call(FaultDos::Op::kCurrentDirectory, 1, -1, kErrInvalidDrive);
  std::array<char, 67> buffer;
  // The filler shows how far the call writes: the fourth character stays '#', so no terminator is
  // stored and the string below needs an explicit length.
  buffer.fill('#');
  EXPECT_EQ(dos.sys_current_directory(buffer.data(), 0), kErrInvalidDrive);
  EXPECT_EQ(std::string(buffer.data(), 4), "C:\\#");
}

TEST(FaultDosTest, ActionRunsBeforeTheNthCall) {
  MemoryDos memory;
  FaultDos dos(memory);
  memory.add_file("C:\\F", bytes("abcdef"));
  const int16_t h = dos.sys_open("C:\\F", kOpenRead);
  // The action edits the backend between the two seeks, so the same seek to the end gives 6, then
  // 2.
  dos.before_call(FaultDos::Op::kSeek, 2, [&memory] { memory.set_file("C:\\F", bytes("ab")); });
  EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromEnd), 6);
  EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromEnd), 2);
  char buffer[8];
  EXPECT_EQ(dos.sys_seek(h, 1, kSeekFromStart), 1);
  // One byte is left after position 1 of "ab", which moves the position to 2. After the file grows
  // to six bytes, the next read gets 6 - 2 = 4.
  EXPECT_EQ(dos.sys_read(h, buffer, 8), 1);
  // A file grown between two reads is read on from the handle's position.
  dos.before_call(FaultDos::Op::kRead, 1, [&memory] { memory.set_file("C:\\F", bytes("abcdef")); });
  EXPECT_EQ(dos.sys_read(h, buffer, 8), 4);
}

TEST(FaultDosTest, StopRequestsOfItsOwnOrTheTargets) {
  MemoryDos memory;
  memory.add_file("C:\\F", bytes("abc"));
  FaultDos dos(memory);
  EXPECT_EQ(dos.stop_requested(), 0);
  dos.request_stop_before(FaultDos::Op::kGetAttributes, 2, SIGTERM);
  dos.sys_get_attributes("C:\\F");
  EXPECT_EQ(dos.stop_requested(), 0);
  dos.sys_get_attributes("C:\\F");
  EXPECT_EQ(dos.stop_requested(), SIGTERM);
  // The request stays in force until replaced; 0 hands the answer back to the target, which has
  // none.
  dos.set_stop_request(0);
  EXPECT_EQ(dos.stop_requested(), 0);

  // Without a request of its own it reports the target's.
  FaultDos outer(static_cast<Dos&>(dos));
  // The cast above makes `outer` wrap `dos`; without it, overload resolution would pick the copy
  // constructor.
  dos.set_stop_request(SIGINT);
  EXPECT_EQ(outer.stop_requested(), SIGINT);
}

TEST(FaultDosTest, AHookSeesEveryRecordedCall) {
  MemoryDos memory;
  memory.add_file("C:\\F", bytes("abc"));
  FaultDos dos(memory);
  std::vector<FaultDos::Op> seen;
  dos.before_every_call([&](FaultDos::Op op) { seen.push_back(op); });
  FindRecord record;
  // Not a recorded call, so the hook sees three operations, not four.
  dos.sys_set_transfer_area(&record);
  EXPECT_EQ(dos.sys_find_first("C:\\*.*", 0), 0);
  const int16_t h = dos.sys_open("C:\\F", kOpenRead);
  dos.sys_close(h);
  EXPECT_EQ(seen, (std::vector<FaultDos::Op>{FaultDos::Op::kFindFirst, FaultDos::Op::kOpen,
                                             FaultDos::Op::kClose}));
  EXPECT_EQ(dos.calls().size(), seen.size());
}

// --- Over the host backend ------------------------------------------------------------

TEST(FaultDosHostTest, FaultsReachTheHostFilesAsTheySay) {
  testkit::ScratchDir dir;
  // The host file F in the scratch root is what the wrapper's caller opens as C:\F.
  ASSERT_TRUE(dir.write("F", bytes("abcdef")));
  HostDos host(dir.root());
  FaultDos dos(host);
  const int16_t h = dos.sys_open("C:\\F", kOpenReadWrite);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos.open_handles(), 1);
  char buffer[8] = {};
  dos.fail_call(FaultDos::Op::kRead, 1, 3);
  EXPECT_EQ(dos.sys_read(h, buffer, 6), 3);
  EXPECT_EQ(std::string(buffer), "abc");
  dos.fail_call(FaultDos::Op::kWrite, 1, 1);
  EXPECT_EQ(dos.sys_write(h, "XYZ", 3), 1);
  EXPECT_EQ(dir.read("F"), bytes("abcXef")) << "a short write stores only what it moved";
  dos.fail_call(FaultDos::Op::kSeek, 1);
  EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromEnd), -1);
  // Three bytes read plus one written give 4; the failed seek did not move the host's position to
  // the end.
  EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromCurrent), 4);
  dos.fail_call(FaultDos::Op::kClose, 1);
  EXPECT_EQ(dos.sys_close(h), -1);
  EXPECT_EQ(dos.open_handles(), 0);
  // Closes the same handle on the backend directly; -1 shows that the failed close had already
  // released it there.
  EXPECT_EQ(host.sys_close(h), -1) << "the host handle is given up all the same";
  dos.fail_call(FaultDos::Op::kFindFirst, 1, -1, kErrPathNotFound);
  EXPECT_EQ(search(dos, "C:\\*.*", 0), "end 3");
  EXPECT_EQ(search(dos, "C:\\*.*", 0), "F 20|end 18");
  dos.fail_call(FaultDos::Op::kCurrentDirectory, 1, -1, kErrInvalidDrive);
  std::array<char, 67> name;
  name.fill('#');
  EXPECT_EQ(dos.sys_current_directory(name.data(), 0), kErrInvalidDrive);
  EXPECT_EQ(std::string(name.data(), 4), "C:\\#");
}

}  // namespace
}  // namespace hueshift::dos
