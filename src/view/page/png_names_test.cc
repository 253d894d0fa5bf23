/*
 * Checks the naming functions against tables of literal inputs and results. The stem table runs
 * whole lists of files, since a stem depends on those before it. The joining table has rows for
 * every host, then rows that differ between Windows and the rest.
 */
#include "view/page/png_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hueshift::view {
namespace {

TEST(PngNames, FilesOfOneNameGetImagesOfTheirOwn) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> stems;
  };
  // In the third row x.men keeps its own spelling but is compared folded, so ~2 is taken and it
  // gets ~3. In the last, X.MEN~2 is taken by a file's real name, so the second X.MEN skips to ~3.
  const Case cases[] = {
      {{"MAIN.MEN", "samples/HELP.HLP"}, {"MAIN.MEN", "HELP.HLP"}},
      {{"a/X.MEN", "b/X.MEN", "c/X.MEN"}, {"X.MEN", "X.MEN~2", "X.MEN~3"}},
      // The same file twice, and names that differ only in case.
      {{"X.MEN", "X.MEN", "x.men"}, {"X.MEN", "X.MEN~2", "x.men~3"}},
      // A file whose own name looks like a suffixed one.
      {{"a/X.MEN~2", "a/X.MEN", "b/X.MEN"}, {"X.MEN~2", "X.MEN", "X.MEN~3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(image_stems(c.files), c.stems);
  EXPECT_EQ(image_path("out/", "X.MEN~2", 3, 12), "out/X.MEN~2-m3-p12.png");
}

TEST(PngNames, AFolderAndANameJoinWithTheFoldersOwnSeparator) {
  struct Case {
    const char* dir;
    const char* name;
    const char* path;
  };
  // The first rows have a folder with slashes only or none at all, which joins alike on each host.
  const Case cases[] = {
      {"out/", "X.MEN-m1-p1.png", "out/X.MEN-m1-p1.png"},
      {"a/b", "images/1.png", "a/b/images/1.png"},
      {"", "index.html", "index.html"},
#ifdef _WIN32
      {"out", "X.MEN-m1-p1.png", "out\\X.MEN-m1-p1.png"},
      {"C:\\REV2", "index.html", "C:\\REV2\\index.html"},
      {"C:\\REV2\\", "images/1.png", "C:\\REV2\\images\\1.png"},
      {"C:", "index.html", "C:index.html"},
      {"out\\deep", "X.png", "out\\deep\\X.png"},
      {"C:/REV2\\", "images/1.png", "C:/REV2\\images\\1.png"},
#else
      {"out", "X.MEN-m1-p1.png", "out/X.MEN-m1-p1.png"},
      {"a\\b", "X.png", "a\\b/X.png"},  // a backslash is a name's character here
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(join_host_path(c.dir, c.name), c.path) << c.dir;
}

}  // namespace
}  // namespace hueshift::view
