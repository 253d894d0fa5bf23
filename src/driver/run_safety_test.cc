// The run's safety features over the in-memory backend: --help and
// --version, sub-directories the walk cannot enter, the backup folder with
// faults at every step of a copy, and what an observer is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/output.h"
#include "dos/testing/fault_dos.h"
#include "dos/testing/memory_backup_store.h"
#include "dos/testing/memory_dos.h"
#include "driver/run.h"
#include "driver/usage.h"
#include "testkit/expected_text.h"
#include "testkit/fixture_menus.h"
#include "work/convert_error.h"

namespace hueshift::driver {
namespace {

using dos::FaultDos;
using dos::MemoryBackupStore;
using dos::MemoryDos;
using testkit::kBanner;
using Bytes = std::vector<uint8_t>;

Bytes two_page_menu() { return testkit::small_menu(); }

// Puts a program name in front because `run` skips argv[0]. The vector is taken by value, so the
// insertion does not touch the caller's list.
int run_args(std::vector<const char*> args, dos::Dos& dos, dos::Output& out,
             const RunHooks& hooks = {}) {
  args.insert(args.begin(), "hueshift");
  return run(static_cast<int>(args.size()), args.data(), dos, out, hooks);
}

TEST(HelpAndVersion, OnlyAsTheOnlyArgument) {
  MemoryDos memory;
  // No fault is set here: the wrapper serves to record the calls that reach the Dos.
  FaultDos dos(memory);
  dos::StringOutput out;
  std::string usage;
  // The expected text is built from the program's own usage lines, so the test checks where and
  // when they are printed, not their wording.
  for (const char* line : kUsageLines) usage += std::string(line) + "\n";

  EXPECT_EQ(run_args({"--help"}, dos, out), 0);
  EXPECT_EQ(out.text(), kBanner + usage + "\n" + kHelpPointer + "\n");
#ifdef _WIN32
  // Nothing this build lacks: no hueview, no backup folder.
  EXPECT_EQ(std::string(kHelpPointer).find("hueview"), std::string::npos);
  EXPECT_EQ(std::string(kHelpPointer).find("HUESHIFT_BACKUP"), std::string::npos);
#endif
  out.clear();
  EXPECT_EQ(run_args({"--version"}, dos, out), 0);
  EXPECT_EQ(out.text(), std::string("hueshift ") + HUESHIFT_VERSION_FOR_TEST + "\n");
  // The record was not cleared in between, so this covers the `--help` run as well as the
  // `--version` run.
  EXPECT_EQ(dos.calls().size(), 0u) << "nothing is looked at";

  // Anywhere else they keep their DOS meaning: "--help" names the file
  // "-help", "--version" the file "-version".
  memory.add_file("C:\\-HELP", two_page_menu());
  out.clear();
  EXPECT_EQ(run_args({"//", "--help"}, dos, out), 0);
  EXPECT_EQ(out.text().find("Usage:"), std::string::npos);
  // 16 is the length of the "File:" line with its two newlines. Only the start of the output is
  // compared because `//` makes the run verbose.
  EXPECT_EQ(out.text().substr(0, kBanner.size() + 16), kBanner + "\nFile: C:\\-HELP\n");
  out.clear();
  memory.add_file("C:\\MAIN.MEN", two_page_menu());
  // The first argument loses one dash and is parsed as a specification. Its refusal ends the run,
  // so MAIN.MEN is never reached.
  EXPECT_EQ(run_args({"--version", "MAIN.MEN"}, dos, out), 2);
  EXPECT_EQ(out.text(), kBanner + "\n-version: bad file specification\n" + testkit::kSpecHelp);
}

// Eight 8-letter directories under C:\: the search string of the 8th would
// be 75 characters long.
std::string deep_directory(int levels) {
  std::string path = "C:\\";
  // Each level adds 9 characters to the 3 of the root: 7 levels give a path of 66, 8 levels one of
  // 75.
  for (int i = 0; i < levels; ++i) path += "ABCDEFGH\\";
  return path;
}

// Flattens each call into one string, in order of arrival, so that a single vector comparison
// checks the order, the paths and the codes together. Job notes are not recorded; the base class
// ignores them.
class Collector final : public RunObserver {
 public:
  void on_bad_specification(const char* argument, int16_t code) override {
    lines.push_back("bad " + std::string(argument) + " " + std::to_string(code));
  }
  void on_directory_refused(const char* path, uint16_t code) override {
    lines.push_back("refused " + std::string(path) + " " + std::to_string(code));
  }
  void on_file_done(const char* path, uint16_t code) override {
    lines.push_back("file " + std::string(path) + " " + std::to_string(code));
  }
  std::vector<std::string> lines;
};

// The seventh level can still be searched and its Z.MEN is converted, while the eighth is refused.
// The walk must then go on to LATER, and the run to its second argument. The status is 2 although
// no file failed, because a refused directory leaves the job incomplete.
TEST(RefusedDirectories, ReportedOnALineOfTheirOwnAndTheWalkGoesOn) {
  MemoryDos dos;
  const std::string deep = deep_directory(7);
  dos.add_file((deep + "ABCDEFGH\\X.MEN").c_str(), two_page_menu());
  dos.add_file((deep + "Z.MEN").c_str(), two_page_menu());
  dos.add_file("C:\\LATER\\L.MEN", two_page_menu());
  dos.add_file("C:\\H.HLP", two_page_menu());
  dos::StringOutput out;
  Collector collector;
  EXPECT_EQ(run_args({"*.MEN/S", "H.HLP"}, dos, out, {.observer = &collector}), 2);
  const std::string refused = deep + "ABCDEFGH";
  EXPECT_EQ(out.text(), kBanner + "\nFile: " + deep + "Z.MEN\n" + "\n" + refused +
                            ": directory path too long, not searched\n" +
                            "\nFile: C:\\LATER\\L.MEN\n" + "\nFile: C:\\H.HLP\n");
  // 19 is the code behind the "directory path too long" message. The refusal stands between the
  // files because the observer is told of it during the walk, not at the end.
  EXPECT_EQ(collector.lines, (std::vector<std::string>{
                                 "file " + deep + "Z.MEN 0",
                                 "refused " + refused + " 19",
                                 "file C:\\LATER\\L.MEN 0",
                                 "file C:\\H.HLP 0",
                             }));
  // The file below the refused directory must keep its bytes.
  EXPECT_EQ(*dos.file((deep + "ABCDEFGH\\X.MEN").c_str()), two_page_menu());

  // Nothing selected at all: the refusal, then "file not found".
  MemoryDos only_deep;
  only_deep.add_file((deep + "ABCDEFGH\\X.MEN").c_str(), two_page_menu());
  out.clear();
  // With no file selected, `run` reports "file not found" before it considers refused directories,
  // so both messages appear.
  EXPECT_EQ(run_args({"*.MEN/S"}, only_deep, out), 2);
  EXPECT_EQ(out.text(), kBanner + "\n" + refused + ": directory path too long, not searched\n" +
                            "\nC:\\: file not found\n");
}

// Each argument is refused before any file is selected, so the collector must hold exactly one
// line and no "file" line.
TEST(Observer, ToldTheParsersCodeOfABadSpecification) {
  MemoryDos dos;
  dos.add_file("C:\\MAIN.MEN", two_page_menu());
  struct Case {
    std::string argument;
    std::string line;
  };
  // The 300-character argument exceeds the path limit and never gets to the parser, hence code 0.
  // Its line still holds all 300 characters, since the observer is given the argument as typed and
  // not the path buffer.
  const Case cases[] = {
      {"x.men", "bad x.men 10"},
      {"menus/sales.men", "bad menus/sales.men -2"},
      {"abcdefghi.men", "bad abcdefghi.men 9"},
      {"MAIN.MEN/D:12-22-26", "bad MAIN.MEN/D:12-22-26 6"},
      {std::string(300, 'A'), "bad " + std::string(300, 'A') + " 0"},
  };
  for (const Case& c : cases) {
    dos::StringOutput out;
    Collector collector;
    EXPECT_EQ(run_args({c.argument.c_str()}, dos, out, {.observer = &collector}), 2);
    EXPECT_EQ(collector.lines, std::vector<std::string>{c.line});
  }
}

// The backup folder: the original of each file, copied before the file is
// opened for rewriting.
class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dos.add_file("C:\\MENUS\\MAIN.MEN", two_page_menu());
    dos.add_file("C:\\MENUS\\HELP.HLP", two_page_menu());
  }
  // Sets only the `backup` hook. Without a journal and a clock, `run` uses the plain backup step,
  // which converts a file again each time it is named. Every run made through here is also checked
  // for handles left open and for an unfinished copy.
  int run_backed_up(std::vector<const char*> args) {
    out.clear();
    const int status = run_args(std::move(args), dos, out, {.backup = &store});
    EXPECT_EQ(dos.open_handles(), 0);
    EXPECT_FALSE(store.copy_in_progress());
    return status;
  }
  // Takes the expected bytes from a run without a backup on a separate Dos, so the tests do not
  // spell out what a conversion produces.
  Bytes converted() {
    MemoryDos once;
    once.add_file("C:\\M.MEN", two_page_menu());
    dos::StringOutput ignored;
    EXPECT_EQ(run_args({"M.MEN"}, once, ignored), 0);
    return *once.file("C:\\M.MEN");
  }

  MemoryDos dos;
  MemoryBackupStore store;
  // `dos::` still names the namespace beside a member called `dos`, because name lookup in front
  // of `::` passes over variables.
  dos::StringOutput out;
};

TEST_F(BackupTest, EachFileIsCopiedOnceAndTheOldestOriginalIsKept) {
  // The second argument selects MAIN.MEN again, in lower case. It is converted by then, so a
  // second copy would replace the original with converted bytes; three "File:" lines must
  // therefore leave two copies.
  EXPECT_EQ(run_backed_up({"MENUS\\*.*", "menus\\main.men"}), 0);
  EXPECT_EQ(out.text(), kBanner + "\nFile: C:\\MENUS\\MAIN.MEN\n" +
                            "\nFile: C:\\MENUS\\HELP.HLP\n" + "\nFile: C:\\MENUS\\MAIN.MEN\n")
      << "the output is what it is without the backup";
  ASSERT_EQ(store.copies().size(), 2u);
  EXPECT_EQ(store.copies().at("C:\\MENUS\\MAIN.MEN"), two_page_menu())
      << "copied before its first conversion only";
  EXPECT_EQ(store.copies().at("C:\\MENUS\\HELP.HLP"), two_page_menu());

  // A second run finds the copies there and keeps them.
  EXPECT_EQ(run_backed_up({"MENUS\\HELP.HLP"}), 0);
  EXPECT_EQ(store.copies().at("C:\\MENUS\\HELP.HLP"), two_page_menu());
  // HELP.HLP has now been converted once in each run, so the expected bytes are those of a
  // converted file converted again.
  EXPECT_EQ(*dos.file("C:\\MENUS\\HELP.HLP"), [&] {
    MemoryDos twice;
    twice.add_file("C:\\M.MEN", converted());
    dos::StringOutput ignored;
    run_args({"M.MEN"}, twice, ignored);
    return *twice.file("C:\\M.MEN");
  }());
}

// The message must stay "cannot open": `run` changes it to the backup's message only when the
// backup step says that it refused the copy.
TEST_F(BackupTest, AReadOnlyFileIsRefusedAsWithoutTheBackupAndNotCopied) {
  dos.add_file("C:\\RO.MEN", two_page_menu(), dos::kAttrReadOnly | dos::kAttrArchive);
  EXPECT_EQ(run_backed_up({"RO.MEN"}), 2);
  EXPECT_EQ(out.text(), kBanner + "\nFile: C:\\RO.MEN\n\nC:\\RO.MEN: cannot open\n");
  EXPECT_TRUE(store.copies().empty());
}

// A fault at any step of the copy leaves the file untouched, keeps no
// partial copy and ends the run with the backup's error line.
TEST_F(BackupTest, AFaultAtEveryStepOfTheCopyLeavesTheFileUntouched) {
  struct Case {
    const char* name;
    // Each case gets both the Dos and the store but sets a fault in just one of them, so a failure
    // points to a single step.
    std::function<void(FaultDos&, MemoryBackupStore&)> fault;
  };
  const Case cases[] = {
      {"looking for a copy",
       [](FaultDos&, MemoryBackupStore& s) { s.fail_step(MemoryBackupStore::Step::kFind, 1); }},
      {"beginning the copy",
       [](FaultDos&, MemoryBackupStore& s) { s.fail_step(MemoryBackupStore::Step::kBegin, 1); }},
      {"a full disk",
       [](FaultDos&, MemoryBackupStore& s) {
         s.fail_step(MemoryBackupStore::Step::kAppend, 1, 10);
       }},
      {"finishing the copy",
       [](FaultDos&, MemoryBackupStore& s) { s.fail_step(MemoryBackupStore::Step::kFinish, 1); }},
      // The open for rewriting is the 1st open; the copy's own open is the
      // 2nd, then its seeks, its read and its close.
      {"opening the original",
       [](FaultDos& d, MemoryBackupStore&) { d.fail_call(FaultDos::Op::kOpen, 2); }},
      {"sizing the original",
       [](FaultDos& d, MemoryBackupStore&) { d.fail_call(FaultDos::Op::kSeek, 1); }},
      {"rewinding the original",
       [](FaultDos& d, MemoryBackupStore&) { d.fail_call(FaultDos::Op::kSeek, 2); }},
      {"reading the original",
       [](FaultDos& d, MemoryBackupStore&) { d.fail_call(FaultDos::Op::kRead, 1); }},
      {"a short read",
       [](FaultDos& d, MemoryBackupStore&) { d.fail_call(FaultDos::Op::kRead, 1, 5); }},
      {"closing the original",
       [](FaultDos& d, MemoryBackupStore&) { d.fail_call(FaultDos::Op::kClose, 1); }},
  };
  // Dos, wrapper and store are new for every case, since faults are set by call number and earlier
  // calls would shift the count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDos fresh;
    fresh.add_file("C:\\MENUS\\MAIN.MEN", two_page_menu());
    fresh.add_file("C:\\MENUS\\NEXT.MEN", two_page_menu());
    FaultDos faults(fresh);
    MemoryBackupStore faulty;
    c.fault(faults, faulty);
    dos::StringOutput text;
    EXPECT_EQ(run_args({"MENUS\\*.MEN"}, faults, text, {.backup = &faulty}), 2);
    // NEXT.MEN has no "File:" line because the first failure stops the walk.
    EXPECT_EQ(text.text(), kBanner + "\nFile: C:\\MENUS\\MAIN.MEN\n" +
                               "\nC:\\MENUS\\MAIN.MEN: cannot make a backup copy\n");
    EXPECT_EQ(*fresh.file("C:\\MENUS\\MAIN.MEN"), two_page_menu());
    EXPECT_EQ(*fresh.file("C:\\MENUS\\NEXT.MEN"), two_page_menu()) << "the run ends there";
    // Shows that the conversion never started writing, which comparing the bytes alone would not
    // prove.
    EXPECT_EQ(faults.call_count(FaultDos::Op::kWrite), 0);
    // This must hold even when closing the original fails, after its contents have been read: such
    // a copy is dropped, not kept.
    EXPECT_TRUE(faulty.copies().empty());
    EXPECT_FALSE(faulty.copy_in_progress());
    // Asked of the Dos under the wrapper, so a close that was made to fail must not leave a handle
    // open there either.
    EXPECT_EQ(fresh.open_handles(), 0);
  }
}

}  // namespace
}  // namespace hueshift::driver
