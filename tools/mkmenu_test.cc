// The built mkmenu: its help, and the example that the help gives, built
// and read back by hueview.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testkit/programs.h"
#include "testkit/scratch_dir.h"

namespace hueshift::testkit {
namespace {

// Checks mkmenu from the outside, by running the built program through a shell and comparing its
// exit status and output. One test pins the usage text and the statement forms in the help. The
// other cuts the example out of that same help, feeds it back to mkmenu as a description, and has
// hueview report on the menu file that results, so the help can't drift from what the program
// accepts.
const std::string kMkmenu = MKMENU_BINARY;
const std::string kHueview = hueview_path();

TEST(Mkmenu, HelpShowsTheUsageAndTheFormat) {
  const Command help = run_command(shell_quote(kMkmenu) + " --help");
  EXPECT_EQ(help.status, 0);
  // The + 1 keeps the newline that ends the last usage line. With no blank line in the output,
  // npos + 1 wraps to 0 and the comparison fails against an empty string.
  EXPECT_EQ(help.out.substr(0, help.out.find("\n\n") + 1),
            "usage: mkmenu DESCRIPTION OUTPUT\n"
            "       mkmenu --generate COLS ROWS PAGES RECORDS OUTPUT\n"
            "       mkmenu --help\n");
  // The newlines at both ends make each statement match a whole line, indent included.
  for (const char* statement :
       {"\n  menu id=0x0101 rect=5,10,7,29 fields=6:12:20,7:12:25\n", "\n  page [fill=07]\n",
        "\n  text [row=N] |characters|\n", "\n  attr row=N [from=C] [till=C] fill=HH\n",
        "\n  raw 00 01 FF ...\n", "\n  cut N\n"}) {
    EXPECT_NE(help.out.find(statement), std::string::npos) << statement;
  }
  const Command wrong = run_command(shell_quote(kMkmenu) + " --bogus");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.out,
            "usage: mkmenu DESCRIPTION OUTPUT\n"
            "       mkmenu --generate COLS ROWS PAGES RECORDS OUTPUT\n"
            "       mkmenu --help\n");
}

TEST(Mkmenu, TheHelpsExampleBuilds) {
  const Command help = run_command(shell_quote(kMkmenu) + " --help");
  // If the Example heading is missing, the inner find gives npos, the outer search then finds
  // nothing either, and the one assertion below covers both cases.
  const std::size_t example = help.out.find("\n\n", help.out.find("\nExample"));
  ASSERT_NE(example, std::string::npos);
  std::istringstream lines(help.out.substr(example + 2));
  std::string description;
  // Drops the two-column indent of the help. The example must run to the end of the help, and a
  // line shorter than two characters, even a blank one, makes substr throw.
  for (std::string line; std::getline(lines, line);) description += line.substr(2) + "\n";

  ScratchDir dir;
  dir.make_file("example.txt", description);
  const Command built =
      run_command(shell_quote(kMkmenu) + " " + shell_quote(dir.path("example.txt")) + " " +
                  shell_quote(dir.path("EXAMPLE.MEN")));
  // Stops here on failure, since hueview would have no menu to read.
  ASSERT_EQ(built.status, 0) << built.out << description;
  const Command viewed =
      run_command(shell_quote(kHueview) + " --colours " + shell_quote(dir.path("EXAMPLE.MEN")));
  EXPECT_EQ(viewed.status, 0);
  // The counts and positions come from the help's example, so an edit to its colours or layout has
  // to be matched here.
  EXPECT_EQ(viewed.out, dir.path("EXAMPLE.MEN") +
                            "\n"
                            "   1F   white on blue, intense             45 cells, first at menu "
                            "1, page 1, row 5, column 10\n"
                            "   70   black on light grey                15 cells, first at menu "
                            "1, page 1, row 6, column 12\n"
                            "  ok: hueshift would convert 1 menu, 1 page\n");
}

}  // namespace
}  // namespace hueshift::testkit
