// Two hueshift runs at once on one tree: a file is converted by one run at
// a time (each holds a lock on the file it writes), so no conversion is
// lost: every file ends converted exactly once or exactly twice, every page
// of a file as often as the others, and a run stopped by the other's file
// says which file stopped it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testkit/fat_tools.h"
#include "testkit/fixture_menus.h"
#include "testkit/programs.h"
#include "testkit/scratch_dir.h"

namespace hueshift::e2e {
namespace {

using testkit::ScratchDir;
using testkit::shell_quoted;

constexpr int kFiles = 200;

std::string file_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%03d.MEN", i);
  return name;
}

// A colour table that adds one to every attribute.
std::string plus_one_table() {
  std::string table;
  for (int a = 0; a < 256; ++a) {
    char entry[16];
    std::snprintf(entry, sizeof entry, "%02X=%02X\n", a, (a + 1) & 0xFF);
    table += entry;
  }
  return table;
}

// How many times the file was converted: 0, 1 or 2 when every attribute
// byte moved by the same amount (and nothing else moved), -1 otherwise.
int conversions(const std::vector<uint8_t>& original, const std::vector<uint8_t>& once,
                const std::vector<uint8_t>& now) {
  if (now.size() != original.size()) return -1;
  int times = -2;  // not yet known
  for (std::size_t i = 0; i < now.size(); ++i) {
    const bool attribute = once[i] != original[i];
    const int moved = (now[i] - original[i] + 256) % 256;
    if (!attribute) {
      if (moved != 0) return -1;
      continue;
    }
    if (times == -2) times = moved;
    if (moved != times || moved > 2) return -1;
  }
  return times;
}

TEST(ConcurrentRuns, NoConversionIsLostAndTheStoppedRunNamesTheFile) {
  const std::vector<uint8_t> original = testkit::many_pages_menu(1);
  // The reference: one conversion, of a copy.
  ScratchDir reference;
  ASSERT_TRUE(reference.write("PLUS.TAB", plus_one_table()));
  ASSERT_TRUE(reference.write("F.MEN", original));
  ASSERT_EQ(testkit::run_hueshift(reference.root(), {"-PLUS.TAB", "F.MEN"}).exit_status, 0);
  const std::vector<uint8_t> once = reference.read("F.MEN");
  ASSERT_NE(once, original);

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ScratchDir tree;
    ScratchDir results;
    ASSERT_TRUE(tree.write("PLUS.TAB", plus_one_table()));
    for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(tree.write(file_name(i), original));
    // Both runs started together, each with its output and status kept.
    const std::string run = shell_quoted(testkit::hueshift_path()) + " -PLUS.TAB '*.MEN'";
    const std::string out = shell_quoted(results.root());
    std::string command = "cd " + shell_quoted(tree.root()) + " && {";
    for (const char* name : {"one", "two"}) {
      command += " (" + run;
      command += " > " + out;
      command += std::string("/") + name + "; echo $? > " + out;
      command += std::string("/") + name + ".status) &";
    }
    command += " wait; }";
    ASSERT_EQ(testkit::run_tool(command), 0);
    // Each run converts every file it announces, but for the one that
    // stops it (held by the other run): so it is known how often each file
    // must have been converted.
    std::vector<int> expected(kFiles, 0);
    std::string outputs;
    for (const char* name : {"one", "two"}) {
      const std::vector<uint8_t> status = results.read(std::string(name) + ".status");
      const std::vector<uint8_t> text = results.read(name);
      const std::string output(text.begin(), text.end());
      outputs += std::string(name) + ": ..." +
                 output.substr(output.size() > 300 ? output.size() - 300 : 0) + "\n";
      std::string stopped_at;
      if (status != std::vector<uint8_t>{'0', '\n'}) {
        // A run that stopped says at which file, the last it announced.
        ASSERT_EQ(status, (std::vector<uint8_t>{'2', '\n'})) << output;
        const std::size_t line = output.rfind("\nC:\\F");
        ASSERT_NE(line, std::string::npos) << output;
        EXPECT_EQ(output.substr(line + 12), ": cannot open\n") << output;
        stopped_at = output.substr(line + 4, 8);
        EXPECT_NE(output.find("\nFile: C:\\" + stopped_at + "\n\nC:\\"), std::string::npos)
            << output;
      }
      for (std::size_t at = output.find("\nFile: C:\\F"); at != std::string::npos;
           at = output.find("\nFile: C:\\F", at + 1)) {
        const std::string file = output.substr(at + 10, 8);
        if (file != stopped_at) ++expected[static_cast<std::size_t>(std::stoi(file.substr(1, 3)))];
      }
    }
    for (int i = 0; i < kFiles; ++i) {
      // Every attribute byte of the file moved alike: every page was
      // converted as often as the others, and as often as the runs did.
      EXPECT_EQ(conversions(original, once, tree.read(file_name(i))),
                expected[static_cast<std::size_t>(i)])
          << file_name(i) << "\n"
          << outputs;
    }
  }
}

}  // namespace
}  // namespace hueshift::e2e
