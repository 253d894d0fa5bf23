// Conversion jobs end to end: with HUESHIFT_BACKUP, every run of one job
// converts each file once, whatever stopped the runs before (a read-only
// file, a kill -9 at any moment), on a host tree and inside a FAT image;
// huerestore then puts every original back with its attributes and date.
// The journal is locked for a run, a torn last line is passed over, and a
// backup folder that is not the user's alone is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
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

using testkit::ImageDir;
using testkit::ProgramResult;
using testkit::run_hueshift;
using testkit::run_program;
using testkit::run_tool;
using testkit::RunOptions;
using testkit::ScratchDir;
using testkit::shell_quoted;
using testkit::small_menu;

using Bytes = std::vector<uint8_t>;

constexpr const char* kJournal = "hueshift-journal.jsonl";
// A table that swaps two attributes: a second conversion undoes the first.
constexpr const char* kSwapTable = "1F=70\n70=1F\n";
constexpr const char* kMtime = "2001-02-03 04:05:06";

// `bytes` converted once with the swap table, by a run without a job.
Bytes swapped_once(const Bytes& bytes) {
  ScratchDir dir;
  dir.write("COLORS.TAB", std::string_view(kSwapTable));
  dir.write("X.MEN", bytes);
  run_hueshift(dir.root(), {"-COLORS.TAB", "X.MEN"});
  return dir.read("X.MEN");
}

RunOptions job_options(const std::vector<std::string>& more = {}) {
  RunOptions options;
  options.environment = {"HUESHIFT_BACKUP=BAK"};
  options.environment.insert(options.environment.end(), more.begin(), more.end());
  return options;
}

ProgramResult restore(const std::string& root, const std::vector<std::string>& args,
                      const RunOptions& options = {}) {
  return run_program(testkit::huerestore_path(), root, args, options);
}

// The line that follows the "File:" line of `path` in `out`.
std::string line_after_file(const std::string& out, const std::string& path) {
  const std::size_t at = out.find("\nFile: " + path + "\n");
  if (at == std::string::npos) return "<no File: line>";
  const std::size_t start = at + 8 + path.size();
  return out.substr(start, out.find('\n', start) - start);
}

bool is_left_as_is(const std::string& line) {
  const std::string end = " UTC: left as it is";
  return line.rfind("Already converted by this job on ", 0) == 0 && line.size() > end.size() &&
         line.compare(line.size() - end.size(), end.size(), end) == 0;
}

int64_t mtime_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

// The re-run the manual describes: a run stops at a read-only file, the
// user makes it writable and runs the same command again. No file is
// converted twice, the dry run before the re-run says so, and huerestore
// puts every original back.
TEST(Job, AReRunAfterAReadOnlyFileConvertsNoFileTwice) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_dir("BAK"));
  ASSERT_TRUE(dir.write("COLORS.TAB", std::string_view(kSwapTable)));
  for (const char* name : {"A.MEN", "RO.MEN", "C.MEN"}) {
    ASSERT_TRUE(dir.write(name, small_menu()));
    ASSERT_EQ(run_tool("touch -d " + shell_quoted(kMtime) + " " + shell_quoted(dir.path(name))), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // creation order
  }
  const int64_t original_mtime = mtime_of(dir.path("A.MEN"));
  ASSERT_EQ(::chmod(dir.path("RO.MEN").c_str(), 0444), 0);
  const std::vector<std::string> args = {"-COLORS.TAB", "*.MEN"};

  ProgramResult r = run_hueshift(dir.root(), args, job_options());
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.out.find("\nC:\\RO.MEN: cannot open\n"), std::string::npos) << r.out;
  ASSERT_EQ(dir.read("A.MEN"), swapped_once(small_menu()));

  ASSERT_EQ(::chmod(dir.path("RO.MEN").c_str(), 0644), 0);
  const ProgramResult dry = run_program(testkit::hueview_path(), dir.root(),
                                        {"--dry-run", "-COLORS.TAB", "*.MEN"}, job_options());
  EXPECT_EQ(dry.exit_status, 0) << dry.out;
  EXPECT_TRUE(is_left_as_is(line_after_file(dry.out, "C:\\A.MEN"))) << dry.out;
  // The plan says so in the file's place, with no verdict of a conversion.
  const std::size_t planned = dry.out.find("  1. C:\\A.MEN\n");
  ASSERT_NE(planned, std::string::npos) << dry.out;
  const std::size_t next = dry.out.find("  2. C:\\RO.MEN\n", planned);
  const std::string entry = dry.out.substr(planned, next - planned);
  EXPECT_NE(entry.find("\n       converted by this job on "), std::string::npos) << entry;
  EXPECT_EQ(entry.find("would convert"), std::string::npos) << entry;
  EXPECT_EQ(dir.read("A.MEN"), swapped_once(small_menu()));

  r = run_hueshift(dir.root(), args, job_options());
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_TRUE(is_left_as_is(line_after_file(r.out, "C:\\A.MEN"))) << r.out;
  EXPECT_EQ(dry.out.substr(0, r.out.size()), r.out);
  for (const char* name : {"A.MEN", "RO.MEN", "C.MEN"}) {
    EXPECT_EQ(dir.read(name), swapped_once(small_menu())) << name;
  }

  // Restored: the originals, with their dates; a new run converts again.
  r = restore(dir.root(), {"BAK"});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(r.out,
            "Restored: C:\\A.MEN\nRestored: C:\\C.MEN\nRestored: C:\\RO.MEN\n"
            "3 restored, 0 refused.\n");
  for (const char* name : {"A.MEN", "RO.MEN", "C.MEN"}) {
    EXPECT_EQ(dir.read(name), small_menu()) << name;
    EXPECT_EQ(mtime_of(dir.path(name)), original_mtime) << name;
  }
  r = run_hueshift(dir.root(), args, job_options());
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(r.out.find("Already"), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("A.MEN"), swapped_once(small_menu()));
}

// A second colour table in the same job applies on top of the first, as
// without a job; the dry run warns of it.
TEST(Job, AnotherTableConvertsAgainOnTopAndTheDryRunSaysSo) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_dir("BAK"));
  ASSERT_TRUE(dir.write("COLORS.TAB", std::string_view(kSwapTable)));
  ASSERT_TRUE(dir.write("OTHER.TAB", std::string_view("1F=1F\n")));
  ASSERT_TRUE(dir.write("A.MEN", small_menu()));
  ASSERT_EQ(run_hueshift(dir.root(), {"-COLORS.TAB", "A.MEN"}, job_options()).exit_status, 0);
  const ProgramResult dry = run_program(testkit::hueview_path(), dir.root(),
                                        {"--dry-run", "-OTHER.TAB", "A.MEN"}, job_options());
  EXPECT_EQ(dry.exit_status, 0) << dry.out;
  EXPECT_NE(dry.out.find("\n       converted by this job before with another colour table: this "
                         "one applies on top of it\n"),
            std::string::npos)
      << dry.out;
  const ProgramResult r = run_hueshift(dir.root(), {"-OTHER.TAB", "A.MEN"}, job_options());
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(r.out.find("Already"), std::string::npos) << r.out;
  EXPECT_EQ(dry.out.substr(0, r.out.size()), r.out);
  // The copy stays the job's original.
  EXPECT_EQ(dir.read("BAK/C/A.MEN"), small_menu());
}

// A conversion cut short (here: its "done" line never written, as after a
// kill -9 between the last page and that line) is done again from the copy
// by the re-run, and the dry run before it says so in the verdict's place.
TEST(Job, TheDryRunSaysACutShortFileIsConvertedAgainFromItsCopy) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_dir("BAK"));
  ASSERT_TRUE(dir.write("COLORS.TAB", std::string_view(kSwapTable)));
  ASSERT_TRUE(dir.write("A.MEN", small_menu()));
  ASSERT_EQ(run_hueshift(dir.root(), {"-COLORS.TAB", "A.MEN"}, job_options()).exit_status, 0);
  const Bytes journal = dir.read(std::string("BAK/") + kJournal);
  std::string text(journal.begin(), journal.end());
  ASSERT_EQ(text.back(), '\n');
  text.erase(text.rfind('\n', text.size() - 2) + 1);  // the "done" line
  ASSERT_NE(text.find("\"begin\""), std::string::npos) << text;
  ASSERT_TRUE(dir.write(std::string("BAK/") + kJournal, std::string_view(text)));

  const ProgramResult dry = run_program(testkit::hueview_path(), dir.root(),
                                        {"--dry-run", "-COLORS.TAB", "A.MEN"}, job_options());
  EXPECT_EQ(dry.exit_status, 0) << dry.out;
  EXPECT_NE(dry.out.find("\n  1. C:\\A.MEN\n"
                         "       menu 1: rows 3-3, columns 4-5, 1 x 2, 1 field, 2 pages, offset 0\n"
                         "       converted again from its copy: hueshift would convert 1 menu, 2 "
                         "pages\n"),
            std::string::npos)
      << dry.out;
  const ProgramResult r = run_hueshift(dir.root(), {"-COLORS.TAB", "A.MEN"}, job_options());
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(dry.out.substr(0, r.out.size()), r.out);
  EXPECT_EQ(dir.read("A.MEN"), swapped_once(small_menu()));
}

// One file under two DOS paths (a hard link) is converted once per job:
// the journal knows where each file lives.
TEST(Job, AHardLinkIsConvertedOncePerJob) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_dir("BAK"));
  ASSERT_TRUE(dir.make_dir("SUB"));
  ASSERT_TRUE(dir.write("COLORS.TAB", std::string_view(kSwapTable)));
  ASSERT_TRUE(dir.write("A.MEN", small_menu()));
  ASSERT_EQ(::link(dir.path("A.MEN").c_str(), dir.path("SUB/B.MEN").c_str()), 0);
  const ProgramResult r =
      run_hueshift(dir.root(), {"-COLORS.TAB", "*.MEN", "SUB\\*.MEN"}, job_options());
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_TRUE(is_left_as_is(line_after_file(r.out, "C:\\SUB\\B.MEN"))) << r.out;
  EXPECT_EQ(dir.read("SUB/B.MEN"), swapped_once(small_menu()));
}

// The same inside a FAT image: the file made read-only with mattrib.
TEST(Job, AReRunInsideAnImageConvertsNoFileTwiceAndRestoresTheEntries) {
  ImageDir dir;
  ASSERT_EQ(run_tool("mkfs.fat -C -F 12 " + shell_quoted(dir.path("disk.img")) + " 1440"), 0);
  ASSERT_TRUE(std::filesystem::create_directory(dir.path("BAK")));
  ASSERT_TRUE(testkit::write_host_file(dir.path("COLORS.TAB"),
                                       Bytes(kSwapTable, kSwapTable + std::strlen(kSwapTable))));
  ASSERT_TRUE(dir.mtools("mmd", "disk.img", "::MENUS"));
  for (const char* name : {"A.MEN", "RO.MEN", "C.MEN"}) {
    ASSERT_TRUE(dir.put("disk.img", std::string("::MENUS/") + name, small_menu(), kMtime));
  }
  ASSERT_TRUE(dir.mtools("mattrib", "disk.img", "+h ::MENUS/C.MEN"));
  std::string listing_before;
  std::string attributes_before;
  ASSERT_TRUE(dir.mtools("mdir", "disk.img", "-a ::MENUS", &listing_before));
  ASSERT_TRUE(dir.mtools("mattrib", "disk.img", "+r ::MENUS/RO.MEN"));
  const RunOptions options = job_options({"HUESHIFT_DRIVES=C=.;D=disk.img"});
  const std::vector<std::string> args = {"-COLORS.TAB", "D:\\MENUS\\*.MEN/H"};

  ProgramResult r = run_hueshift(dir.root(), args, options);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.out.find("\nD:\\MENUS\\RO.MEN: cannot open\n"), std::string::npos) << r.out;
  ASSERT_TRUE(dir.mtools("mattrib", "disk.img", "-r ::MENUS/RO.MEN"));
  ASSERT_TRUE(dir.mtools("mattrib", "disk.img", "::MENUS/*.*", &attributes_before));
  std::vector<std::string> dry_args = {"--dry-run"};
  dry_args.insert(dry_args.end(), args.begin(), args.end());
  const ProgramResult dry = run_program(testkit::hueview_path(), dir.root(), dry_args, options);
  EXPECT_EQ(dry.exit_status, 0) << dry.out;
  r = run_hueshift(dir.root(), args, options);
  EXPECT_EQ(dry.out.substr(0, r.out.size()), r.out);
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_TRUE(is_left_as_is(line_after_file(r.out, "D:\\MENUS\\A.MEN"))) << r.out;
  for (const char* name : {"A.MEN", "RO.MEN", "C.MEN"}) {
    const std::string host = dir.path(std::string("out-") + name);
    ASSERT_TRUE(dir.mtools("mcopy", "disk.img", std::string("-n ::MENUS/") + name + " " + host));
    EXPECT_EQ(testkit::read_host_file(host), swapped_once(small_menu())) << name;
  }
  std::string fsck;
  EXPECT_EQ(run_tool("fsck.fat -n " + shell_quoted(dir.path("disk.img")), &fsck), 0) << fsck;

  r = restore(dir.root(), {"BAK", "D:\\MENUS\\*.MEN"},
              job_options({"HUESHIFT_DRIVES=C=.;D=disk.img"}));
  EXPECT_EQ(r.exit_status, 0) << r.out;
  for (const char* name : {"A.MEN", "RO.MEN", "C.MEN"}) {
    const std::string host = dir.path(std::string("back-") + name);
    ASSERT_TRUE(dir.mtools("mcopy", "disk.img", std::string("-n ::MENUS/") + name + " " + host));
    EXPECT_EQ(testkit::read_host_file(host), small_menu()) << name;
  }
  std::string listing_after;
  std::string attributes_after;
  ASSERT_TRUE(dir.mtools("mdir", "disk.img", "-a ::MENUS", &listing_after));
  ASSERT_TRUE(dir.mtools("mattrib", "disk.img", "::MENUS/*.*", &attributes_after));
  EXPECT_EQ(listing_after, listing_before);
  EXPECT_EQ(attributes_after, attributes_before);
  EXPECT_EQ(run_tool("fsck.fat -n " + shell_quoted(dir.path("disk.img")), &fsck), 0) << fsck;
}

// kill -9 at random moments of a large run, on a host tree and in an image
// at once; then the same command to the end, and a restore.
TEST(Job, KilledAtRandomMomentsThenReRunAndRestoredLosesNothing) {
  ImageDir dir;
  constexpr int kFiles = 60;
  ASSERT_EQ(run_tool("mkfs.fat -C " + shell_quoted(dir.path("disk.img")) + " 8192"), 0);
  ASSERT_TRUE(std::filesystem::create_directory(dir.path("BAK")));
  ASSERT_TRUE(std::filesystem::create_directory(dir.path("tree")));
  ASSERT_TRUE(testkit::write_host_file(dir.path("tree/COLORS.TAB"),
                                       Bytes(kSwapTable, kSwapTable + std::strlen(kSwapTable))));
  std::vector<Bytes> originals;
  std::string mcopy_list;
  for (int i = 0; i < kFiles; ++i) {
    // Files of a few pages each, every one different.
    Bytes menu = testkit::many_pages_menu(1 + i % 3);
    menu[menu.size() - 2] = static_cast<uint8_t>(i);
    originals.push_back(menu);
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.MEN", i);
    ASSERT_TRUE(testkit::write_host_file(dir.path(std::string("tree/") + name), menu));
    ASSERT_EQ(run_tool("touch -d " + shell_quoted(kMtime) + " " +
                       shell_quoted(dir.path(std::string("tree/") + name))),
              0);
    mcopy_list += " " + shell_quoted(dir.path(std::string("tree/") + name));
  }
  ASSERT_EQ(run_tool("MTOOLS_SKIP_CHECK=1 mcopy -m -i " + shell_quoted(dir.path("disk.img")) +
                     mcopy_list + " ::"),
            0);
  std::string listing_before;
  ASSERT_TRUE(dir.mtools("mdir", "disk.img", "-a ::", &listing_before));
  const int64_t original_mtime = mtime_of(dir.path("tree/F000.MEN"));
  // The same files converted once, without a job, for comparison.
  ASSERT_EQ(
      run_tool("cp -r " + shell_quoted(dir.path("tree")) + " " + shell_quoted(dir.path("once"))),
      0);
  ASSERT_EQ(run_hueshift(dir.path("once"), {"-COLORS.TAB", "*.MEN"}).exit_status, 0);

  const std::string command = "cd " + shell_quoted(dir.path("tree")) +
                              " && HUESHIFT_BACKUP=../BAK HUESHIFT_DRIVES='C=.;D=../disk.img' " +
                              shell_quoted(testkit::hueshift_path()) +
                              " -COLORS.TAB '*.MEN' 'D:\\*.MEN' >/dev/null";
  // A whole run takes a few hundred milliseconds (a synced journal line
  // before and after each file): the kills fall all over it.
  std::mt19937 random(20261224);
  for (int kill = 0; kill < 8; ++kill) {
    const int delay_us = std::uniform_int_distribution<int>(0, 600000)(random);
    run_tool("(" + command + ") & pid=$!; sleep " + std::to_string(delay_us / 1e6) +
             "; kill -9 $pid 2>/dev/null; wait $pid");
  }
  EXPECT_EQ(run_tool(command), 0);
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.MEN", i);
    const Bytes once = testkit::read_host_file(dir.path(std::string("once/") + name));
    EXPECT_EQ(testkit::read_host_file(dir.path(std::string("tree/") + name)), once) << name;
    const std::string out = dir.path(std::string("img-") + name);
    ASSERT_TRUE(dir.mtools("mcopy", "disk.img", std::string("-n ::") + name + " " + out));
    EXPECT_EQ(testkit::read_host_file(out), once) << name;
  }
  // Nothing of a killed run's copies stays behind.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path("BAK"))) {
    EXPECT_EQ(entry.path().filename().string().rfind(".hueshift-", 0), std::string::npos)
        << entry.path();
  }

  const ProgramResult r =
      restore(dir.path("tree"), {"../BAK"}, job_options({"HUESHIFT_DRIVES=C=.;D=../disk.img"}));
  EXPECT_EQ(r.exit_status, 0) << r.out;
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.MEN", i);
    EXPECT_EQ(testkit::read_host_file(dir.path(std::string("tree/") + name)), originals[i]);
    EXPECT_EQ(mtime_of(dir.path(std::string("tree/") + name)), original_mtime) << name;
    const std::string out = dir.path(std::string("back-") + name);
    ASSERT_TRUE(dir.mtools("mcopy", "disk.img", std::string("-n ::") + name + " " + out));
    EXPECT_EQ(testkit::read_host_file(out), originals[i]) << name;
  }
  std::string listing_after;
  ASSERT_TRUE(dir.mtools("mdir", "disk.img", "-a ::", &listing_after));
  EXPECT_EQ(listing_after, listing_before);
  std::string fsck;
  EXPECT_EQ(run_tool("fsck.fat -n " + shell_quoted(dir.path("disk.img")), &fsck), 0) << fsck;
}

// A kill while a journal line was written leaves it torn: it is passed
// over, and cut off by the next run.
TEST(Job, ATornLastLineOfTheJournalIsPassedOver) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_dir("BAK"));
  ASSERT_TRUE(dir.write("A.MEN", small_menu()));
  ASSERT_EQ(run_hueshift(dir.root(), {"A.MEN"}, job_options()).exit_status, 0);
  Bytes journal = dir.read(std::string("BAK/") + kJournal);
  const std::size_t whole = journal.size();
  const std::string torn = "{\"event\":\"begin\",\"at\":\"2026-12-24T2";
  journal.insert(journal.end(), torn.begin(), torn.end());
  ASSERT_TRUE(dir.write(std::string("BAK/") + kJournal, journal));
  ::chmod(dir.path(std::string("BAK/") + kJournal).c_str(), 0600);

  const ProgramResult r = run_hueshift(dir.root(), {"A.MEN"}, job_options());
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_TRUE(is_left_as_is(line_after_file(r.out, "C:\\A.MEN"))) << r.out;
  EXPECT_EQ(dir.read(std::string("BAK/") + kJournal).size(), whole);
}

// A journal line that cannot be written is a backup that cannot be made:
// the file stays untouched. The torn line it leaves is cut off next time.
TEST(Job, AJournalThatCannotBeWrittenLeavesTheFileUntouched) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_dir("BAK"));
  ASSERT_TRUE(dir.write("A.MEN", small_menu()));
  RunOptions full = job_options();
  full.file_size_limit = 200;  // less than a begin line
  ProgramResult r = run_hueshift(dir.root(), {"A.MEN"}, full);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out,
            testkit::kBanner + "\nFile: C:\\A.MEN\n\nC:\\A.MEN: cannot make a backup copy\n");
  EXPECT_EQ(dir.read("A.MEN"), small_menu());
  EXPECT_FALSE(std::filesystem::exists(dir.path("BAK/C/A.MEN")));
  const Bytes torn = dir.read(std::string("BAK/") + kJournal);
  EXPECT_TRUE(torn.empty() || torn.back() != '\n');

  r = run_hueshift(dir.root(), {"A.MEN"}, job_options());
  EXPECT_EQ(r.exit_status, 0) << r.out;
  const Bytes journal = dir.read(std::string("BAK/") + kJournal);
  const std::string text(journal.begin(), journal.end());
  EXPECT_EQ(text.rfind("{\"event\":\"begin\",", 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

// One run per backup folder: while another process holds the journal's
// lock (either kind), hueshift, its dry run and huerestore are refused
// before they touch anything.
TEST(Job, ABackupFolderInUseByAnotherRunIsRefused) {
  for (const bool ofd : {false, true}) {
    SCOPED_TRACE(ofd ? "OFD lock" : "flock");
    ScratchDir dir;
    ASSERT_TRUE(dir.make_dir("BAK"));
    ASSERT_TRUE(dir.write("A.MEN", small_menu()));
    ASSERT_EQ(run_hueshift(dir.root(), {"A.MEN"}, job_options()).exit_status, 0);
    ASSERT_TRUE(dir.write("B.MEN", small_menu()));
    const int fd = ::open(dir.path(std::string("BAK/") + kJournal).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    if (ofd) {
      struct flock lock {};
      lock.l_type = F_WRLCK;
      ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    } else {
      ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    }
    const std::string line = "HUESHIFT_BACKUP: the backup folder is in use by another run";
    ProgramResult r = run_hueshift(dir.root(), {"B.MEN"}, job_options());
    EXPECT_EQ(r.exit_status, 2);
    const std::string refusal = "\n" + line + "\n";
    EXPECT_EQ(r.out, testkit::kBanner + refusal);
    EXPECT_EQ(dir.read("B.MEN"), small_menu());
    r = run_program(testkit::hueview_path(), dir.root(), {"--dry-run", "B.MEN"}, job_options());
    EXPECT_NE(r.out.find(refusal), std::string::npos) << r.out;
    EXPECT_NE(r.exit_status, 0);
    r = restore(dir.root(), {"BAK"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "huerestore: " + line + "\n");
    EXPECT_NE(dir.read("A.MEN"), small_menu());
    ::close(fd);
    r = run_hueshift(dir.root(), {"B.MEN"}, job_options());
    EXPECT_EQ(r.exit_status, 0) << r.out;
  }
}

// The backup folder and all under it must be the user's alone; a copy the
// journal does not know is not taken for the original. Temporary copies a
// killed run left are removed.
TEST(Job, ABackupFolderThatIsNotTheUsersAloneIsRefused) {
  struct Case {
    const char* name;
    void (*prepare)(const ScratchDir&);
    const char* line;  // after the banner; nullptr: the run goes through
    bool touches_file;
  };
  const Case cases[] = {
      {"the folder may be written by others",
       [](const ScratchDir& d) { ::chmod(d.path("BAK").c_str(), 0777); },
       "\nHUESHIFT_BACKUP: BAK: can be written by others than its owner\n", false},
      {"a folder under it may be written by its group",
       [](const ScratchDir& d) {
         d.make_dir("BAK/C");
         ::chmod(d.path("BAK/C").c_str(), 0775);
       },
       "\nHUESHIFT_BACKUP: BAK/C: can be written by others than its owner\n", false},
      {"a copy planted before the job",
       [](const ScratchDir& d) {
         d.make_dir("BAK/C");
         ::chmod(d.path("BAK/C").c_str(), 0700);
         d.write("BAK/C/A.MEN", Bytes(19, 1));
       },
       "\nFile: C:\\A.MEN\n\nC:\\A.MEN: the backup folder holds a copy of it that this job did "
       "not make\n",
       false},
      {"a temporary copy left by a killed run",
       [](const ScratchDir& d) {
         d.make_dir("BAK/C");
         ::chmod(d.path("BAK/C").c_str(), 0700);
         d.write("BAK/C/.hueshift-99999-1.tmp", Bytes(100, 1));
       },
       nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_TRUE(dir.make_dir("BAK"));
    ::chmod(dir.path("BAK").c_str(), 0700);
    ASSERT_TRUE(dir.write("A.MEN", small_menu()));
    c.prepare(dir);
    const ProgramResult r = run_hueshift(dir.root(), {"A.MEN"}, job_options());
    if (c.line != nullptr) {
      EXPECT_EQ(r.exit_status, 2);
      EXPECT_EQ(r.out, testkit::kBanner + c.line);
    } else {
      EXPECT_EQ(r.exit_status, 0) << r.out;
    }
    EXPECT_EQ(dir.read("A.MEN") != small_menu(), c.touches_file);
    EXPECT_FALSE(std::filesystem::exists(dir.path("BAK/C/.hueshift-99999-1.tmp")));
  }
  if (::geteuid() == 0) {
    // Another user's folder inside the backup folder.
    ScratchDir dir;
    ASSERT_TRUE(dir.make_dir("BAK"));
    ASSERT_TRUE(dir.make_dir("BAK/C"));
    ::chmod(dir.path("BAK").c_str(), 0700);
    ::chmod(dir.path("BAK/C").c_str(), 0700);
    ASSERT_EQ(::chown(dir.path("BAK/C").c_str(), 65534, 65534), 0);
    ASSERT_TRUE(dir.write("A.MEN", small_menu()));
    const ProgramResult r = run_hueshift(dir.root(), {"A.MEN"}, job_options());
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, testkit::kBanner + "\nHUESHIFT_BACKUP: BAK/C: belongs to another user\n");
    EXPECT_EQ(dir.read("A.MEN"), small_menu());
  }
}

}  // namespace
}  // namespace hueshift::e2e
