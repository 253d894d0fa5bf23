// The backup folder end to end: HUESHIFT_BACKUP=DIR keeps the original of
// every file under its DOS path, through a stopped run and re-runs that
// never convert a file twice; the folder is never selected; a copy that
// cannot be made leaves the file untouched and ends the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testkit/expected_text.h"
#include "testkit/fat_tools.h"
#include "testkit/fixture_menus.h"
#include "testkit/programs.h"
#include "testkit/scratch_dir.h"

namespace hueshift::e2e {
namespace {

using testkit::many_pages_menu;
using testkit::ProgramResult;
using testkit::run_hueshift;
using testkit::run_tool;
using testkit::RunOptions;
using testkit::ScratchDir;
using testkit::shell_quoted;
using testkit::small_menu;
using testkit::small_menu_mono;

using Bytes = std::vector<uint8_t>;

constexpr const char* kJournal = "hueshift-journal.jsonl";

// Whether the `nth` (from 0) "File:" line of `out` is followed by the line
// of a file that this job converted already.
bool left_as_is(const std::string& out, int nth) {
  std::size_t at = 0;
  for (int i = 0; i <= nth; ++i) {
    at = out.find("\nFile: ", at);
    if (at == std::string::npos) return false;
    ++at;
  }
  const std::size_t next = out.find('\n', at) + 1;
  const std::string line = out.substr(next, out.find('\n', next) - next);
  static const std::regex kLine(
      "Already converted by this job on \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC: left as it "
      "is");
  return std::regex_match(line, kLine);
}

std::string announce(const std::string& dos_path) { return "\nFile: " + dos_path + "\n"; }

RunOptions backup_to(const std::string& folder) {
  RunOptions options;
  options.environment = {"HUESHIFT_BACKUP=" + folder};
  return options;
}

// Every file below `root`, by its path from there.
std::vector<std::string> files_below(const std::string& root) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_directory(ignored)) {
      found.push_back(std::filesystem::relative(it->path(), root, ignored).string());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(Backup, KeepsTheOldestOriginalThroughAStoppedRunAndARerun) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_dir("BAK"));
  ASSERT_TRUE(dir.make_dir("menus"));
  Bytes broken = small_menu();
  broken.push_back(0);  // a record header cut after one byte: "read failed"
  // One clock tick apart, so that creation order is a, b, c.
  ASSERT_TRUE(dir.write("menus/a.men", small_menu()));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(dir.write("menus/b.men", broken));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(dir.write("menus/c.men", small_menu()));

  // The run stops at b.men, whose pages before the fault stay converted.
  ProgramResult r = run_hueshift(dir.root(), {"menus\\*.men"}, backup_to("BAK"));
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, testkit::kBanner + announce("C:\\MENUS\\A.MEN") + announce("C:\\MENUS\\B.MEN") +
                       "\nC:\\MENUS\\B.MEN: read failed\n");
  // c.men was copied with its batch, before the first file was written,
  // and is untouched.
  EXPECT_EQ(
      files_below(dir.path("BAK")),
      (std::vector<std::string>{"C/MENUS/A.MEN", "C/MENUS/B.MEN", "C/MENUS/C.MEN", kJournal}));
  EXPECT_EQ(dir.read("menus/c.men"), small_menu());
  EXPECT_EQ(dir.read("BAK/C/MENUS/A.MEN"), small_menu());
  EXPECT_EQ(dir.read("BAK/C/MENUS/B.MEN"), broken);

  // Run again unmended: a.men is left as the first run left it, b.men is
  // converted again from its copy and stops where it stopped.
  const Bytes half_done = dir.read("menus/b.men");
  r = run_hueshift(dir.root(), {"menus\\*.men"}, backup_to("BAK"));
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_TRUE(left_as_is(r.out, 0)) << r.out;
  EXPECT_EQ(dir.read("menus/a.men"), small_menu_mono());
  EXPECT_EQ(dir.read("menus/b.men"), half_done);
  EXPECT_EQ(
      files_below(dir.path("BAK")),
      (std::vector<std::string>{"C/MENUS/A.MEN", "C/MENUS/B.MEN", "C/MENUS/C.MEN", kJournal}));

  // Mended by hand: no longer what the job left, so it is refused.
  Bytes mended = dir.read("menus/b.men");
  mended.pop_back();
  ASSERT_TRUE(dir.write("menus/b.men", mended));
  r = run_hueshift(dir.root(), {"menus\\*.men"}, backup_to("BAK"));
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.out.find("\nC:\\MENUS\\B.MEN: changed since this job converted it\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(dir.read("menus/b.men"), mended);
  EXPECT_EQ(dir.read("BAK/C/MENUS/A.MEN"), small_menu());
  EXPECT_EQ(dir.read("BAK/C/MENUS/B.MEN"), broken);
}

TEST(Backup, TheFolderIsNeverSelectedEvenInsideTheTree) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_dir("SAFE"));
  ASSERT_TRUE(dir.write("MAIN.MEN", small_menu()));
  ProgramResult r = run_hueshift(dir.root(), {"*.MEN/S"}, backup_to("SAFE"));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, testkit::kBanner + announce("C:\\MAIN.MEN"));
  ASSERT_EQ(dir.read("SAFE/C/MAIN.MEN"), small_menu());

  // Again, and with the folder given by an absolute path: the copy is
  // neither converted nor replaced.
  r = run_hueshift(dir.root(), {"*.MEN/S"}, backup_to(dir.path("SAFE")));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out.substr(0, (testkit::kBanner + announce("C:\\MAIN.MEN")).size()),
            testkit::kBanner + announce("C:\\MAIN.MEN"));
  EXPECT_TRUE(left_as_is(r.out, 0)) << r.out;
  EXPECT_EQ(dir.read("SAFE/C/MAIN.MEN"), small_menu());
  r = run_hueshift(dir.root(), {"SAFE\\C\\MAIN.MEN"}, backup_to("SAFE"));
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out.find("File:"), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("SAFE/C/MAIN.MEN"), small_menu());

  // Without the setting it is an ordinary folder.
  r = run_hueshift(dir.root(), {"SAFE\\C\\MAIN.MEN"});
  EXPECT_EQ(r.out, testkit::kBanner + announce("C:\\SAFE\\C\\MAIN.MEN"));
}

// Whatever keeps the copy from being made, the file is left untouched, no
// temporary file stays, and the run ends with the error line.
TEST(Backup, ACopyThatCannotBeMadeLeavesTheFileUntouched) {
  struct Case {
    const char* name;
    bool needs_non_root;
    void (*prepare)(const ScratchDir&, RunOptions&);
    // The line the run ends with, when not the file's own: the backup
    // folder is refused before any file is touched.
    const char* refusal = nullptr;
  };
  const Case cases[] = {
      {"a file where the copy needs a folder", false,
       [](const ScratchDir& d, RunOptions&) {
         d.make_dir("BAK");
         d.write("BAK/C", {1});
       }},
      {"a folder under the copy's name", false,
       [](const ScratchDir& d, RunOptions&) {
         d.make_dir("BAK");
         d.make_dir("BAK/C");
         d.make_dir("BAK/C/BIG.MEN");
       }},
      {"a symbolic link under the copy's name", false,
       [](const ScratchDir& d, RunOptions&) {
         d.make_dir("BAK");
         d.make_dir("BAK/C");
         d.make_symlink("../../ELSEWHERE", "BAK/C/BIG.MEN");
       },
       "HUESHIFT_BACKUP: BAK/C/BIG.MEN: neither a folder nor a file"},
      {"no room", false,
       [](const ScratchDir& d, RunOptions& o) {
         d.make_dir("BAK");
         o.file_size_limit = 1000;
       }},
  };
  const Bytes big = many_pages_menu(1);  // larger than the room left
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_non_root && ::geteuid() == 0) continue;  // root may write anywhere
    ScratchDir dir;
    ASSERT_TRUE(dir.write("BIG.MEN", big));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(dir.write("NEXT.MEN", small_menu()));
    RunOptions options = backup_to("BAK");
    c.prepare(dir, options);
    const ProgramResult r = run_hueshift(dir.root(), {"*.MEN"}, options);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, c.refusal != nullptr ? testkit::kBanner + "\n" + c.refusal + "\n"
                                          : testkit::kBanner + announce("C:\\BIG.MEN") +
                                                "\nC:\\BIG.MEN: cannot make a backup copy\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("BIG.MEN"), big);
    EXPECT_EQ(dir.read("NEXT.MEN"), small_menu());
    for (const std::string& name : files_below(dir.path("BAK"))) {
      EXPECT_EQ(name.find(".hueshift-"), std::string::npos) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path("BAK/C/BIG.MEN/")) &&
                 std::filesystem::is_regular_file(dir.path("BAK/C/BIG.MEN")));
  }
}

// A backup folder that is missing, no folder, or cannot be written would
// fail every copy: the run is refused before any file is touched.
TEST(Backup, AFolderThatCannotTakeCopiesIsRefusedBeforeAnyFile) {
  struct Case {
    const char* line;
    bool needs_non_root;
    void (*prepare)(const ScratchDir&);
  };
  const Case cases[] = {
      {"HUESHIFT_BACKUP: BAK: no such folder (make it first)", false, [](const ScratchDir&) {}},
      {"HUESHIFT_BACKUP: BAK: not a folder", false,
       [](const ScratchDir& d) { d.write("BAK", {1}); }},
      {"HUESHIFT_BACKUP: BAK: cannot be written: Permission denied", true,
       [](const ScratchDir& d) {
         d.make_dir("BAK");
         ::chmod(d.path("BAK").c_str(), 0555);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.needs_non_root && ::geteuid() == 0) continue;  // root may write anywhere
    for (const char* drives : {"", "HUESHIFT_DRIVES=C=."}) {
      ScratchDir dir;
      ASSERT_TRUE(dir.write("MAIN.MEN", small_menu()));
      c.prepare(dir);
      RunOptions options = backup_to("BAK");
      if (drives[0] != '\0') options.environment.push_back(drives);
      const ProgramResult r = run_hueshift(dir.root(), {"*.MEN"}, options);
      ASSERT_TRUE(r.exited);
      EXPECT_EQ(r.exit_status, 2);
      EXPECT_EQ(r.out, testkit::kBanner + "\n" + c.line + "\n");
      EXPECT_EQ(dir.read("MAIN.MEN"), small_menu());
    }
  }
}

// With HUESHIFT_DRIVES the copies of every drive's files go under their
// drive letters, from an image as from a host folder, and the backup
// folder, here inside drive D:'s folder, is never selected there.
TEST(Backup, KeepsTheFilesOfEveryMappedDrive) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_dir("host"));
  ASSERT_TRUE(dir.make_dir("host/BAK"));
  ASSERT_TRUE(dir.write("host/X.MEN", small_menu()));
  ASSERT_TRUE(dir.write("MAIN.MEN", small_menu()));
  ASSERT_EQ(run_tool("cd " + shell_quoted(dir.root()) +
                     " && mkfs.fat -C disk.img 1440 && MTOOLS_SKIP_CHECK=1 mcopy -i disk.img "
                     "MAIN.MEN ::MAIN.MEN"),
            0);
  RunOptions options;
  options.environment = {"HUESHIFT_DRIVES=C=disk.img;D=host", "HUESHIFT_BACKUP=host/BAK"};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const ProgramResult r = run_hueshift(dir.root(), {"*.MEN/S", "D:\\*.MEN/S"}, options);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_NE(r.out.find(announce("D:\\X.MEN")), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("BAK"), std::string::npos) << r.out;
    EXPECT_EQ(files_below(dir.path("host/BAK")),
              (std::vector<std::string>{"C/MAIN.MEN", "D/X.MEN", kJournal}));
    if (run == 1) {
      EXPECT_TRUE(left_as_is(r.out, 0)) << r.out;
      EXPECT_TRUE(left_as_is(r.out, 1)) << r.out;
    }
    // The oldest originals, whatever the runs made of the files.
    EXPECT_EQ(dir.read("host/BAK/C/MAIN.MEN"), small_menu());
    EXPECT_EQ(dir.read("host/BAK/D/X.MEN"), small_menu());
    EXPECT_NE(dir.read("host/X.MEN"), small_menu());
  }
}

// A backup folder that is a drive or holds one would have its copies
// selected and rewritten there: the run is refused before anything is
// touched.
TEST(Backup, AFolderThatHoldsADriveIsRefused) {
  struct Case {
    std::vector<std::string> environment;
    char drive;
  };
  const Case cases[] = {
      {{"HUESHIFT_BACKUP=."}, 'C'},
      {{"HUESHIFT_BACKUP=.."}, 'C'},
      {{"HUESHIFT_DRIVES=C=SRC;D=BAK/IN", "HUESHIFT_BACKUP=BAK"}, 'D'},
      {{"HUESHIFT_DRIVES=C=BAK", "HUESHIFT_BACKUP=BAK"}, 'C'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment.back());
    ScratchDir dir;
    ASSERT_TRUE(dir.make_dir("BAK"));
    ASSERT_TRUE(dir.make_dir("BAK/IN"));
    ASSERT_TRUE(dir.make_dir("SRC"));
    ASSERT_TRUE(dir.write("MAIN.MEN", small_menu()));
    ASSERT_TRUE(dir.write("BAK/IN/X.MEN", small_menu()));
    RunOptions options;
    options.environment = c.environment;
    const ProgramResult r = run_hueshift(dir.root(), {"*.MEN/S", "D:\\*.MEN"}, options);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, testkit::kBanner + "\nHUESHIFT_BACKUP: drive " + c.drive +
                         ": lies inside the backup folder\n");
    EXPECT_EQ(dir.read("MAIN.MEN"), small_menu());
    EXPECT_EQ(dir.read("BAK/IN/X.MEN"), small_menu());
    EXPECT_EQ(files_below(dir.path("BAK")), std::vector<std::string>{"IN/X.MEN"});
  }
}

}  // namespace
}  // namespace hueshift::e2e
