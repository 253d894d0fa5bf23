// A file that changes between the search that found it and its open, on
// the host: the host backend runs in process, rooted at a scratch directory,
// behind a fault wrapper that changes the tree just before the n-th open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dos/output.h"
#include "dos/posix/posix_dos.h"
#include "dos/testing/fault_dos.h"
#include "driver/run.h"
#include "testkit/expected_text.h"
#include "testkit/fixture_menus.h"
#include "testkit/scratch_dir.h"

namespace hueshift::e2e {
namespace {

using testkit::kBanner;
using testkit::ScratchDir;
using testkit::small_menu;
using testkit::small_menu_mono;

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
    dos::FaultDos dos(host);
    dos.before_call(dos::FaultDos::Op::kOpen, 2, [&] { changed = c.change(dir); });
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
