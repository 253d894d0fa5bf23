// hueshift --help and --version, as the only argument, end to end.
#include <gtest/gtest.h>

#include <string>

#include "driver/usage.h"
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

TEST(HelpAndVersion, PrintedWithStatusZero) {
  ScratchDir dir;
  std::string usage;
  for (const char* line : driver::kUsageLines) usage += std::string(line) + "\n";
  ProgramResult r = run_hueshift(dir.root(), {"--help"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, testkit::kBanner + usage +
                       "\nSee man hueshift, and try a command first with "
                       "hueview --dry-run.\n");
  r = run_hueshift(dir.root(), {"--version"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "hueshift " HUESHIFT_VERSION_FOR_TEST "\n");
}

// As a first argument "--help" names the file "-help"; later arguments are
// taken as typed.
TEST(HelpAndVersion, AnywhereElseTheyNameFiles) {
  ScratchDir dir;
  ASSERT_TRUE(dir.write("-help", small_menu()));
  ProgramResult r = run_hueshift(dir.root(), {"--help", "--version"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, testkit::kBanner + "\nFile: C:\\-HELP\n" +
                       "\n--version: bad file specification\n" + testkit::kSpecHelp);
  EXPECT_EQ(dir.read("-help"), small_menu_mono());
}

}  // namespace
}  // namespace hueshift::e2e
