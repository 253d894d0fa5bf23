// The built hueview and hueshift on copies of the sample files: hueview's
// verdicts against what hueshift then does, and hueview's mapped pages
// against the pages of the files hueshift converted.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "testkit/programs.h"
#include "testkit/scratch_dir.h"

namespace hueshift::e2e {
namespace {

using testkit::Command;
using testkit::run_command;
using testkit::ScratchDir;
using testkit::shell_quote;

// The samples are only read from this folder. Each test that converts them first writes copies
// into a ScratchDir, because hueshift rewrites its files in place and later checks compare against
// the originals here. The two program paths are stored unquoted, so every command line passes them
// through shell_quote.
const std::string kSamples = HUESHIFT_SAMPLES_DIR;
const std::string kHueview = testkit::hueview_path();
const std::string kHueshift = testkit::hueshift_path();

// Binary mode keeps every byte as stored, which the offsets and the byte-for-byte comparisons
// below rely on. A file that cannot be opened gives an empty string, not an error.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `args` is raw shell text, so a caller quotes any path in it. There is no cd here: the command
// runs in the test's own working directory, and tests that use relative names build their own
// command line.
Command hueview(const std::string& args) { return run_command(shell_quote(kHueview) + " " + args); }

// Runs from the root of `dir`, so a bare name such as CUT.MEN is found there. `args` reaches the
// shell as it stands: patterns need single quotes if hueshift, not the shell, is to expand them.
Command hueshift_in(const ScratchDir& dir, const std::string& args) {
  return run_command("cd " + shell_quote(dir.root()) + " && " + shell_quote(kHueshift) + " " +
                     args);
}

// Each case gives the same bytes to both programs, hueview first, and compares the last line each
// one prints. The statuses differ by design: for a file that hueshift would fail on, hueview
// returns 1 and hueshift 2.
TEST(HueviewEndToEnd, VerdictsAgreeWithWhatHueshiftDoes) {
  ScratchDir dir;
  const std::string main = read(kSamples + "/MAIN.MEN");
  std::string bad = main;
  // Menu 2 starts at offset 1631, the same offset the expected verdict names, and the changed byte
  // is 14 bytes into it. Menu 1 stays intact, which is why 2 pages are still counted as rewritten
  // before the error.
  bad[1631 + 14] = 7;  // menu 2's row_count: 6 rows, not 7
  struct Case {
    const char* name;
    std::string bytes;
    int view_status;
    std::string verdict;
    int shift_status;
    std::string shift_last_line;
  };
  // The cut at 2000 bytes falls inside the page that starts at 1939 and needs 160 bytes: 2000 -
  // 1939 = 61 are there. That page is the last of the 4 in the whole file, so 3 come before it. A
  // successful hueshift run prints nothing after the "File:" line, so that is the last line of the
  // clean case.
  const Case cases[] = {
      {"CLEAN.MEN", main, 0, "  ok: hueshift would convert 3 menus, 4 pages", 0,
       "File: C:\\CLEAN.MEN"},
      {"CUT.MEN", main.substr(0, 2000), 1,
       "  \"read failed\": the file ends inside menu 3, page 1 (offset 1939, 160 bytes, 61 "
       "there); hueshift would rewrite 3 pages before it",
       2, "C:\\CUT.MEN: read failed"},
      {"BAD.MEN", bad, 1,
       "  \"bad data\" at menu 2, offset 1631; hueshift would rewrite 2 pages before it", 2,
       "C:\\BAD.MEN: bad data"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.make_file(c.name, c.bytes);
    const Command viewed = hueview(shell_quote(path));
    EXPECT_EQ(viewed.status, c.view_status) << c.name;
    // Takes the last line of the output. The search starts at size - 2 to step over the final
    // newline: in "a\nbc\n" it starts at index 3, finds the newline at 1 and yields "bc\n". With a
    // single line rfind gives npos, and npos + 1 is 0, so the whole output is taken.
    EXPECT_EQ(viewed.out.substr(viewed.out.rfind('\n', viewed.out.size() - 2) + 1),
              c.verdict + "\n")
        << viewed.out;
    // Must come before the hueshift run, which may rewrite the file. It also shows that hueshift
    // starts from the very bytes hueview judged.
    EXPECT_EQ(read(path), c.bytes) << "hueview changed " << c.name;

    const Command shifted = hueshift_in(dir, c.name);
    EXPECT_EQ(shifted.status, c.shift_status) << shifted.out;
    EXPECT_EQ(shifted.out.substr(shifted.out.rfind('\n', shifted.out.size() - 2) + 1),
              c.shift_last_line + "\n")
        << shifted.out;
  }
}

// The drawing of a file under --map/--mono equals the drawing of the file
// hueshift converted; in colour every cell carries its whole attribute.
TEST(HueviewEndToEnd, MappedPagesAreThePagesHueshiftWrites) {
  // One mapping in both programs' notations: the option hueview draws with, and the argument that
  // makes hueshift convert with it. An empty shift_map passes no table, so hueshift uses its
  // built-in monochrome map, the counterpart of --mono.
  struct Case {
    const char* view_map;
    const char* shift_map;
  };
  const Case cases[] = {{"--map colors.tab", "-colors.tab"}, {"--mono", ""}};
  for (const Case& c : cases) {
    // A new directory for each case, since the previous case has left its copies converted and a
    // second mapping would be applied on top of the first.
    ScratchDir dir;
    for (const char* name : {"MAIN.MEN", "HELP.HLP", "colors.tab"}) {
      ASSERT_TRUE(dir.write(name, read(kSamples + "/" + name)));
    }
    const std::string cd = "cd " + shell_quote(dir.root()) + " && ";
    // This drawing has to be made while the files are still unconverted: here hueview applies the
    // map itself. The drawing after the conversion is made without a map option, so the mapping is
    // applied once on either side.
    const Command before =
        run_command(cd + shell_quote(kHueview) + " --show --color=always --bright-background " +
                    c.view_map + " MAIN.MEN HELP.HLP");
    ASSERT_EQ(before.status, 0) << before.out;
    // The quotes pass the patterns to hueshift unexpanded, so its own file search picks the files.
    const Command shifted = hueshift_in(dir, std::string(c.shift_map) + " '*.MEN' '*.HLP'");
    ASSERT_EQ(shifted.status, 0) << shifted.out;
    const Command after = run_command(cd + shell_quote(kHueview) +
                                      " --show --color=always --bright-background MAIN.MEN "
                                      "HELP.HLP");
    ASSERT_EQ(after.status, 0);
    EXPECT_EQ(before.out, after.out) << c.view_map;
    // Two drawings without any colour could be equal whatever the attributes were, so this makes
    // sure that colour escape sequences are present.
    EXPECT_NE(after.out.find("\x1b[0;"), std::string::npos);
  }
}

TEST(HueviewEndToEnd, HelpVersionAndUsageErrors) {
  const Command help = hueview("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: hueview [OPTIONS] FILE..."), std::string::npos);
  const Command version = hueview("--version");
  EXPECT_EQ(version.status, 0);
  // The version macro is a string literal, joined to its neighbours when the test is compiled. The
  // whole output is compared, so any extra line fails the test, while the help text above is only
  // searched for its usage line.
  EXPECT_EQ(version.out, "hueview " HUESHIFT_VERSION_FOR_TEST "\n");
  // No argument at all is a usage error, just as an unknown option is.
  EXPECT_EQ(hueview("").status, 2);
  EXPECT_EQ(hueview("--nonsense x").status, 2);
}

// hueview reads files on the drives of HUESHIFT_DRIVES by their DOS paths,
// and what it shows is what hueshift then writes into the image.
// --png never writes through a hard link (ln ~/precious out/MAIN.MEN-m1-p1.png),
// nor over the colour table it draws with.
TEST(HueviewEndToEnd, PngImagesNeverGoThroughALink) {
  ScratchDir dir;
  ASSERT_TRUE(dir.write("MAIN.MEN", read(kSamples + "/MAIN.MEN")));
  ASSERT_TRUE(dir.write("COLORS.TAB", read(kSamples + "/colors.tab")));
  ASSERT_TRUE(dir.write("precious", "the user's own bytes\n"));
  const std::string cd = "cd " + shell_quote(dir.root()) + " && ";
  // Two of the names that --png would write are taken beforehand: page 1's is a second name of an
  // unrelated file, page 2's a second name of the colour table used in the run.
  ASSERT_EQ(run_command(cd + "mkdir out && ln precious out/MAIN.MEN-m1-p1.png && "
                             "ln COLORS.TAB out/MAIN.MEN-m1-p2.png")
                .status,
            0);
  // Standard output is dropped inside the braces, so png.out holds just what hueview wrote to its
  // error stream and can be compared whole.
  const Command png = run_command("{ " + cd + shell_quote(kHueview) +
                                  " --png out --map COLORS.TAB MAIN.MEN >/dev/null; }");
  EXPECT_EQ(png.status, 2);
  // Page 2's name is a hard link too, yet it gets the other message: being one of the files in use
  // is reported in preference to having other names. The exact match also means that no other page
  // causes an error line.
  EXPECT_EQ(png.out,
            "hueview: out/MAIN.MEN-m1-p1.png: is a hard link (the file has other names), not "
            "replaced\n"
            "hueview: out/MAIN.MEN-m1-p2.png: is one of the files being viewed, not replaced\n");
  // A write through either link would change the content seen under the original name, so the
  // originals are what is compared.
  EXPECT_EQ(read(dir.path("precious")), "the user's own bytes\n");
  EXPECT_EQ(read(dir.path("COLORS.TAB")), read(kSamples + "/colors.tab"));
}

TEST(HueviewEndToEnd, ReadsDosPathsOnMappedImages) {
  ScratchDir dir;
  ASSERT_TRUE(dir.write("MAIN.MEN", read(kSamples + "/MAIN.MEN")));
  // The export is part of the shared prefix, so it holds for each command built on it. It tells
  // mtools to skip its sanity checks on the image.
  const std::string cd = "cd " + shell_quote(dir.root()) + " && export MTOOLS_SKIP_CHECK=1 && ";
  // mkfs.fat -C creates the image file itself, with a size of 1440 blocks of 1024 bytes.
  ASSERT_EQ(run_command(cd + "mkfs.fat -C disk.img 1440 && mmd -i disk.img ::MENUS && "
                             "mcopy -i disk.img MAIN.MEN ::MENUS/MAIN.MEN")
                .status,
            0);
  // The shell splits an assignment at the first "=", so the variable's value is "D=disk.img":
  // drive D is the image. The relative image name works because each command changes to the
  // scratch directory first. Standing before the program name, the assignment applies to that one
  // command.
  const std::string env = "HUESHIFT_DRIVES=D=disk.img ";
  const Command on_image =
      run_command(cd + env + shell_quote(kHueview) + " --show --mono 'D:\\MENUS\\MAIN.MEN'");
  const Command on_host = run_command(cd + shell_quote(kHueview) + " --show --mono MAIN.MEN");
  ASSERT_EQ(on_image.status, 0) << on_image.out;
  // The first line names the file as it was given, which differs between the two runs, so the
  // comparison starts at the first newline.
  EXPECT_EQ(on_image.out.substr(on_image.out.find('\n')),
            on_host.out.substr(on_host.out.find('\n')));
  EXPECT_EQ(on_image.out.substr(0, on_image.out.find('\n')), "D:\\MENUS\\MAIN.MEN");

  const Command shifted = run_command(cd + env + shell_quote(kHueshift) + " 'D:\\MENUS\\*.MEN'");
  ASSERT_EQ(shifted.status, 0) << shifted.out;
  const Command after =
      run_command(cd + env + shell_quote(kHueview) + " --show 'D:\\MENUS\\MAIN.MEN'");
  // The image now holds converted attributes and is drawn without --mono, while on_image was drawn
  // with --mono before the conversion. Both name the file by the same DOS path, so here the first
  // line can be compared as well.
  EXPECT_EQ(after.out, on_image.out);

  // MAIN.MEN exists in the working directory, but the image of the mapping does not: the run ends
  // with status 2 over the mapping, and the message is the entire output.
  const Command bad =
      run_command(cd + "HUESHIFT_DRIVES='D=none.img' " + shell_quote(kHueview) + " MAIN.MEN");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "hueview: D=none.img: No such file or directory\n");
}

// With HUESHIFT_DRIVES, --map and --check-table find the colour table on
// the mapped drives, where hueshift's -COLORTAB finds it, and say so when
// it is not there.
TEST(HueviewEndToEnd, ColourTablesOnMappedDrives) {
  ScratchDir dir;
  ASSERT_TRUE(dir.write("MAIN.MEN", read(kSamples + "/MAIN.MEN")));
  ASSERT_TRUE(dir.make_dir("host"));
  ASSERT_TRUE(dir.write("host/MAIN.MEN", read(kSamples + "/MAIN.MEN")));
  ASSERT_TRUE(dir.make_dir("host/TABS"));
  ASSERT_TRUE(dir.write("host/TABS/SWAP.TAB", std::string("1F=70 2E=07\n")));
  ASSERT_TRUE(dir.write("host/SWAP.TAB", std::string("1F=70 2E=07\n")));
  // An unusable table with the same file name, in the folder where the mapped commands run. Taking
  // this one instead of a mapped one would show up as a failure.
  ASSERT_TRUE(dir.write("SWAP.TAB", std::string("bad\n")));  // not on the mapped drives
  const std::string cd = "cd " + shell_quote(dir.root()) + " && export MTOOLS_SKIP_CHECK=1 && ";
  ASSERT_EQ(run_command(cd + "mkfs.fat -C disk.img 1440 && mmd -i disk.img ::TABS && "
                             "mcopy -i disk.img MAIN.MEN ::MAIN.MEN && "
                             "mcopy -i disk.img host/TABS/SWAP.TAB ::TABS/SWAP.TAB")
                .status,
            0);
  // The inner quotes are needed because an unquoted ";" would end the shell command. C is an image
  // and D a plain folder, so both kinds of drive are covered.
  const std::string env = "HUESHIFT_DRIVES='C=disk.img;D=host' ";
  // The reference runs work inside the "host" folder and set no HUESHIFT_DRIVES, so they find the
  // same table and menu by ordinary relative names.
  const std::string in_host = "cd " + shell_quote(dir.path("host")) + " && ";
  struct Case {
    std::string mapped_args;  // on the drives of the mapping
    std::string host_args;    // the same table and file in the folder "host"
    bool same_first_line;     // else the first line names the file as given
  };
  const Case cases[] = {
      {"--check-table 'TABS\\SWAP.TAB'", "--check-table 'TABS\\SWAP.TAB'", true},
      {"--map 'TABS\\SWAP.TAB' --show 'C:\\MAIN.MEN'", "--map 'TABS\\SWAP.TAB' --show MAIN.MEN",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mapped_args);
    const Command mapped = run_command(cd + env + shell_quote(kHueview) + " " + c.mapped_args);
    const Command host = run_command(in_host + shell_quote(kHueview) + " " + c.host_args);
    // The reference has to succeed before anything is compared with it, otherwise two equal error
    // messages would pass as agreement.
    ASSERT_EQ(host.status, 0) << host.out;
    EXPECT_EQ(mapped.status, 0) << mapped.out;
    if (c.same_first_line) {
      EXPECT_EQ(mapped.out, host.out);
    } else {
      EXPECT_EQ(mapped.out.substr(mapped.out.find('\n')), host.out.substr(host.out.find('\n')));
    }
  }
  const Command on_d =
      run_command(cd + env + shell_quote(kHueview) + " --check-table 'D:\\SWAP.TAB'");
  EXPECT_EQ(on_d.status, 0) << on_d.out;
  // The leading newline makes the match begin at the start of a line, so the table is reported
  // under its full DOS path and not as the tail of a longer one.
  EXPECT_NE(on_d.out.find("\nD:\\SWAP.TAB: no warnings\n"), std::string::npos) << on_d.out;
  const Command missing = run_command(cd + env + shell_quote(kHueview) + " --check-table NONE.TAB");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.out.find("hueview: there is no NONE.TAB on the drives of HUESHIFT_DRIVES "
                             "(hueshift finds its colour table there, by DOS paths and 8.3 "
                             "names)\n"),
            std::string::npos)
      << missing.out;
}

// hueview --map and --check-table open a colour table exactly where
// hueshift would, and fail where hueshift fails, in the same words.
TEST(HueviewEndToEnd, ColourTableNamesMeanWhatTheyMeanToHueshift) {
  ScratchDir dir;
  dir.make_file("MAIN.MEN", read(kSamples + "/MAIN.MEN"));
  ASSERT_TRUE(dir.make_dir("tabs"));
  dir.make_file("tabs/blue.tab", "1F=70\n");
  dir.make_file("bad.tab", "1F=70 2E=07 30=\n");
  const std::string outside = dir.path("tabs/blue.tab");
  struct Case {
    std::string name;
    bool loads;
  };
  // Case and the kind of slash do not matter: TABS\BLUE.TAB finds tabs/blue.tab. The absolute host
  // path is refused although it names that same existing file. In bad.tab the last entry, "30=",
  // has no value.
  const Case cases[] = {
      {"tabs/blue.tab", true}, {"TABS\\BLUE.TAB", true}, {outside, false},
      {"../blue.tab", false},  {"bad.tab", false},
  };
  for (const Case& c : cases) {
    const std::string cd = "cd " + shell_quote(dir.root()) + " && ";
    const Command viewed =
        run_command(cd + shell_quote(kHueview) + " --map " + shell_quote(c.name) + " MAIN.MEN");
    const Command checked =
        run_command(cd + shell_quote(kHueview) + " --check-table " + shell_quote(c.name));
    // hueshift takes its colour table as an argument with a leading "-", so "tabs/blue.tab"
    // becomes "-tabs/blue.tab". The name is quoted together with the dash to keep backslashes from
    // the shell.
    std::string table_argument(1, '-');
    table_argument.append(c.name);
    // NONE.MEN does not exist, so hueshift returns 2 whether or not the table loads, and MAIN.MEN
    // stays unconverted for the next case. What tells the outcomes apart is the text: only with a
    // loaded table is the complaint about NONE.MEN expected.
    const Command shifted = hueshift_in(dir, shell_quote(table_argument) + " NONE.MEN");
    EXPECT_EQ(viewed.status, c.loads ? 0 : 2) << c.name << viewed.out;
    EXPECT_EQ(checked.status, c.loads ? 0 : 2) << c.name << checked.out;
    // hueshift goes on to the file argument after a table that loads.
    EXPECT_EQ(shifted.status, 2) << shifted.out;
    if (c.loads) {
      EXPECT_NE(shifted.out.find("\nNONE.MEN: bad file specification\n"), std::string::npos)
          << shifted.out;
      continue;
    }
    // hueshift's lines after its banner are the first lines of hueview's.
    const std::string said = shifted.out.substr(shifted.out.find("\nProcessing color map"));
    // Only a prefix as long as hueshift's text is compared, which leaves hueview free to add lines
    // of its own after it.
    EXPECT_EQ(viewed.out.substr(0, said.size()), said) << viewed.out;
    EXPECT_EQ(checked.out.substr(0, said.size()), said) << checked.out;
  }
  EXPECT_EQ(read(dir.path("bad.tab")), "1F=70 2E=07 30=\n");
}

// The designer's specifications that select nothing are a line each, as
// hueshift would say it, and with no page left it does not start.
TEST(HueviewEndToEnd, DesignSpecificationsThatSelectNothing) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_dir("MENUS"));
  dir.make_file("MENUS/MAIN.MEN", read(kSamples + "/MAIN.MEN"));
  const std::string cd = "cd " + shell_quote(dir.root()) + " && ";
  // The folder holds a .MEN file and no .HLP file, so the specification is well formed but matches
  // nothing. The message repeats it as typed, switch included.
  const Command none = run_command(cd + shell_quote(kHueview) + " --design 'MENUS\\*.HLP/S'");
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out,
            "hueview: MENUS\\*.HLP/S: file not found\n"
            "hueview: --design: the files hold no page with cells\n");
  // This pattern would match MAIN.MEN, but /Q is not accepted, so the specification is refused as
  // a whole and no page is left here either.
  const Command refused = run_command(cd + shell_quote(kHueview) + " --design 'MENUS\\*.MEN/Q'");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out,
            "hueview: MENUS\\*.MEN/Q: bad file specification: Syntax error\n"
            "hueview: --design: the files hold no page with cells\n");
  // On a mapped image, which the selection opens as hueshift's dry run does.
  ASSERT_EQ(run_command(cd + "export MTOOLS_SKIP_CHECK=1 && mkfs.fat -C disk.img 1440 && "
                             "mmd -i disk.img ::MENUS && mcopy -i disk.img MENUS/MAIN.MEN ::MENUS")
                .status,
            0);
  // The same search as the first one, now on drive D, the image. Only the path in the message is
  // expected to change.
  const Command on_image = run_command(cd + "HUESHIFT_DRIVES=D=disk.img " + shell_quote(kHueview) +
                                       " --design 'D:\\MENUS\\*.HLP/S'");
  EXPECT_EQ(on_image.status, 2);
  EXPECT_EQ(on_image.out,
            "hueview: D:\\MENUS\\*.HLP/S: file not found\n"
            "hueview: --design: the files hold no page with cells\n");
}

// The skeleton of the samples, given to hueshift as its colour table,
// loads and converts every file to exactly the bytes it had.
TEST(HueviewEndToEnd, TheSkeletonLoadsInHueshiftAndChangesNothing) {
  ScratchDir dir;
  for (const char* name : {"MAIN.MEN", "HELP.HLP"})
    dir.make_file(name, read(kSamples + "/" + name));
  const std::string cd = "cd " + shell_quote(dir.root()) + " && ";
  // The skeleton goes to skel.tab through the redirection, so skeleton.out can hold no more than
  // error output. The file lands in the scratch directory, where the next command looks for it.
  const Command skeleton =
      run_command(cd + shell_quote(kHueview) + " --table-skeleton MAIN.MEN HELP.HLP > skel.tab");
  ASSERT_EQ(skeleton.status, 0) << skeleton.out;
  // To the shell "//" is an ordinary word, not a comment, so hueshift receives it as its first
  // argument, ahead of the table and the two patterns.
  const Command shifted = hueshift_in(dir, "// -skel.tab '*.MEN' '*.HLP'");
  EXPECT_EQ(shifted.status, 0) << shifted.out;
  // The first row of the table maps each value to itself. Finding it in the output shows that the
  // skeleton was really loaded, which the unchanged files below could not show alone.
  EXPECT_NE(shifted.out.find("\nProcessing color map file: skel.tab\n\nNew attribute table:\n"
                             "  00=00  01=01  02=02  03=03  04=04  05=05  06=06  07=07\n"),
            std::string::npos)
      << shifted.out;
  for (const char* name : {"MAIN.MEN", "HELP.HLP"}) {
    EXPECT_EQ(read(dir.path(name)), read(kSamples + "/" + name)) << name;
  }
}

}  // namespace
}  // namespace hueshift::e2e
