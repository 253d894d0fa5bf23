/*
 * Checks opening, sizing and rewinding the work file against an in-memory DOS. The calls under
 * test go through a wrapper that counts them and can make a chosen one fail, which ties a return
 * code to the step that failed and shows whether a handle stays open.
 */
#include "menufile/work_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "dos/fault_dos.h"
#include "dos/memory_dos.h"

namespace hueshift::menufile {
namespace {

using dos::MemoryDos;

class WorkFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dos_.add_file("C:\\MENUS\\MAIN.MEN", std::vector<uint8_t>(300, 0x41));
    dos_.add_file("C:\\MENUS\\LOCKED.MEN", std::vector<uint8_t>(20, 0x41), dos::kAttrReadOnly);
    driver::set_current_path(run_, "C:\\MENUS\\MAIN.MEN");
  }

  // Declared before the wrapper, because members are initialised in declaration order and the
  // wrapper is built on this one.
  MemoryDos dos_;
  dos::FaultDos faults_{dos_};
  driver::RunState run_;
};

TEST_F(WorkFileTest, OpensSizesAndRewinds) {
  EXPECT_EQ(open_work_file(faults_, run_, dos::kOpenReadWrite), 0);
  EXPECT_GE(run_.work_handle, 0);
  EXPECT_EQ(run_.file_size, 300);
  uint8_t first = 0;
  // Bypasses the wrapper. Getting a byte shows that the file was rewound, since none is left at
  // offset 300.
  EXPECT_EQ(dos_.sys_read(run_.work_handle, &first, 1), 1);
  EXPECT_EQ(faults_.call_count(dos::FaultDos::Op::kSeek), 2);
}

TEST_F(WorkFileTest, ReadOnlyFileOpensForReadingOnly) {
  driver::set_current_path(run_, "C:\\MENUS\\LOCKED.MEN");
  EXPECT_EQ(open_work_file(faults_, run_, dos::kOpenReadWrite), 1);
  EXPECT_EQ(run_.work_handle, -1);
  EXPECT_EQ(open_work_file(faults_, run_, dos::kOpenRead), 0);
  EXPECT_EQ(run_.file_size, 20);
}

TEST_F(WorkFileTest, MissingFileCannotBeOpened) {
  driver::set_current_path(run_, "C:\\MENUS\\NONE.MEN");
  EXPECT_EQ(open_work_file(faults_, run_, dos::kOpenRead), 1);
  EXPECT_EQ(run_.work_handle, -1);
  // A failed open has to return before the sizing seek.
  EXPECT_EQ(faults_.call_count(dos::FaultDos::Op::kSeek), 0);
}

TEST_F(WorkFileTest, EachFailingCallGivesItsCode) {
  struct Case {
    dos::FaultDos::Op op;
    int nth;
    uint16_t code;
    bool stays_open;
  };
  const Case cases[] = {
      {dos::FaultDos::Op::kOpen, 1, 1, false},
      {dos::FaultDos::Op::kSeek, 1, 2, true},  // the seek to the end
      {dos::FaultDos::Op::kSeek, 2, 3, true},  // the seek back to the start
  };
  // A fresh DOS, wrapper and run state keep one case's armed failure and open handle out of the
  // next.
  for (const Case& c : cases) {
    MemoryDos dos;
    dos::FaultDos faults(dos);
    dos.add_file("C:\\MAIN.MEN", std::vector<uint8_t>(10, 0));
    driver::RunState run;
    driver::set_current_path(run, "C:\\MAIN.MEN");
    faults.fail_call(c.op, c.nth);
    EXPECT_EQ(open_work_file(faults, run, dos::kOpenReadWrite), c.code) << c.code;
    EXPECT_EQ(run.work_handle >= 0, c.stays_open) << c.code;
    EXPECT_EQ(dos.open_handles(), c.stays_open ? 1 : 0) << c.code;
  }
}

TEST_F(WorkFileTest, EmptyFileHasSizeZero) {
  dos_.add_file("C:\\EMPTY.MEN", {});
  driver::set_current_path(run_, "C:\\EMPTY.MEN");
  // A stale value, so that the 0 expected below must have been stored by the call.
  run_.file_size = 99;
  EXPECT_EQ(open_work_file(faults_, run_, dos::kOpenReadWrite), 0);
  EXPECT_EQ(run_.file_size, 0);
}

}  // namespace
}  // namespace hueshift::menufile
