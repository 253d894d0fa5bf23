// The walker's order on a real tree: files of a directory first, then its
// sub-directories in entry order; with /O everything in entry order. The
// host's entry order is creation order, so the tree is made one clock tick
// per entry (entries made within one tick share a birth time).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "testkit/fixture_menus.h"
#include "testkit/programs.h"
#include "testkit/scratch_dir.h"

namespace hueshift::e2e {
namespace {

using testkit::ProgramResult;
using testkit::run_hueshift;
using testkit::ScratchDir;
using testkit::small_menu;

void next_tick() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// The "File:" lines of a run's output, joined by blanks.
std::string files_of(const std::string& out) {
  std::string names;
  const std::string tag = "File: ";
  for (std::size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at)) {
    at += tag.size();
    const std::size_t end = out.find('\n', at);
    if (!names.empty()) names += ' ';
    names += out.substr(at, end - at);
  }
  return names;
}

TEST(WalkOrder, FilesFirstOrInEntryOrder) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_dir("menus"));
  // In entry order: file A, sub-directory D1 (holding X), file B,
  // sub-directory D2 (holding Y), file C.
  const char* steps[][2] = {
      {"menus/a.men", nullptr}, {"menus/d1", "dir"},      {"menus/d1/x.men", nullptr},
      {"menus/b.men", nullptr}, {"menus/d2", "dir"},      {"menus/d2/y.men", nullptr},
      {"menus/c.men", nullptr}, {"menus/c.hlp", nullptr},
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(step[1] != nullptr ? dir.make_dir(step[0]) : dir.write(step[0], small_menu()));
    next_tick();
  }

  struct Case {
    const char* spec;
    const char* files;
  };
  const Case cases[] = {
      {"menus\\*.men/s",
       "C:\\MENUS\\A.MEN C:\\MENUS\\B.MEN C:\\MENUS\\C.MEN C:\\MENUS\\D1\\X.MEN "
       "C:\\MENUS\\D2\\Y.MEN"},
      {"menus\\*.men/s/o",
       "C:\\MENUS\\A.MEN C:\\MENUS\\D1\\X.MEN C:\\MENUS\\B.MEN C:\\MENUS\\D2\\Y.MEN "
       "C:\\MENUS\\C.MEN"},
      {"MENUS", "C:\\MENUS\\A.MEN C:\\MENUS\\B.MEN C:\\MENUS\\C.MEN C:\\MENUS\\C.HLP"},
      {"menus\\?.men", "C:\\MENUS\\A.MEN C:\\MENUS\\B.MEN C:\\MENUS\\C.MEN"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = run_hueshift(dir.root(), {c.spec});
    EXPECT_TRUE(r.exited) << c.spec;
    EXPECT_EQ(r.exit_status, 0) << c.spec;
    EXPECT_EQ(files_of(r.out), c.files) << c.spec;
  }
}

}  // namespace
}  // namespace hueshift::e2e
