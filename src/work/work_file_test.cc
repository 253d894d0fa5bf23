/*
 * Runs the work file functions against files held in memory. Calls go through faults_, which
 * counts them and can make a chosen one fail, and on to dos_, where the tests look at the handles
 * left open.
 */
#include "work/work_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/testing/fault_dos.h"
#include "dos/testing/memory_dos.h"

namespace hueshift::work {
namespace {

using dos::MemoryDos;

class WorkFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dos_.add_file("C:\\MENUS\\MAIN.MEN", std::vector<uint8_t>(300, 0x41));
    dos_.add_file("C:\\MENUS\\LOCKED.MEN", std::vector<uint8_t>(20, 0x41), dos::kAttrReadOnly);
    set_current_path(work_, "C:\\MENUS\\MAIN.MEN");
  }

  MemoryDos dos_;
  // Wraps dos_, so it must be declared after it: members are constructed in the order of
  // declaration.
  dos::FaultDos faults_{dos_};
  WorkFile work_;
};

TEST_F(WorkFileTest, OpensSizesAndRewinds) {
  EXPECT_EQ(open_work_file(faults_, work_, dos::kOpenReadWrite), kOk);
  EXPECT_GE(work_.work_handle, 0);
  EXPECT_EQ(work_.file_size, 300);
  uint8_t first = 0;
  // One byte can be read only if the file was left at its start; at the end the read would give 0.
  EXPECT_EQ(dos_.sys_read(work_.work_handle, &first, 1), 1);
  EXPECT_EQ(faults_.call_count(dos::FaultDos::Op::kSeek), 2);
}

TEST_F(WorkFileTest, ReadOnlyFileOpensForReadingOnly) {
  set_current_path(work_, "C:\\MENUS\\LOCKED.MEN");
  EXPECT_EQ(open_work_file(faults_, work_, dos::kOpenReadWrite), kCannotOpen);
  EXPECT_EQ(work_.work_handle, kNoHandle);
  EXPECT_EQ(open_work_file(faults_, work_, dos::kOpenRead), kOk);
  EXPECT_EQ(work_.file_size, 20);
}

TEST_F(WorkFileTest, MissingFileCannotBeOpened) {
  set_current_path(work_, "C:\\MENUS\\NONE.MEN");
  EXPECT_EQ(open_work_file(faults_, work_, dos::kOpenRead), kCannotOpen);
  EXPECT_EQ(work_.work_handle, kNoHandle);
  // A failed open must return before the size is sought with a handle that is not valid.
  EXPECT_EQ(faults_.call_count(dos::FaultDos::Op::kSeek), 0);
}

TEST_F(WorkFileTest, EachFailingCallGivesItsCode) {
  struct Case {
    dos::FaultDos::Op op;
    int nth;
    ConvertError code;
    bool stays_open;
  };
  const Case cases[] = {
      {dos::FaultDos::Op::kOpen, 1, kCannotOpen, false},
      {dos::FaultDos::Op::kSeek, 1, kCannotSeekToEof, true},  // the seek to the end
      {dos::FaultDos::Op::kSeek, 2, kCannotSeekToBof, true},  // the seek back to the start
  };
  for (const Case& c : cases) {
    // Fresh objects for each case, so that `nth` counts from the first call and no handle is left
    // from the case before.
    MemoryDos dos;
    dos::FaultDos faults(dos);
    dos.add_file("C:\\MAIN.MEN", std::vector<uint8_t>(10, 0));
    WorkFile work;
    set_current_path(work, "C:\\MAIN.MEN");
    faults.fail_call(c.op, c.nth);
    EXPECT_EQ(open_work_file(faults, work, dos::kOpenReadWrite), c.code) << c.code;
    EXPECT_EQ(work.work_handle >= 0, c.stays_open) << c.code;
    // Asks the DOS side as well, since a handle could be forgotten in `work` and still be open
    // there.
    EXPECT_EQ(dos.open_handles(), c.stays_open ? 1 : 0) << c.code;
  }
}

TEST_F(WorkFileTest, EmptyFileHasSizeZero) {
  dos_.add_file("C:\\EMPTY.MEN", {});
  set_current_path(work_, "C:\\EMPTY.MEN");
  // A stale size, to show that opening stores 0 and does not merely leave the field alone.
  work_.file_size = 99;
  EXPECT_EQ(open_work_file(faults_, work_, dos::kOpenReadWrite), kOk);
  EXPECT_EQ(work_.file_size, 0);
}

TEST_F(WorkFileTest, CloseClosesOnceAndMarksNoneOpen) {
  ASSERT_EQ(open_work_file(faults_, work_, dos::kOpenRead), kOk);
  close_work_file(faults_, work_);
  EXPECT_EQ(work_.work_handle, kNoHandle);
  EXPECT_EQ(dos_.open_handles(), 0);
  // The second close finds kNoHandle and must not reach DOS, so the count stays at 1.
  close_work_file(faults_, work_);
  EXPECT_EQ(faults_.call_count(dos::FaultDos::Op::kClose), 1);
}

// Of 300 characters 255 are kept, and the NUL takes index 255, the last of the buffer.
TEST_F(WorkFileTest, CurrentPathIsCutAt255Characters) {
  const std::string long_name(300, 'A');
  set_current_path(work_, long_name.c_str());
  EXPECT_EQ(std::string(work_.current_path.data()), std::string(kMaxPathText, 'A'));
}

}  // namespace
}  // namespace hueshift::work
