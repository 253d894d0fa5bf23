/*
 * Runs wrapped_text over texts with their widths and expected rows, from the empty text to words
 * longer than a row and a width of 0.
 */
#include "view/design/wrapped_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hueshift::view {
namespace {

TEST(WrappedText, BreaksAtBlanksAndKeepsTheEnd) {
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> rows;
  };
  // At width 20 the second row stops after "row", at 19 characters, since "5," would reach 22.
  const Case cases[] = {
      {"", 10, {""}},
      {"fits", 10, {"fits"}},
      {"exactly 10", 10, {"exactly 10"}},
      {"first at MAIN.MEN, menu 1, page 1, row 5, column 20",
       20,
       {"first at MAIN.MEN,", "menu 1, page 1, row", "5, column 20"}},
      {"abcdefghijklmnop", 6, {"abcdef", "ghijkl", "mnop"}},
      {"ab abcdefghij", 5, {"ab", "abcde", "fghij"}},
      {"one two", 0, {"o", "n", "e", "t", "w", "o"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrapped_text(c.text, c.width), c.rows) << c.text << " at " << c.width;
  }
}

}  // namespace
}  // namespace hueshift::view
