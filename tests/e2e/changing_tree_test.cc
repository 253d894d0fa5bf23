// A file that changes between the search that found it and its open, on
// the host: the host backend runs in process, rooted at a scratch directory,
// behind a decorator that changes the tree just before the n-th open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dos/host_dos.h"
#include "dos/output.h"
#include "driver/run.h"
#include "fixtures.h"
#include "scratch_dir.h"

namespace hueshift::e2e {
namespace {

using Bytes = std::vector<uint8_t>;

// Forwards every call to `inner`, and runs `action` just before the
// `nth` sys_open.
class BeforeOpen final : public dos::Dos {
 public:
  BeforeOpen(dos::Dos& inner, int nth, std::function<void()> action)
      : inner_(inner), nth_(nth), action_(std::move(action)) {}

  int32_t sys_get_attributes(const char* path) override { return inner_.sys_get_attributes(path); }
  int16_t sys_open(const char* path, uint16_t mode) override {
    if (++opens_ == nth_) action_();
    return inner_.sys_open(path, mode);
  }
  int16_t sys_close(int16_t handle) override { return inner_.sys_close(handle); }
  int32_t sys_read(int16_t handle, void* buffer, uint16_t count) override {
    return inner_.sys_read(handle, buffer, count);
  }
  int32_t sys_write(int16_t handle, const void* buffer, uint16_t count) override {
    return inner_.sys_write(handle, buffer, count);
  }
  int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) override {
    return inner_.sys_seek(handle, offset, origin);
  }
  uint16_t sys_current_directory(char* buffer, uint16_t drive) override {
    return inner_.sys_current_directory(buffer, drive);
  }
  uint16_t sys_set_transfer_area(dos::FindRecord* record) override {
    return inner_.sys_set_transfer_area(record);
  }
  uint16_t sys_find_first(const char* pattern, uint16_t mask) override {
    return inner_.sys_find_first(pattern, mask);
  }
  uint16_t sys_find_next() override { return inner_.sys_find_next(); }

 private:
  dos::Dos& inner_;
  int nth_;
  std::function<void()> action_;
  int opens_ = 0;
};

TEST(ChangingTree, AFileChangesBetweenTheSearchAndTheOpen) {
  struct Case {
    const char* what;
    std::function<bool(const ScratchDir&)> change;
  };
  const Case cases[] = {
      {"vanishes", [](const ScratchDir& d) { return ::unlink(d.path("B.MEN").c_str()) == 0; }},
      {"becomes read-only",
       [](const ScratchDir& d) { return ::chmod(d.path("B.MEN").c_str(), 0444) == 0; }},
      {"becomes a link to another file",
       [](const ScratchDir& d) {
         return ::unlink(d.path("B.MEN").c_str()) == 0 && d.make_symlink("O.DAT", "B.MEN");
       }},
      {"becomes a FIFO",
       [](const ScratchDir& d) {
         return ::unlink(d.path("B.MEN").c_str()) == 0 && d.make_fifo("B.MEN");
       }},
      {"becomes a directory",
       [](const ScratchDir& d) {
         return ::unlink(d.path("B.MEN").c_str()) == 0 && d.make_dir("B.MEN");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    // One clock tick apart, so that they stand in the order made.
    for (const char* name : {"A.MEN", "B.MEN", "C.MEN", "O.DAT"}) {
      ASSERT_TRUE(dir.write(name, small_menu()));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    dos::HostDos host(dir.root());
    bool changed = false;
    BeforeOpen dos(host, 2, [&] { changed = c.change(dir); });
    dos::StringOutput out;
    const char* args[] = {"hueshift", "*.MEN"};
    EXPECT_EQ(driver::run(2, args, dos, out), 2);
    EXPECT_TRUE(changed);
    EXPECT_EQ(out.text(),
              kBanner + "\nFile: C:\\A.MEN\n\nFile: C:\\B.MEN\n\nC:\\B.MEN: cannot open\n");
    EXPECT_EQ(dir.read("A.MEN"), small_menu_mono());
    EXPECT_EQ(dir.read("C.MEN"), small_menu()) << "the run ends at the first failure";
    EXPECT_EQ(dir.read("O.DAT"), small_menu()) << "a link is never followed";
  }
}

}  // namespace
}  // namespace hueshift::e2e
