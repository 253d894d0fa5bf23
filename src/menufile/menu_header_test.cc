/*
 * Checks header_is_acceptable against a table of headers, each paired with the verdict expected
 * for it. A single test walks the table, so a new case needs only a new row. The rows cover
 * matching sizes, field counts on both sides of the limit, wrong counts, and edges or products
 * that wrap at 65536.
 */
#include "menufile/menu_header.h"

#include <gtest/gtest.h>

namespace hueshift::menufile {
namespace {

struct HeaderCase {
  const char* name;
  // Filled by position in MenuHeader's member order, where the edges alternate: upper, left,
  // lower, right.
  MenuHeader header;
  // For edges 5, 10, 14, 49 the spans are 10 rows and 40 columns, so page_size must be 10 * 40 * 2
  // = 800.
  bool acceptable;
};

// id, page_size, upper, left, lower, right, pages, fields, rows, columns
constexpr HeaderCase kCases[] = {
    {"consistent", {0x0101, 800, 5, 10, 14, 49, 2, 3, 10, 40}, true},
    {"one cell", {0, 2, 7, 7, 7, 7, 1, 0, 1, 1}, true},
    {"no rows, bottom edge one above top", {0, 0, 5, 0, 4, 9, 1, 0, 0, 10}, true},
    {"no columns", {0, 0, 0, 5, 3, 4, 1, 0, 4, 0}, true},
    {"page_count 0", {0, 800, 5, 10, 14, 49, 0, 0, 10, 40}, true},
    {"128 fields", {0, 800, 5, 10, 14, 49, 1, 128, 10, 40}, true},
    {"129 fields", {0, 800, 5, 10, 14, 49, 1, 129, 10, 40}, false},
    {"255 fields", {0, 800, 5, 10, 14, 49, 1, 255, 10, 40}, false},
    {"row_count off by one", {0, 800, 5, 10, 14, 49, 1, 0, 11, 40}, false},
    {"column_count off by one", {0, 800, 5, 10, 14, 49, 1, 0, 10, 39}, false},
    {"page_size off by two", {0, 802, 5, 10, 14, 49, 1, 0, 10, 40}, false},
    {"page_size right, row_count wrong", {0, 800, 5, 10, 14, 49, 1, 0, 20, 20}, false},
    {"bottom edge two above top", {0, 0, 5, 0, 3, 9, 1, 0, 0, 10}, false},
    {"all zero", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
    // 255 x 255 x 2 = 130050, which is 64514 modulo 65536.
    {"wrapped product", {0, 64514, 0, 0, 254, 254, 1, 0, 255, 255}, true},
    {"unwrapped product never matches", {0, 0xFFFF, 0, 0, 254, 254, 1, 0, 255, 255}, false},
    // Columns 0 to 255 are 256 columns, which no column_count byte can hold.
    {"256 columns cannot match", {0, 0, 0, 0, 127, 255, 1, 0, 128, 0}, false},
    // Differences wrap at 65536: rows 65535 .. 1 are 3 rows.
    {"rows wrap around 65536", {0, 6, 65535, 0, 1, 0, 1, 0, 3, 1}, true},
};

TEST(HeaderIsAcceptable, FollowsTheFourRules) {
  for (const HeaderCase& c : kCases) {
    // EXPECT_EQ lets the loop go on after a mismatch, and the streamed name tells which row
    // failed.
    EXPECT_EQ(header_is_acceptable(c.header), c.acceptable) << c.name;
  }
}

}  // namespace
}  // namespace hueshift::menufile
