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
  const Case cases[] = {
      {{"MAIN.MEN", "samples/HELP.HLP"}, {"MAIN.MEN", "HELP.HLP"}},
      {{"a/X.MEN", "b/X.MEN", "c/X.MEN"}, {"X.MEN", "X.MEN~2", "X.MEN~3"}},
      // The same file twice, and names that differ only in case.
      {{"X.MEN", "X.MEN", "x.men"}, {"X.MEN", "X.MEN~2", "x.men~3"}},
      // A file whose own name looks like a suffixed one.
      {{"a/X.MEN~2", "a/X.MEN", "b/X.MEN"}, {"X.MEN~2", "X.MEN", "X.MEN~3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(image_stems(c.files), c.stems);
  EXPECT_EQ(image_path("out", "X.MEN~2", 3, 12), "out/X.MEN~2-m3-p12.png");
}

}  // namespace
}  // namespace hueshift::view
