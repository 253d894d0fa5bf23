/*
 * Runs expand_wild_cards against both of its searches: host names in a scratch folder on disk, and
 * names with a drive in a MemoryDos. expanded_in makes the scratch folder current for the length
 * of one call, so relative patterns are resolved there.
 */
#include "view/host/win_wild_cards.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "dos/testing/memory_dos.h"
#include "testkit/scratch_dir.h"

namespace hueshift::view {
namespace {

// Runs the expansion with the temporary folder as the current directory.
std::vector<std::string> expanded_in(const testkit::ScratchDir& dir,
                                     const std::vector<std::string>& args, dos::Dos& drives) {
  // The current directory belongs to the whole process, so it is saved and put back for later
  // tests. Windows also refuses to remove a folder while it is a process's current directory.
  std::array<char, MAX_PATH + 1> before{};
  GetCurrentDirectoryA(static_cast<DWORD>(before.size()), before.data());
  SetCurrentDirectoryA(dir.root().c_str());
  dos::FindRecord area{};
  std::vector<std::string> result = expand_wild_cards(args, drives, area);
  SetCurrentDirectoryA(before.data());
  return result;
}

TEST(WinWildCards, HostNamesAreExpandedAsWindowsFindsThem) {
  testkit::ScratchDir dir;
  ASSERT_TRUE(dir.write("MAIN.MEN", "m"));
  ASSERT_TRUE(dir.write("a long name.men", "l"));
  ASSERT_TRUE(dir.write("HELP.HLP", "h"));
  // A folder whose name matches the pattern, which must not appear in the result.
  ASSERT_TRUE(dir.make_dir("SUB.MEN"));
  dos::MemoryDos drives;
  std::vector<std::string> menus = expanded_in(dir, {"*.MEN"}, drives);
  // The order in which Windows finds files depends on the file system. Sorting by bytes puts
  // `MAIN.MEN` before `a long name.men`, as capitals come first.
  std::sort(menus.begin(), menus.end());
  EXPECT_EQ(menus, (std::vector<std::string>{"MAIN.MEN", "a long name.men"}));
  // The folders typed before the name are kept; a name without wild cards
  // and one that matches nothing stay as they are.
  EXPECT_EQ(expanded_in(dir, {"--", ".\\H*.HLP", "NONE.MEN", "*.XYZ"}, drives),
            (std::vector<std::string>{"--", ".\\HELP.HLP", "NONE.MEN", "*.XYZ"}));
  // A forward slash ends the folder part too, and comes back as it was typed.
  EXPECT_EQ(expanded_in(dir, {"./HEL?.HLP"}, drives), std::vector<std::string>{"./HELP.HLP"});
}

TEST(WinWildCards, NamesWithADriveAreSearchedAsHueshiftSearchesThem) {
  dos::MemoryDos drives;
  ASSERT_TRUE(drives.add_file("C:\\APP\\MAIN.MEN", {1}));
  ASSERT_TRUE(drives.add_file("C:\\APP\\B.MEN", {2}));
  ASSERT_TRUE(drives.add_file("C:\\APP\\H.MEN", {3}, dos::kAttrHidden));
  ASSERT_TRUE(drives.add_directory("C:\\APP\\D.MEN"));
  testkit::ScratchDir dir;
  // The result is not sorted here: the matches are expected in the order the files were added. The
  // hidden file and the directory are left out, and the patterns without a match, one of them on a
  // drive that was never set up, come back unchanged.
  EXPECT_EQ(expanded_in(dir, {"C:\\APP\\*.MEN", "C:\\APP\\*.XYZ", "Q:\\*.MEN"}, drives),
            (std::vector<std::string>{"C:\\APP\\MAIN.MEN", "C:\\APP\\B.MEN", "C:\\APP\\*.XYZ",
                                      "Q:\\*.MEN"}));
}

}  // namespace
}  // namespace hueshift::view
