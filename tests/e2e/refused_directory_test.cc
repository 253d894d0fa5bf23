// Sub-directories the walk cannot enter, end to end: each is reported on a
// line of its own, the walk goes on, and the run ends with status 2.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "testkit/expected_text.h"
#include "testkit/fixture_menus.h"
#include "testkit/programs.h"
#include "testkit/scratch_dir.h"

namespace hueshift::e2e {
namespace {

using testkit::ProgramResult;
using testkit::run_hueshift;
using testkit::ScratchDir;
using testkit::small_menu;
using testkit::small_menu_mono;

// 28 nested 8-letter folders, each holding a help file, and a folder beside
// them: the files of the first 7 levels are converted, the 8th folder is
// reported, and the folder beside the chain is still walked.
TEST(RefusedDirectory, ATreeOfTwentyEightNestedFolders) {
  ScratchDir dir;
  std::string host;
  std::string dos = "C:\\";
  std::string expected = testkit::kBanner;
  constexpr int kDepth = 28;
  constexpr int kDeepestWalked = 7;
  for (int level = 1; level <= kDepth; ++level) {
    ASSERT_TRUE(dir.make_dir(host + "LEVELDIR"));
    host += "LEVELDIR/";
    if (level <= kDeepestWalked) {
      dos += "LEVELDIR\\";
      expected += "\nFile: " + dos + "X.HLP\n";
    }
    ASSERT_TRUE(dir.write(host + "X.HLP", small_menu()));
  }
  expected += "\n" + dos + "LEVELDIR: directory path too long, not searched\n";
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // after the chain
  ASSERT_TRUE(dir.make_dir("SIDE"));
  ASSERT_TRUE(dir.write("SIDE/Y.HLP", small_menu()));
  expected += "\nFile: C:\\SIDE\\Y.HLP\n";

  const ProgramResult r = run_hueshift(dir.root(), {"*.hlp/s"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("SIDE/Y.HLP"), small_menu_mono());
}

}  // namespace
}  // namespace hueshift::e2e
