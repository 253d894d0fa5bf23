/*
 * Checks the load_view_map that takes a host path: the map it builds, and the failure text with
 * the full path in it.
 */
#include "view/view_map.h"

#include <gtest/gtest.h>

#include <string>

#include "testkit/scratch_dir.h"

namespace hueshift::view {
namespace {

// The file name holds a space, which a host path may. The later 1F entry wins over the first, and
// the attributes that the table leaves out map to themselves.
TEST(ViewMap, LoadsTheTableOverTheIdentity) {
  testkit::ScratchDir dir;
  const std::string table = dir.make_file("my colours.tab", "1f=70 ; comment\n4E=0F\n1F=07\n");
  colour::AttributeMap map = colour::default_attribute_map();
  dos::StringOutput err;
  ASSERT_TRUE(load_view_map(table, map, err));
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(map[0x1F], 0x07);
  EXPECT_EQ(map[0x4E], 0x0F);
  EXPECT_EQ(map[0x08], 0x08);
  EXPECT_EQ(map[0x70], 0x70);
}

// The missing table's text ends at "cannot open"; no line from hueview follows it. Entries are
// counted across lines, so "30=" after two entries is entry 3.
TEST(ViewMap, FailuresAreReportedInHueshiftsWords) {
  testkit::ScratchDir dir;
  struct Case {
    const char* name;
    std::string text;  // nullptr-like: "" with `create` false
    bool create;
    std::string said;  // with NAME for the path
  };
  const Case cases[] = {
      {"missing.tab", "", false, "\nProcessing color map file: NAME\n\nNAME: cannot open\n"},
      {"empty.tab", "", true,
       "\nProcessing color map file: NAME\n\nNAME: attribute file contains no data\n"},
      {"big.tab", std::string(11617, ' '), true,
       "\nProcessing color map file: NAME\n\nNAME: attribute file is too big\n"},
      {"entry.tab", "1F=70 2E=07\n30=", true,
       "\nProcessing color map file: NAME\n\nNAME: entry 3: bad NEWCOLOR value\n"},
      {"equal.tab", "1F 70", true,
       "\nProcessing color map file: NAME\n\nNAME: entry 1: needs an equal sign for each entry\n"},
  };
  for (const Case& c : cases) {
    const std::string path = c.create ? dir.make_file(c.name, c.text) : dir.path(c.name);
    std::string said = c.said;
    // The search starts over after each replacement, so the scratch path must not contain NAME.
    for (std::size_t at; (at = said.find("NAME")) != std::string::npos;) said.replace(at, 4, path);
    colour::AttributeMap map{};
    dos::StringOutput err;
    EXPECT_FALSE(load_view_map(path, map, err)) << c.name;
    EXPECT_EQ(err.text(), said);
  }
}

}  // namespace
}  // namespace hueshift::view
