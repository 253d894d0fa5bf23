// The dry run over the in-memory backend: the plan's sections, and the
// dry run against a real run on a copy of the same tree, output and files
// byte for byte, for every kind of run.
#include "view/dry_run/dry_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dos/output.h"
#include "dos/testing/fault_dos.h"
#include "dos/testing/memory_backup_store.h"
#include "dos/testing/memory_dos.h"
#include "dos/wrap/cow_dos.h"
#include "driver/run.h"
#include "testkit/expected_text.h"
#include "testkit/fixture_menus.h"
#include "testkit/menu_writer.h"

namespace hueshift::view {
namespace {

using dos::MemoryDos;
using Bytes = std::vector<uint8_t>;

Bytes two_page_menu() { return testkit::small_menu(); }

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The same tree, made the same way, for both runs.
void make_tree(MemoryDos& dos) {
  dos.add_file("C:\\MAIN.MEN", two_page_menu());
  dos.add_file("C:\\SWAP.TAB", text("1F=70\n70=1F\n"));
  dos.add_file("C:\\BAD.TAB", text("1F=7G\n"));
  dos.add_file("C:\\MENUS\\A.MEN", two_page_menu());
  dos.add_file("C:\\MENUS\\RO.MEN", two_page_menu(), dos::kAttrReadOnly | dos::kAttrArchive);
  Bytes cut = two_page_menu();
  cut.pop_back();
  dos.add_file("C:\\MENUS\\CUT.HLP", cut);
  dos.add_file("C:\\MENUS\\OLD\\B.HLP", two_page_menu());
  dos.add_file("C:\\EMPTY.HLP", {});
  // A page larger than the work buffer: 1 x 7000 cells.
  Bytes big;
  testkit::MenuSpec spec;
  testkit::RecordSpec record;
  record.upper_row = 0;
  record.lower_row = 0;
  record.left_column = 0;
  record.right_column = 6999;
  testkit::PageSpec page;
  page.fill = 0x1F;
  record.pages.push_back(page);
  spec.records.push_back(record);
  testkit::build_menu_file(spec, big);
  dos.add_file("C:\\BIG\\HUGE.MEN", big);
}

const char* const kPaths[] = {
    "C:\\MAIN.MEN",     "C:\\SWAP.TAB",          "C:\\BAD.TAB",
    "C:\\MENUS\\A.MEN", "C:\\MENUS\\RO.MEN",     "C:\\MENUS\\CUT.HLP",
    "C:\\EMPTY.HLP",    "C:\\MENUS\\OLD\\B.HLP", "C:\\BIG\\HUGE.MEN",
};

int run_args(const std::vector<std::string>& args, dos::Dos& dos, dos::Output& out) {
  std::vector<const char*> argv = {"hueshift"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return driver::run(static_cast<int>(argv.size()), argv.data(), dos, out);
}

// The dry run's view and the real run must not drift apart: for each
// command, hueshift over the copy-on-write view of one tree and hueshift
// over a copy of that tree print the same bytes, end with the same status
// and leave every file with the same bytes (the view's copies against the
// real files); the tree under the view is not changed.
TEST(DryRun, TheViewAndARealRunOnACopyAgreeByteForByte) {
  const std::vector<std::vector<std::string>> commands = {
      {"MAIN.MEN"},
      {"-SWAP.TAB", "MAIN.MEN", "main.men"},
      {"//", "-SWAP.TAB", "*.men/s", "main.men"},
      {"*.*/s"},
      {"*.hlp/s"},
      {"MENUS\\RO.MEN"},
      {"EMPTY.HLP", "MENUS\\*.HLP"},
      {"BIG\\HUGE.MEN", "big\\huge.men"},
      {"-BAD.TAB", "MAIN.MEN"},
      {"-NONE.TAB", "MAIN.MEN"},
      {"MAIN.MEN", "menus/a.men"},
      {"*.xyz"},
      {},
      {"--help"},
      {"--version"},
  };
  for (const std::vector<std::string>& command : commands) {
    std::string shown;
    for (const std::string& arg : command) shown += arg + " ";
    SCOPED_TRACE(shown);
    MemoryDos real;
    make_tree(real);
    MemoryDos under_view;
    make_tree(under_view);
    dos::FaultDos recorded(under_view);
    dos::CowDos view(recorded);
    dos::StringOutput real_out;
    dos::StringOutput view_out;
    EXPECT_EQ(run_args(command, view, view_out), run_args(command, real, real_out));
    EXPECT_EQ(view_out.text(), real_out.text());
    MemoryDos untouched;
    make_tree(untouched);
    for (const char* path : kPaths) {
      SCOPED_TRACE(path);
      const dos::CowDos::Bytes* changed = view.changed_file(path);
      EXPECT_EQ(
          changed != nullptr ? Bytes(changed->begin(), changed->end()) : *under_view.file(path),
          *real.file(path));
      EXPECT_EQ(*under_view.file(path), *untouched.file(path));
    }
    EXPECT_EQ(recorded.call_count(dos::FaultDos::Op::kWrite), 0);
    EXPECT_EQ(under_view.open_handles(), 0);
    EXPECT_EQ(view.open_handles(), 0);
  }
}

// The dry run prints hueshift's output exactly, then the plan.
TEST(DryRun, PrintsTheRunsOutputThenThePlan) {
  MemoryDos memory;
  make_tree(memory);
  dos::FaultDos recorded(memory);
  dos::StringOutput out;
  EXPECT_EQ(dry_run({"-SWAP.TAB", "MAIN.MEN", "main.men", "MENUS\\RO.MEN"}, recorded, out),
            kDryRunNotClean);
  const std::string run_output = testkit::kBanner +
                                 "\nProcessing color map file: SWAP.TAB\n"
                                 "\nFile: C:\\MAIN.MEN\n"
                                 "\nFile: C:\\MAIN.MEN\n"
                                 "\nFile: C:\\MENUS\\RO.MEN\n"
                                 "\nC:\\MENUS\\RO.MEN: cannot open\n";
  const std::string record =
      "       menu 1: rows 3-3, columns 4-5, 1 x 2, 1 field, 2 pages, offset 0\n";
  EXPECT_EQ(out.text(), run_output +
                            "\n"
                            "Dry run (nothing was written). What hueshift would do:\n"
                            "Files, in the order hueshift would convert them:\n"
                            "  1. C:\\MAIN.MEN\n" +
                            record +
                            "       ok: hueshift would convert 1 menu, 2 pages\n"
                            "  2. C:\\MAIN.MEN (again, as the earlier conversion left it)\n" +
                            record +
                            "       ok: hueshift would convert 1 menu, 2 pages\n"
                            "  3. C:\\MENUS\\RO.MEN\n" +
                            record +
                            "       \"cannot open\": the file is read-only\n"
                            "Files that would stop a run, in order (hueshift stops at the "
                            "first):\n"
                            "  C:\\MENUS\\RO.MEN: \"cannot open\": the file is read-only\n"
                            "    next: clear its read-only bit (chmod u+w on a host folder, "
                            "attrib -r on DOS and Windows, mattrib -r in an image), then run "
                            "again\n"
                            "Selected more than once:\n"
                            "  C:\\MAIN.MEN: 2 times, converted each time\n"
                            "Passed over:\n"
                            "  none\n"
                            "hueshift would end with status 2.\n");
  EXPECT_EQ(recorded.call_count(dos::FaultDos::Op::kWrite), 0);
}

// One dry run finds every file in the way: after hueshift's own output,
// which ends at the first, the plan lists each file that would stop a run,
// in order, with its reason and what to do; the status is the run's.
TEST(DryRun, ListsEveryFileThatWouldStopARun) {
  MemoryDos memory;
  make_tree(memory);
  Bytes bad = two_page_menu();
  bad[6] = 0xFF;  // a row past the screen
  memory.add_file("C:\\MENUS\\BAD.MEN", bad);
  dos::StringOutput out;
  EXPECT_EQ(dry_run({"MAIN.MEN", "MENUS\\*.*"}, memory, out), kDryRunNotClean);
  const std::string& text = out.text();
  const std::size_t plan = text.find("\nDry run (nothing was written).");
  ASSERT_NE(plan, std::string::npos) << text;
  // hueshift's output stops at the first file in the way, as the real run's.
  MemoryDos real;
  make_tree(real);
  real.add_file("C:\\MENUS\\BAD.MEN", bad);
  dos::StringOutput real_out;
  EXPECT_EQ(run_args({"MAIN.MEN", "MENUS\\*.*"}, real, real_out), driver::kStatusError);
  EXPECT_EQ(text.substr(0, plan), real_out.text());
  const std::size_t from = text.find("Files that would stop a run");
  ASSERT_NE(from, std::string::npos) << text;
  const std::size_t to = text.find("Selected more than once:\n");
  std::vector<std::string> lines;
  for (std::size_t at = from; at < to;) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  const std::string damaged =
      "    next: the file is damaged: repair it (hueview FILE shows where), or leave it out of "
      "the specification";
  const std::string read_only_step =
      "    next: clear its read-only bit (chmod u+w on a host folder, attrib -r on DOS and "
      "Windows, mattrib -r in an image), then run again";
  const std::string cut =
      "  C:\\MENUS\\CUT.HLP: \"read failed\": the file ends inside menu 1, page 2 (offset 23, 4 "
      "bytes, 3 there); hueshift would rewrite 1 page before it";
  const std::vector<std::string> expected = {
      "Files that would stop a run, in order (hueshift stops at the first):",
      "  C:\\MENUS\\RO.MEN: \"cannot open\": the file is read-only",
      read_only_step,
      cut,
      damaged,
      "  C:\\MENUS\\BAD.MEN: \"bad data\" at menu 1, offset 0",
      damaged,
  };
  EXPECT_EQ(lines, expected) << text;
  EXPECT_NE(text.find("hueshift would end with status 2.\n"), std::string::npos);

  // A file selected twice is in the way once: set right, it is in the way
  // of neither conversion.
  out.clear();
  dry_run({"MENUS\\RO.MEN", "MENUS\\*.*"}, memory, out);
  const std::string twice = out.text();
  const std::string in_the_way = "  C:\\MENUS\\RO.MEN: \"cannot open\": the file is read-only\n";
  const std::size_t first = twice.find(in_the_way, twice.find("Files that would stop a run"));
  ASSERT_NE(first, std::string::npos) << twice;
  EXPECT_EQ(twice.find(in_the_way, first + 1), std::string::npos) << twice;

  // Each failed file is closed before the run goes on: more of them than
  // DOS has handles are all found.
  MemoryDos many;
  for (int n = 0; n < 30; ++n) many.add_file(("C:\\BAD" + std::to_string(n) + ".MEN").c_str(), bad);
  out.clear();
  dry_run({"*.MEN"}, many, out);
  std::size_t found = 0;
  for (std::size_t at = out.text().find("\"bad data\" at menu 1, offset 0\n    next:");
       at != std::string::npos;
       at = out.text().find("\"bad data\" at menu 1, offset 0\n    next:", at + 1)) {
    ++found;
  }
  EXPECT_EQ(found, 30u) << out.text();
}

TEST(DryRun, ExitStatusAndTheReasonOfABadSpecification) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string last_lines;
  };
  const Case cases[] = {
      {{"MAIN.MEN"}, kDryRunClean, "Passed over:\n  none\nhueshift would end with status 0.\n"},
      {{"MAIN.MEN", "MAIN.MEN"}, kDryRunNotClean, "hueshift would end with status 0.\n"},
      {{}, kDryRunNotClean, "hueshift would end with status 1.\n"},
      {{"--help"}, kDryRunClean, "hueshift would end with status 0.\n"},
      {{"menus/a.men"},
       kDryRunNotClean,
       "Bad file specification: menus/a.men: Syntax error (a \"/\" starts a switch: directories "
       "are separated by \"\\\")\nhueshift would end with status 2.\n"},
      {{"MAIN.MEN/D:12-22-26"},
       kDryRunNotClean,
       "Bad file specification: MAIN.MEN/D:12-22-26: Year out of range (a year of one or two "
       "digits is 19yy: write 2026, not 26)\nhueshift would end with status 2.\n"},
      {{"X.MEN"},
       kDryRunNotClean,
       "Bad file specification: X.MEN: File not found (no visible file of that name; see "
       "\"Passed over\")\nhueshift would end with status 2.\n"},
      {{std::string(256, 'A')},
       kDryRunNotClean,
       "Bad file specification: " + std::string(256, 'A') +
           ": longer than 255 characters\nhueshift would end with status 2.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    MemoryDos dos;
    make_tree(dos);
    dos::StringOutput out;
    EXPECT_EQ(dry_run(c.args, dos, out), c.status);
    const std::string& t = out.text();
    ASSERT_GE(t.size(), c.last_lines.size());
    EXPECT_EQ(t.substr(t.size() - c.last_lines.size()), c.last_lines);
  }
}

// Directories the walk refuses are passed over, and listed with the
// entries that the backend hides.
TEST(DryRun, ListsRefusedDirectoriesAndHiddenEntries) {
  MemoryDos dos;
  std::string deep = "C:\\";
  for (int i = 0; i < 8; ++i) deep += "ABCDEFGH\\";
  dos.add_file((deep + "X.MEN").c_str(), two_page_menu());
  class Hidden final : public dos::HiddenEntryQuery {
   public:
    bool hidden_entries(const char* directory, std::vector<dos::HiddenEntry>& entries) override {
      entries.clear();
      if (std::string(directory) == "C:\\") {
        entries.push_back({"long name.men", dos::HiddenReason::kNotDosName, ""});
        entries.push_back({"main.men", dos::HiddenReason::kShadowed, "MAIN.MEN"});
      }
      return true;
    }
  } hidden;
  dos::StringOutput out;
  EXPECT_EQ(dry_run({"*.MEN/S"}, dos, out, {.hidden = &hidden}), kDryRunNotClean);
  const std::string refused = deep.substr(0, deep.size() - 1);
  const std::string tail =
      "Passed over:\n"
      "  C:\\long name.men: not an 8.3 name\n"
      "  C:\\main.men: shadowed by a name differing in case (MAIN.MEN)\n"
      "  " +
      refused +
      ": a directory whose path is too long\n"
      "hueshift would end with status 2.\n";
  ASSERT_GE(out.text().size(), tail.size());
  EXPECT_EQ(out.text().substr(out.text().size() - tail.size()), tail);
}

// With a backup folder the dry run asks it what the real run would ask,
// lists the copies it would make, and fails where the real run would fail;
// it makes no copy.
TEST(DryRun, AsksTheBackupFolderButMakesNoCopy) {
  MemoryDos dos;
  make_tree(dos);
  dos::MemoryBackupStore store;
  store.add_copy("C:\\MAIN.MEN", two_page_menu());
  dos::StringOutput out;
  EXPECT_EQ(dry_run({"MAIN.MEN", "MENUS\\A.MEN"}, dos, out, {.backup = &store}), kDryRunClean);
  const std::string tail =
      "Backup copies it would make:\n"
      "  C:\\MENUS\\A.MEN\n"
      "hueshift would end with status 0.\n";
  ASSERT_GE(out.text().size(), tail.size());
  EXPECT_EQ(out.text().substr(out.text().size() - tail.size()), tail);
  EXPECT_EQ(store.copies().size(), 1u);

  store.fail_step(dos::MemoryBackupStore::Step::kBegin, 1);
  out.clear();
  EXPECT_EQ(dry_run({"MENUS\\A.MEN"}, dos, out, {.backup = &store}), kDryRunNotClean);
  EXPECT_EQ(out.text().substr(0, testkit::kBanner.size() + 65),
            testkit::kBanner + "\nFile: C:\\MENUS\\A.MEN\n" +
                "\nC:\\MENUS\\A.MEN: cannot make a backup copy\n");
}

// Hidden and system files that a search passed over are listed with the
// switch that selects them; a run that selected nothing says why.
TEST(DryRun, ListsHiddenAndSystemFilesThatTheSearchPassedOver) {
  MemoryDos dos;
  dos.add_file("C:\\HIDDEN.MEN", two_page_menu(), dos::kAttrHidden | dos::kAttrArchive);
  dos.add_file("C:\\SYS.MEN", two_page_menu(), dos::kAttrSystem);
  dos.add_file("C:\\BOTH.MEN", two_page_menu(), dos::kAttrHidden | dos::kAttrSystem);
  dos.add_file("C:\\SHOWN.MEN", two_page_menu());
  struct Case {
    std::vector<std::string> args;
    std::string passed_over;
    bool nothing_selected;
  };
  const Case cases[] = {
      {{"HIDDEN.MEN"}, "  C:\\HIDDEN.MEN: hidden: add /H\n", true},
      {{"*.MEN"},
       "  C:\\HIDDEN.MEN: hidden: add /H\n  C:\\SYS.MEN: system: add /Y\n"
       "  C:\\BOTH.MEN: hidden and system: add /H/Y\n",
       false},
      {{"*.MEN/H"}, "  C:\\SYS.MEN: system: add /Y\n  C:\\BOTH.MEN: system: add /Y\n", false},
      {{"*.MEN/A"}, "  none\n", false},
      // Selected by a later specification: not passed over after all.
      {{"*.MEN", "HIDDEN.MEN/H"},
       "  C:\\SYS.MEN: system: add /Y\n  C:\\BOTH.MEN: hidden and system: add /H/Y\n",
       false},
      {{"HIDDEN.MEN/H", "SHOWN.MEN"}, "  none\n", false},
      {{"*.MEN/H/S"}, "  C:\\SYS.MEN: system: add /Y\n  C:\\BOTH.MEN: system: add /Y\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    dos::StringOutput out;
    dry_run(c.args, dos, out);
    const std::string& text = out.text();
    const std::size_t from = text.find("Passed over:\n");
    ASSERT_NE(from, std::string::npos) << text;
    const std::size_t end =
        text.find_first_not_of(' ', from + 13) == std::string::npos ? text.size() : from + 13;
    std::string listed;
    for (std::size_t at = end; at < text.size() && text[at] == ' ';) {
      const std::size_t next = text.find('\n', at) + 1;
      listed += text.substr(at, next - at);
      at = next;
    }
    EXPECT_EQ(listed, c.passed_over);
    const std::string note =
        "Nothing was selected (\"file not found\"): hidden and system files are passed over "
        "unless /H or /Y asks for them (see \"Passed over\").\n";
    EXPECT_EQ(text.find(note) != std::string::npos, c.nothing_selected) << text;
  }
}

// Under /S the walk's searches take the name pattern as a hint: the
// hidden and system files listed are those the pattern would select, in
// every directory walked; a hidden directory is listed too.
TEST(DryRun, UnderSubDirectoriesListsTheHiddenFilesThePatternWouldSelect) {
  MemoryDos dos;
  dos.add_directory("C:\\SUB");
  dos.add_directory("C:\\SECRET", dos::kAttrDirectory | dos::kAttrHidden);
  dos.add_file("C:\\HIDDEN.MEN", two_page_menu(), dos::kAttrHidden);
  dos.add_file("C:\\HIDDEN.TXT", two_page_menu(), dos::kAttrHidden);
  dos.add_file("C:\\SUB\\SYS.MEN", two_page_menu(), dos::kAttrSystem);
  dos.add_file("C:\\SUB\\SYS.HLP", two_page_menu(), dos::kAttrSystem);
  dos.add_file("C:\\SUB\\SHOWN.MEN", two_page_menu());
  dos::StringOutput out;
  dry_run({"*.MEN/S"}, dos, out);
  const std::string listing =
      "Passed over:\n"
      "  C:\\SECRET: hidden: add /H\n"
      "  C:\\HIDDEN.MEN: hidden: add /H\n"
      "  C:\\SUB\\SYS.MEN: system: add /Y\n"
      "hueshift would end with status 0.\n";
  EXPECT_NE(out.text().find(listing), std::string::npos) << out.text();
}

// Where the backup folder has room for fewer copies than the run would
// make, the plan marks the first that would not fit, and the run is not
// clean.
TEST(DryRun, MarksTheFirstCopyForWhichTheBackupFolderHasNoRoom) {
  MemoryDos dos;
  make_tree(dos);
  dos::MemoryBackupStore store;
  const uint64_t one_file = two_page_menu().size();
  struct Case {
    driver::BackupRoom room;
    int status;
    std::string copies;
  };
  const std::string no_room =
      " (no room left for it: hueshift would stop here, \"cannot make a backup copy\")";
  const Case cases[] = {
      {{2 * one_file, 1}, kDryRunClean, "  C:\\MAIN.MEN\n  C:\\MENUS\\A.MEN\n"},
      {{2 * one_file - 1, 1},
       kDryRunNotClean,
       "  C:\\MAIN.MEN\n  C:\\MENUS\\A.MEN" + no_room + "\nThe copies need " +
           std::to_string(2 * one_file) + " bytes; the backup folder has room for " +
           std::to_string(2 * one_file - 1) + ".\n"},
      // Each copy takes whole blocks.
      {{8192, 4096}, kDryRunClean, "  C:\\MAIN.MEN\n  C:\\MENUS\\A.MEN\n"},
      {{8191, 4096},
       kDryRunNotClean,
       "  C:\\MAIN.MEN\n  C:\\MENUS\\A.MEN" + no_room +
           "\nThe copies need 8192 bytes; the backup folder has room for 8191.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room.free_bytes);
    dos::StringOutput out;
    EXPECT_EQ(
        dry_run({"MAIN.MEN", "MENUS\\A.MEN"}, dos, out, {.backup = &store, .backup_room = &c.room}),
        c.status);
    const std::string tail =
        "Backup copies it would make:\n" + c.copies + "hueshift would end with status 0.\n";
    ASSERT_GE(out.text().size(), tail.size());
    EXPECT_EQ(out.text().substr(out.text().size() - tail.size()), tail);
    // The file whose copy has no room is where the run would stop.
    const std::string stop =
        "Files that would stop a run, in order (hueshift stops at the first):\n"
        "  C:\\MENUS\\A.MEN: \"cannot make a backup copy\": no room left in the backup folder "
        "for its copy\n"
        "    next: make room in the backup folder (the copies need " +
        std::to_string(c.room.block_size == 1 ? 2 * one_file : 8192) +
        " bytes so far; it has room for " + std::to_string(c.room.free_bytes) +
        "), then run again\n"
        "Selected more than once:\n";
    EXPECT_EQ(out.text().find(stop) != std::string::npos, c.status == kDryRunNotClean)
        << out.text();
  }
  EXPECT_TRUE(store.copies().empty());
}
}  // namespace
}  // namespace hueshift::view
