/*
 * Tests the option parser and the colour decision in process. Most tests hand a list of arguments
 * to `parse`, which calls the parser with its own string outputs and returns the outcome, the
 * filled options and both texts together; the dry-run test calls the parser itself. A test looks
 * at the outcome first, since the options matter only when the run is to go on. Refused command
 * lines must give status 2 and end their message with the hint about --help.
 */
#include "view/view_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hueshift::view {
namespace {

// Holds copies of both texts, so they stay valid after the outputs local to `parse` are gone.
struct Parsed {
  ParseOutcome outcome;
  ViewOptions options;
  std::string out;
  std::string err;
};

// Takes the list by value because it puts the program's name in front: parse({"--help"}) reaches
// the parser with argc 2.
Parsed parse(std::vector<const char*> args) {
  args.insert(args.begin(), "hueview");
  Parsed p;
  dos::StringOutput out;
  dos::StringOutput err;
  // Unlike main's argv, this array has no null pointer after its last element, so the parser must
  // stop at argc.
  p.outcome = parse_view_options(static_cast<int>(args.size()), args.data(), p.options, out, err);
  p.out = out.text();
  p.err = err.text();
  return p;
}

// Mixes both ways to give a value, "--menu 2" and "--page=3". --side-by-side is accepted here only
// because --map is there too.
TEST(ViewOptions, AllOptions) {
  const Parsed p = parse({"--show", "--menu", "2", "--page=3", "--png", "out", "--scale", "2",
                          "--map", "colors.tab", "--side-by-side", "--color=never",
                          "--bright-background", "A.MEN", "b.hlp"});
  // Stops the test with the parser's own message, so that a refused line does not go on to a row
  // of misleading option failures.
  ASSERT_TRUE(p.outcome.run) << p.err;
  EXPECT_TRUE(p.options.show);
  EXPECT_EQ(p.options.menu, 2u);
  EXPECT_EQ(p.options.page, 3u);
  EXPECT_EQ(p.options.png_dir, "out");
  EXPECT_EQ(p.options.png_scale, 2);
  EXPECT_EQ(p.options.map_path, "colors.tab");
  EXPECT_TRUE(p.options.side_by_side);
  EXPECT_EQ(p.options.colour, ColourWhen::kNever);
  EXPECT_TRUE(p.options.bright_background);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(p.options.files, (std::vector<std::string>{"A.MEN", "b.hlp"}));
}

TEST(ViewOptions, Defaults) {
  const Parsed p = parse({"A.MEN"});
  ASSERT_TRUE(p.outcome.run);
  EXPECT_FALSE(p.options.show);
  // 0 stands for all records. It can only come from the default, as "--menu 0" is refused (see
  // ErrorsEndWithTwo).
  EXPECT_EQ(p.options.menu, 0u);
  EXPECT_EQ(p.options.colour, ColourWhen::kAuto);
  EXPECT_EQ(p.options.png_scale, 1);
  EXPECT_FALSE(p.options.mono);
}

TEST(ViewOptions, HelpAndVersionEndWithZero) {
  const Parsed help = parse({"--help"});
  EXPECT_FALSE(help.outcome.run);
  EXPECT_EQ(help.outcome.status, 0);
  EXPECT_NE(help.out.find("Usage: hueview [OPTIONS] FILE..."), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--side-by-side"), std::string::npos);
  const Parsed version = parse({"--version"});
  EXPECT_FALSE(version.outcome.run);
  EXPECT_EQ(version.outcome.status, 0);
  // The version macro must be a string literal, since it is joined to its neighbours at compile
  // time.
  EXPECT_EQ(version.out, "hueview " HUESHIFT_VERSION_FOR_TEST "\n");
}

TEST(ViewOptions, ErrorsEndWithTwo) {
  // No file, an unknown option, values just outside their ranges (menu 0, page 256, scale 9), an
  // unknown word for --color, and options that exclude or need one another.
  const std::vector<std::vector<const char*>> bad = {
      {},
      {"--bogus", "A.MEN"},
      {"--menu", "0", "A.MEN"},
      {"--page", "256", "A.MEN"},
      {"--color=sometimes", "A.MEN"},
      {"--map", "x.tab", "--mono", "A.MEN"},
      {"--side-by-side", "A.MEN"},
      {"--scale", "9", "A.MEN"},
  };
  for (const auto& args : bad) {
    const Parsed p = parse(args);
    // The first list is empty, so args[0] may not be read for it.
    EXPECT_FALSE(p.outcome.run) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(p.outcome.status, 2);
    EXPECT_NE(p.err.find("Run with --help for more information."), std::string::npos) << p.err;
  }
  // The whole text is compared here: one line for the problem, then the hint, and nothing before
  // them.
  EXPECT_EQ(parse({"--side-by-side", "A.MEN"}).err,
            "--side-by-side needs --map or --mono\nRun with --help for more information.\n");
}

TEST(ViewOptions, ColourTableHelpers) {
  const Parsed colours = parse({"--colours", "-m", "2", "--mono", "A.MEN"});
  ASSERT_TRUE(colours.outcome.run) << colours.err;
  EXPECT_TRUE(colours.options.colours);
  EXPECT_TRUE(parse({"--colors", "A.MEN"}).options.colours);
  const Parsed skeleton = parse({"--table-skeleton", "A.MEN", "B.HLP"});
  ASSERT_TRUE(skeleton.outcome.run) << skeleton.err;
  EXPECT_TRUE(skeleton.options.table_skeleton);
  // --check-table takes its FILEs, if any, to warn about their pages.
  const Parsed check = parse({"--check-table", "colors.tab"});
  ASSERT_TRUE(check.outcome.run) << check.err;
  EXPECT_EQ(check.options.check_table, "colors.tab");
  EXPECT_TRUE(check.options.files.empty());
  const Parsed check_files = parse({"--check-table", "colors.tab", "A.MEN", "B.HLP"});
  ASSERT_TRUE(check_files.outcome.run) << check_files.err;
  EXPECT_EQ(check_files.options.files, (std::vector<std::string>{"A.MEN", "B.HLP"}));

  const Parsed help = parse({"--help"});
  EXPECT_NE(help.out.find("Usage: hueview [OPTIONS] FILE...\n"
                          "       hueview --check-table COLORTAB [FILE...]\n"
                          "       hueview --dry-run [--] HUESHIFT-ARGS...\n"),
            std::string::npos)
      << help.out;
#ifdef _WIN32
  // The designer is not built here: neither in the usage nor among the
  // options, only in the line that says it is missing.
  const std::string lacks = "has no designer (--design, --save)";
  const std::size_t note = help.out.find(lacks);
  // Must stop the test when the note is missing: the sums below would otherwise start from npos
  // and wrap.
  ASSERT_NE(note, std::string::npos) << help.out;
  // find gives the first place, so equality shows that no earlier text names the option. Inside
  // the note "--design" starts at 17 and "--save" at 27.
  EXPECT_EQ(help.out.find("--design"), note + lacks.find("--design")) << help.out;
  EXPECT_EQ(help.out.find("--save"), note + lacks.find("--save")) << help.out;
#else
  EXPECT_NE(help.out.find("       hueview --design [--map COLORTAB] [--save TABLE] FILE|SPEC...\n"),
            std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("  --save TABLE"), std::string::npos) << help.out;
#endif

  // `err` is the first line alone; the loop adds the hint that every case shares.
  struct Bad {
    std::vector<const char*> args;
    std::string err;
  };
  // Wherever two options exclude each other here, the message names the one given later first. The
  // designer's cases are left out on Windows, where those options do not exist.
  const Bad bad[] = {
      {{}, "FILE is required\n"},
      {{"--colours"}, "FILE is required\n"},
      {{"--check-table", "colors.tab", "--show", "A.MEN"}, "--show excludes --check-table\n"},
      {{"--colours", "--show", "A.MEN"}, "--show excludes --colours\n"},
      {{"--table-skeleton", "--map", "x.tab", "A.MEN"}, "--map excludes --table-skeleton\n"},
      {{"--table-skeleton", "--colours", "A.MEN"}, "--colours excludes --table-skeleton\n"},
#ifndef _WIN32
      {{"--design", "--show", "A.MEN"}, "--show excludes --design\n"},
      {{"--save", "x.tab", "A.MEN"}, "--save requires --design\n"},
#endif
      {{"--report"}, "--report needs a folder: hueview --report DIR [--] HUESHIFT-ARGS...\n"},
      {{"--show", "--report", "A.MEN"},
       "--report must come first: hueview --report DIR [--] HUESHIFT-ARGS...\n"},
  };
  for (const Bad& b : bad) {
    const Parsed p = parse(b.args);
    EXPECT_FALSE(p.outcome.run);
    EXPECT_EQ(p.outcome.status, 2);
    EXPECT_EQ(p.err, b.err + "Run with --help for more information.\n");
  }
}

// The designer's options, and everything after "--report DIR" (and one
// "--" right after it) as hueshift's, unparsed.
TEST(ViewOptions, DesignAndReport) {
  const Parsed design = parse({"--design", "--map", "old.tab", "--save", "new.tab", "A.MEN"});
  ASSERT_TRUE(design.outcome.run) << design.err;
  EXPECT_TRUE(design.options.design);
  EXPECT_EQ(design.options.map_path, "old.tab");
  EXPECT_EQ(design.options.save_path, "new.tab");
  EXPECT_EQ(design.options.files, std::vector<std::string>{"A.MEN"});

  // "out" is taken as the folder and the "--" after it is dropped. The --help that follows stays
  // an argument of hueshift, so the run goes on instead of printing the usage.
  const Parsed report = parse({"--report", "out", "--", "//", "-C.TAB", "--help"});
  ASSERT_TRUE(report.outcome.run) << report.err;
  EXPECT_EQ(report.options.report_dir, "out");
  EXPECT_EQ(report.options.hueshift_args, (std::vector<std::string>{"//", "-C.TAB", "--help"}));
  EXPECT_EQ(parse({"--report", "out", "*.MEN"}).options.hueshift_args,
            std::vector<std::string>{"*.MEN"});
}

TEST(ViewOptions, WhenToUseColour) {
  struct Case {
    ColourWhen when;
    bool terminal;
    const char* no_color;
    const char* term;
    bool colour;
  };
  // Each refusal under kAuto differs from the first row in one input, so a failure points at that
  // input. The kAlways row has all three reasons against colour at once and still draws.
  const Case cases[] = {
      {ColourWhen::kAuto, true, nullptr, "xterm", true},
      {ColourWhen::kAuto, true, "", "xterm", true},
      {ColourWhen::kAuto, true, "1", "xterm", false},
      {ColourWhen::kAuto, false, nullptr, "xterm", false},
      {ColourWhen::kAuto, true, nullptr, "dumb", false},
      {ColourWhen::kAuto, true, nullptr, nullptr, false},
      {ColourWhen::kAlways, false, "1", "dumb", true},
      {ColourWhen::kNever, true, nullptr, "xterm", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(use_colour(c.when, c.terminal, c.no_color, c.term), c.colour);
  }
}

// hueview's command line: everything after a first --dry-run (and one "--"
// right after it) is hueshift's, unparsed; elsewhere --dry-run is refused.
TEST(DryRun, TakesHueshiftsArgumentsUnparsed) {
  // Here argv is complete, program name included, because the case goes to the parser without
  // `parse`.
  struct Case {
    std::vector<const char*> argv;
    bool run;
    int status;
    std::vector<std::string> args;
  };
  // Only one "--" is dropped: "-- -- x" leaves "--" and "x". A bare --dry-run is accepted with no
  // arguments at all.
  const Case cases[] = {
      {{"hueview", "--dry-run", "//", "-C.TAB", "*.men/s"}, true, 0, {"//", "-C.TAB", "*.men/s"}},
      {{"hueview", "--dry-run", "--", "--help"}, true, 0, {"--help"}},
      {{"hueview", "--dry-run", "--", "--", "x"}, true, 0, {"--", "x"}},
      {{"hueview", "--dry-run"}, true, 0, {}},
      {{"hueview", "-s", "--dry-run", "X.MEN"}, false, 2, {}},
  };
  for (const Case& c : cases) {
    // The case with a bare --dry-run has only two elements, so argv[2] needs the check.
    SCOPED_TRACE(c.argv.size() > 2 ? c.argv[2] : "(none)");
    // Made anew for each case, so that no arguments are left over from the one before.
    ViewOptions options;
    dos::StringOutput out;
    dos::StringOutput err;
    const ParseOutcome outcome =
        parse_view_options(static_cast<int>(c.argv.size()), c.argv.data(), options, out, err);
    EXPECT_EQ(outcome.run, c.run);
    EXPECT_EQ(outcome.status, c.status);
    if (c.run) {
      EXPECT_TRUE(options.dry_run);
      EXPECT_EQ(options.hueshift_args, c.args);
    } else {
      EXPECT_EQ(err.text(),
                "--dry-run must come first: hueview --dry-run [--] HUESHIFT-ARGS...\n"
                "Run with --help for more information.\n");
    }
  }
}

}  // namespace
}  // namespace hueshift::view
