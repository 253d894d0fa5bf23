// Hostile trees on the host, end to end: the built program runs in a
// scratch directory holding FIFOs, symbolic link loops, trees deeper and
// longer than the walker goes, names that differ only in case and huge
// sparse files. None may hang, crash or touch a file that it must not.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "colour/attribute_map.h"
#include "testkit/expected_text.h"
#include "testkit/fixture_menus.h"
#include "testkit/programs.h"
#include "testkit/scratch_dir.h"

namespace hueshift::e2e {
namespace {

using testkit::kBanner;
using testkit::kSpecHelp;
using testkit::ProgramResult;
using testkit::run_hueshift;
using testkit::ScratchDir;
using testkit::small_menu;
using testkit::small_menu_mono;

using Bytes = std::vector<uint8_t>;

void expect_clean_exit(const ProgramResult& r, int status) {
  EXPECT_FALSE(r.hung);
  EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(r.exit_status, status);
  EXPECT_EQ(r.err, "") << "nothing goes to the error stream";
}

std::string announce(const std::string& dos_path) { return "\nFile: " + dos_path + "\n"; }

TEST(HostileTree, AFifoNamedLikeAMenuFileIsPassedOver) {
  ScratchDir dir;
  ASSERT_TRUE(dir.write("A.MEN", small_menu()));
  ASSERT_TRUE(dir.make_fifo("X.MEN"));
  ASSERT_TRUE(dir.make_dir("SUB"));
  ASSERT_TRUE(dir.make_fifo("SUB/Y.MEN"));

  ProgramResult r = run_hueshift(dir.root(), {"*.MEN/S"});
  expect_clean_exit(r, 0);
  EXPECT_EQ(r.out, kBanner + announce("C:\\A.MEN"));
  EXPECT_EQ(dir.read("A.MEN"), small_menu_mono());

  // Named on its own, the FIFO does not exist for the program: the run
  // ends as for a name that nothing has.
  r = run_hueshift(dir.root(), {"X.MEN"});
  expect_clean_exit(r, 2);
  ProgramResult none = run_hueshift(dir.root(), {"N.MEN"});
  ASSERT_NE(none.out.find("N.MEN"), std::string::npos);
  none.out.replace(none.out.find("N.MEN"), 5, "X.MEN");
  EXPECT_EQ(r.out, none.out);
  EXPECT_EQ(r.out.find("File:"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::lstat(dir.path("X.MEN").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(HostileTree, SymbolicLinksNeitherLoopNorConvertAFileTwice) {
  ScratchDir dir;
  ASSERT_TRUE(dir.write("R.MEN", small_menu()));
  ASSERT_TRUE(dir.make_dir("SUB"));
  ASSERT_TRUE(dir.write("SUB/A.MEN", small_menu()));
  ASSERT_TRUE(dir.make_symlink(".", "SUB/LOOP"));
  ASSERT_TRUE(dir.make_symlink("..", "SUB/UP"));
  ASSERT_TRUE(dir.make_symlink("SUB", "DOWN"));
  ASSERT_TRUE(dir.make_symlink("SUB/A.MEN", "LINK.MEN"));
  ASSERT_TRUE(dir.make_symlink("/etc/passwd", "OUT.MEN"));
  ASSERT_TRUE(dir.make_symlink("NOWHERE", "BAD.MEN"));

  ProgramResult r = run_hueshift(dir.root(), {"*.MEN/A"});
  expect_clean_exit(r, 0);
  EXPECT_EQ(r.out, kBanner + announce("C:\\R.MEN") + announce("C:\\SUB\\A.MEN"));
  EXPECT_EQ(dir.read("R.MEN"), small_menu_mono());
  EXPECT_EQ(dir.read("SUB/A.MEN"), small_menu_mono()) << "converted once, not through a link";

  // A link named directly, or a path through a link, does not exist.
  for (const char* name : {"LINK.MEN", "DOWN\\A.MEN", "SUB\\LOOP\\A.MEN", "OUT.MEN"}) {
    SCOPED_TRACE(name);
    r = run_hueshift(dir.root(), {name});
    expect_clean_exit(r, 2);
    EXPECT_EQ(r.out.substr(0, kBanner.size()), kBanner);
    EXPECT_EQ(r.out.find("File:"), std::string::npos) << r.out;
  }
  EXPECT_EQ(dir.read("SUB/A.MEN"), small_menu_mono());
}

// One-letter directories nested 40 deep, a file at every level: the search
// string ("C:\" + the directories + "*.*") has room for 32 of them, so the
// files of levels 0 to 32 are converted; the 33rd directory is reported as
// not searched, and the run ends with status 2.
TEST(HostileTree, ATreeDeeperThanTheWalkerGoes) {
  ScratchDir dir;
  std::string host = "";
  std::string dos = "C:\\";
  std::string expected = kBanner;
  constexpr int kDepth = 40;
  constexpr int kDeepestWalked = 32;
  for (int level = 0; level <= kDepth; ++level) {
    ASSERT_TRUE(dir.write(host + "F.MEN", small_menu()));
    if (level <= kDeepestWalked) expected += announce(dos + "F.MEN");
    if (level == kDeepestWalked)
      expected += "\n" + dos + "D: directory path too long, not searched\n";
    if (level < kDepth) {
      ASSERT_TRUE(dir.make_dir(host + "D"));
      host += "D/";
      dos += "D\\";
    }
  }
  const ProgramResult r = run_hueshift(dir.root(), {"F.MEN/S"});
  expect_clean_exit(r, 2);
  EXPECT_EQ(r.out, expected);
  host = "";
  for (int level = 0; level <= kDepth; ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(dir.read(host + "F.MEN"), level <= kDeepestWalked ? small_menu_mono() : small_menu());
    host += "D/";
  }
}

// Eight-letter directories: each takes 9 characters of the 71 of the search
// string, so 7 levels below the top fit and the 8th is reported as not
// searched. A path to the 8th level named on the command line is longer
// than a search string too.
TEST(HostileTree, PathsLongerThanTheSearchString) {
  ScratchDir dir;
  std::string host = "";
  std::string dos = "C:\\";
  std::string expected = kBanner;
  constexpr int kDepth = 10;
  constexpr int kDeepestWalked = 7;
  std::string too_long;
  for (int level = 0; level <= kDepth; ++level) {
    ASSERT_TRUE(dir.write(host + "M.MEN", small_menu()));
    if (level <= kDeepestWalked) expected += announce(dos + "M.MEN");
    if (level == kDeepestWalked + 1) too_long = dos + "M.MEN";
    if (level == kDeepestWalked) {
      expected += "\n" + dos + "ABCDEFGH: directory path too long, not searched\n";
    }
    if (level < kDepth) {
      ASSERT_TRUE(dir.make_dir(host + "ABCDEFGH"));
      host += "ABCDEFGH/";
      dos += "ABCDEFGH\\";
    }
  }
  ProgramResult r = run_hueshift(dir.root(), {"M.MEN/S"});
  expect_clean_exit(r, 2);
  EXPECT_EQ(r.out, expected);

  r = run_hueshift(dir.root(), {too_long});
  EXPECT_FALSE(r.hung);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out.find("File:"), std::string::npos) << r.out;
  host = "";
  for (int level = 0; level <= kDepth; ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(dir.read(host + "M.MEN"), level <= kDeepestWalked ? small_menu_mono() : small_menu());
    host += "ABCDEFGH/";
  }
}

// A file argument longer than the path buffer is refused whole; the error
// line shows the 255 characters that the buffer holds.
TEST(HostileTree, AnArgumentLongerThanThePathBuffer) {
  ScratchDir dir;
  ASSERT_TRUE(dir.write("A.MEN", small_menu()));
  std::string argument;
  while (argument.size() < 300) argument += "ABCDEFGH\\";
  argument += "A.MEN";
  const ProgramResult r = run_hueshift(dir.root(), {"A.MEN", argument});
  expect_clean_exit(r, 2);
  EXPECT_EQ(r.out, kBanner + announce("C:\\A.MEN") + "\n" + argument.substr(0, 255) +
                       ": bad file specification\n" + kSpecHelp);
  EXPECT_EQ(dir.read("A.MEN"), small_menu_mono());
}

// main.men and MAIN.MEN have one MS-DOS name: only the first made exists
// for the program, and the other is never touched.
TEST(HostileTree, NamesThatDifferOnlyInCase) {
  ScratchDir dir;
  ASSERT_TRUE(dir.write("main.men", small_menu()));
  // One clock tick later, so that the second name is also second in
  // creation order (entries made within one tick stand in inode order).
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Bytes other = small_menu();
  other.push_back(0x00);  // not a whole record: converting it would fail
  ASSERT_TRUE(dir.write("MAIN.MEN", other));

  ProgramResult r = run_hueshift(dir.root(), {"*.MEN"});
  expect_clean_exit(r, 0);
  EXPECT_EQ(r.out, kBanner + announce("C:\\MAIN.MEN"));
  EXPECT_EQ(dir.read("main.men"), small_menu_mono());
  EXPECT_EQ(dir.read("MAIN.MEN"), other);

  // Any spelling names the same file, which a second run converts again.
  r = run_hueshift(dir.root(), {"Main.Men"});
  expect_clean_exit(r, 0);
  EXPECT_EQ(r.out, kBanner + announce("C:\\MAIN.MEN"));
  Bytes twice = small_menu_mono();
  const colour::AttributeMap map = colour::default_attribute_map();
  for (std::size_t i = 16 + 3 + 1; i < twice.size(); i += 2) twice[i] = map[twice[i]];
  EXPECT_EQ(dir.read("main.men"), twice);
  EXPECT_EQ(dir.read("MAIN.MEN"), other);
}

// Sparse files of 2 GiB and more cannot be sized in 31 bits: "cannot seek
// to EOF", and the file is left alone. One byte less is read as a record of
// zeros, which fails the header tests.
TEST(HostileTree, HugeSparseFiles) {
  struct Case {
    int64_t size;
    const char* message;
  };
  const Case cases[] = {
      {(int64_t{1} << 31) - 1, "bad data"},
      {int64_t{1} << 31, "cannot seek to EOF"},
      {int64_t{1} << 32, "cannot seek to EOF"},
      {(int64_t{1} << 32) + 16, "cannot seek to EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ScratchDir dir;
    ASSERT_TRUE(dir.make_sparse("BIG.MEN", c.size));
    struct stat before {};
    ASSERT_EQ(::stat(dir.path("BIG.MEN").c_str(), &before), 0);
    const ProgramResult r = run_hueshift(dir.root(), {"BIG.MEN"});
    expect_clean_exit(r, 2);
    EXPECT_EQ(r.out, kBanner + announce("C:\\BIG.MEN") + "\nC:\\BIG.MEN: " + c.message + "\n");
    struct stat after {};
    ASSERT_EQ(::stat(dir.path("BIG.MEN").c_str(), &after), 0);
    EXPECT_EQ(after.st_size, c.size);
    EXPECT_EQ(after.st_blocks, before.st_blocks) << "nothing was written";
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  }
}

}  // namespace
}  // namespace hueshift::e2e
