/*
 * Runs broad_spec_lines over an in-memory disk and compares whole lists of lines, so a missing,
 * extra or reordered line fails as well as a wrong word.
 */
#include "view/dry_run/broad_specs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/testing/memory_dos.h"

namespace hueshift::view {
namespace {

TEST(BroadSpecs, ASwitchAloneAndAFolderAloneSayWhatTheySelect) {
  dos::MemoryDos dos;
  // Adding this file is what lets SCREENS be read as a folder, and gives the last case a plain
  // file to name.
  ASSERT_TRUE(dos.add_file("C:\\APP\\SCREENS\\MAIN.MEN", {1}));
  // `/S` and `SCREENS/S` carry no path, so their expected folders, `C:\APP\` and
  // `C:\APP\SCREENS\`, depend on this directory.
  ASSERT_TRUE(dos.set_current_directory('C', "\\APP"));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"*.MEN", "/S"},
       {"  /S: a specification of its own (a switch typed after a space?): every file in "
        "C:\\APP\\ and in every folder below it, as *.*/S there; a switch belongs to the "
        "specification before it, with no space: *.MEN/S"}},
      {{"C:\\APP\\SCREENS"},
       {"  C:\\APP\\SCREENS: names a folder: every file in C:\\APP\\SCREENS\\, as "
        "C:\\APP\\SCREENS\\*.*; name the files in it: C:\\APP\\SCREENS\\*.MEN"}},
      {{"//", "-COLORS.TAB", "SCREENS/S"},
       {"  SCREENS/S: names a folder: every file in C:\\APP\\SCREENS\\ and in every folder below "
        "it, as SCREENS\\*.*/S; name the files in it: SCREENS\\*.MEN/S"}},
      {{"C:\\"}, {"  C:\\: no file name: every file in C:\\, as C:\\*.*"}},
      // What says its wild cards, a file's own name, and what the run
      // refuses: nothing to add.
      {{"*.*", "SCREENS\\*.*/S", "SCREENS\\MAIN.MEN", "NONE", "/Q", "Q:\\"}, {}},
  };
  // The first argument labels a failure, so every case needs at least one.
  for (const Case& c : cases) EXPECT_EQ(broad_spec_lines(c.args, dos), c.lines) << c.args[0];
}

}  // namespace
}  // namespace hueshift::view
