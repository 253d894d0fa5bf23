// The job's second half end to end: a re-run after a stop and huerestore
// never overwrite what the user changed, restore only where the job took
// each file (a host tree, a FAT image), never through a link, never without
// a job, and a restore killed at any moment is finished by the next.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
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
using testkit::run_huerestore;
using testkit::run_hueshift;
using testkit::run_program;
using testkit::run_tool;
using testkit::RunOptions;
using testkit::ScratchDir;
using testkit::shell_quoted;
using testkit::small_menu;

using Bytes = std::vector<uint8_t>;

constexpr const char* kJournal = "hueshift-journal.jsonl";
constexpr const char* kSwapTable = "1F=70\n70=1F\n";

RunOptions job_options(const std::vector<std::string>& more = {}) {
  RunOptions options;
  options.environment = {"HUESHIFT_BACKUP=BAK"};
  options.environment.insert(options.environment.end(), more.begin(), more.end());
  return options;
}

RunOptions drives(const std::string& mapping) {
  RunOptions options;
  options.environment = {"HUESHIFT_DRIVES=" + mapping};
  return options;
}

ProgramResult dry_run(const std::string& root, const std::vector<std::string>& args,
                      const RunOptions& options) {
  std::vector<std::string> all = {"--dry-run"};
  all.insert(all.end(), args.begin(), args.end());
  return run_program(testkit::hueview_path(), root, all, options);
}

// Two records: the first converts, the second has a bad header ("bad
// data"), so a run stops with the file half converted.
Bytes stopping_menu() {
  Bytes bytes = small_menu();
  Bytes bad = small_menu();
  bad[7] = 0xFF;
  bytes.insert(bytes.end(), bad.begin(), bad.end());
  return bytes;
}

Bytes repaired_menu() {
  Bytes bytes = small_menu();
  const Bytes again = small_menu();
  bytes.insert(bytes.end(), again.begin(), again.end());
  return bytes;
}

std::string digest_of(const std::string& path) {
  std::string out;
  EXPECT_EQ(run_tool("sha256sum < " + shell_quoted(path), &out), 0);
  return out;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const std::string kChangedAfterStop =
    "changed since this job converted it: its conversion was cut short, and it holds bytes the "
    "job could not have written";

// A repair after a stop: a file stops the job with "bad data", the user puts a
// good one in its place, as "fix the cause and run again" says. The re-run,
// its dry run and huerestore leave the repair alone and say why.
TEST(JobRestore, ARepairAfterAStopIsNeverOverwritten) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_dir("BAK"));
  ASSERT_TRUE(dir.write("COLORS.TAB", std::string_view(kSwapTable)));
  ASSERT_TRUE(dir.write("MAIN.MEN", stopping_menu()));
  const std::vector<std::string> args = {"-COLORS.TAB", "MAIN.MEN"};
  ProgramResult r = run_hueshift(dir.root(), args, job_options());
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_TRUE(contains(r.out, "\nC:\\MAIN.MEN: bad data\n")) << r.out;
  ASSERT_NE(dir.read("MAIN.MEN"), stopping_menu());  // its first record converted

  ASSERT_TRUE(dir.write("MAIN.MEN", repaired_menu()));
  const std::string refusal = "\nC:\\MAIN.MEN: " + kChangedAfterStop +
                              "; leave it out, convert it with another HUESHIFT_BACKUP, or put "
                              "the original back with huerestore --force\n";
  const ProgramResult dry = dry_run(dir.root(), args, job_options());
  EXPECT_NE(dry.exit_status, 0);
  EXPECT_TRUE(contains(dry.out, refusal)) << dry.out;
  r = run_hueshift(dir.root(), args, job_options());
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_TRUE(contains(r.out, refusal)) << r.out;
  EXPECT_EQ(dir.read("MAIN.MEN"), repaired_menu());

  for (const char* mode : {"--dry-run", ""}) {
    std::vector<std::string> restore_args = {"BAK"};
    if (mode[0] != '\0') restore_args.insert(restore_args.begin(), mode);
    r = run_huerestore(dir.root(), restore_args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "Refused: C:\\MAIN.MEN: " + kChangedAfterStop +
                         " (--force restores it all the same, keeping what it holds in the "
                         "backup folder)\n0 " +
                         (mode[0] != '\0' ? "would be restored" : "restored") + ", 1 refused.\n");
    EXPECT_EQ(dir.read("MAIN.MEN"), repaired_menu());
  }
  r = run_huerestore(dir.root(), {"--list", "BAK"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(contains(r.out,
                       "C:\\MAIN.MEN: changed since: bytes its conversion cut short "
                       "could not have written\n  at " +
                           dir.path("MAIN.MEN") + "; taken "))
      << r.out;
  EXPECT_TRUE(contains(r.out, "\n1 file of this job: 1 changed since.\n")) << r.out;

  // --force puts the original back and keeps the repair, saying where.
  r = run_huerestore(dir.root(), {"--force", "BAK"});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  const std::string kept = "C/MAIN.MEN.KEPT-";
  const std::size_t at = r.out.find(kept);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.rfind("Restored: C:\\MAIN.MEN (what it held is kept in the backup folder as ", 0),
            0u)
      << r.out;
  const std::string name = r.out.substr(at, r.out.find(')', at) - at);
  EXPECT_EQ(dir.read("BAK/" + name), repaired_menu());
  EXPECT_EQ(dir.read("MAIN.MEN"), stopping_menu());
}

// Nothing outside the job is touched by opening it: a journal or a copy
// that is also another file (a hard link) stops hueshift, its dry run and
// huerestore before anything is cut, appended or read as an original.
TEST(JobRestore, AJournalOrACopyWithAnotherLinkIsRefusedBeforeAnythingIsTouched) {
  const std::string journal_line =
      "BAK/hueshift-journal.jsonl: the journal has another link (a hard link to it elsewhere, as "
      "cp -al makes): it is not this folder's alone\n";
  {
    ScratchDir dir;
    ASSERT_TRUE(dir.make_dir("BAK"));
    ASSERT_EQ(::chmod(dir.path("BAK").c_str(), 0700), 0);
    ASSERT_TRUE(dir.write("A.MEN", small_menu()));
    const std::string notes = "notes of mine, no journal\nsecond line";
    ASSERT_TRUE(dir.write("notes.txt", std::string_view(notes)));
    ASSERT_EQ(::link(dir.path("notes.txt").c_str(), dir.path("BAK/hueshift-journal.jsonl").c_str()),
              0);
    ProgramResult r = run_hueshift(dir.root(), {"A.MEN"}, job_options());
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, testkit::kBanner + "\nHUESHIFT_BACKUP: " + journal_line);
    r = dry_run(dir.root(), {"A.MEN"}, job_options());
    EXPECT_NE(r.exit_status, 0);
    EXPECT_TRUE(contains(r.out, "HUESHIFT_BACKUP: " + journal_line)) << r.out;
    r = run_huerestore(dir.root(), {"BAK"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "huerestore: " + journal_line);
    const Bytes now = dir.read("notes.txt");
    EXPECT_EQ(std::string(now.begin(), now.end()), notes);
    EXPECT_EQ(dir.read("A.MEN"), small_menu());
  }
  {
    // A snapshot made with links shares every copy and the journal.
    ScratchDir dir;
    ASSERT_TRUE(dir.make_dir("BAK"));
    ASSERT_EQ(::chmod(dir.path("BAK").c_str(), 0700), 0);
    ASSERT_TRUE(dir.write("A.MEN", small_menu()));
    ASSERT_EQ(run_hueshift(dir.root(), {"A.MEN"}, job_options()).exit_status, 0);
    ASSERT_EQ(
        run_tool("cp -al " + shell_quoted(dir.path("BAK")) + " " + shell_quoted(dir.path("SNAP"))),
        0);
    const Bytes journal = dir.read(std::string("BAK/") + kJournal);
    ProgramResult r = run_huerestore(dir.root(), {"BAK"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "huerestore: " + journal_line);
    ASSERT_EQ(::unlink(dir.path(std::string("SNAP/") + kJournal).c_str()), 0);
    r = run_huerestore(dir.root(), {"BAK"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out,
              "huerestore: BAK/C/A.MEN: has another link (a hard link to it elsewhere): not this "
              "folder's alone\n");
    EXPECT_EQ(dir.read(std::string("BAK/") + kJournal), journal);
    EXPECT_NE(dir.read("A.MEN"), small_menu());
  }
}

// Restore by identity: a copy of the tree the job ran on, a file swapped
// for a link to an outside file, or a journal path into the backup folder
// are refused with the job's place named, --force or not; --moved restores
// a tree moved on purpose by its contents.
TEST(JobRestore, RestoresOnlyWhereTheJobTookEachFile) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_dir("BAK"));
  ASSERT_TRUE(dir.make_dir("wA"));
  ASSERT_TRUE(dir.write("wA/A.MEN", small_menu()));
  ASSERT_TRUE(dir.write("wA/B.MEN", small_menu()));
  RunOptions job;
  job.environment = {"HUESHIFT_BACKUP=../BAK"};
  ASSERT_EQ(run_hueshift(dir.path("wA"), {"*.MEN"}, job).exit_status, 0);
  const Bytes converted = dir.read("wA/A.MEN");
  ASSERT_NE(converted, small_menu());
  ASSERT_EQ(run_tool("cp -a " + shell_quoted(dir.path("wA")) + " " + shell_quoted(dir.path("wB"))),
            0);
  for (const char* force : {"--dry-run", "--force"}) {
    const ProgramResult r = run_huerestore(dir.path("wB"), {force, "../BAK"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "Refused: C:\\A.MEN: not the file this job converted (the job took it from " +
                         dir.path("wA/A.MEN") +
                         "; run huerestore there, or give --moved for a tree moved on purpose)\n"
                         "Refused: C:\\B.MEN: not the file this job converted (the job took it "
                         "from " +
                         dir.path("wA/B.MEN") +
                         "; run huerestore there, or give --moved for a tree moved on purpose)\n"
                         "0 " +
                         (force[2] == 'd' ? "would be restored" : "restored") + ", 2 refused.\n");
  }
  EXPECT_EQ(dir.read("wB/A.MEN"), converted);

  // A.MEN swapped for a link to a file outside the job holding its bytes.
  ASSERT_TRUE(dir.write("outside.MEN", converted));
  ASSERT_EQ(::unlink(dir.path("wA/A.MEN").c_str()), 0);
  ASSERT_EQ(::link(dir.path("outside.MEN").c_str(), dir.path("wA/A.MEN").c_str()), 0);
  struct stat before {};
  ASSERT_EQ(::stat(dir.path("outside.MEN").c_str(), &before), 0);
  ProgramResult r = run_huerestore(dir.path("wA"), {"../BAK"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_TRUE(contains(r.out, "Refused: C:\\A.MEN: not the file this job converted")) << r.out;
  EXPECT_TRUE(contains(r.out, "Restored: C:\\B.MEN\n")) << r.out;
  EXPECT_EQ(dir.read("outside.MEN"), converted);
  struct stat after {};
  ASSERT_EQ(::stat(dir.path("outside.MEN").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtime, before.st_mtime);

  // Moved on purpose: by contents, and the journal then knows the new place.
  r = run_huerestore(dir.path("wB"), {"--moved", "../BAK", "A.MEN"});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(r.out, "Restored: C:\\A.MEN\n1 restored, 0 refused.\n");
  EXPECT_EQ(dir.read("wB/A.MEN"), small_menu());
  r = run_huerestore(dir.path("wB"), {"--list", "../BAK", "A.MEN"});
  EXPECT_TRUE(contains(r.out, "C:\\A.MEN: restored\n  at " + dir.path("wB/A.MEN") + "; taken "))
      << r.out;
}

// A journal path that reaches into the backup folder (a tampered journal,
// with the folder inside the tree) is not found: the folder is none of the
// drives' files, and nothing in it is opened for writing.
TEST(JobRestore, AJournalPathIntoTheBackupFolderIsNotFound) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_dir("BAK"));
  ASSERT_TRUE(dir.write("A.MEN", small_menu()));
  ASSERT_EQ(run_hueshift(dir.root(), {"A.MEN"}, job_options()).exit_status, 0);
  const Bytes journal = dir.read(std::string("BAK/") + kJournal);
  std::string text(journal.begin(), journal.end());
  const std::string first = text.substr(0, text.find('\n') + 1);
  std::string tampered = first;
  tampered.replace(tampered.find("\"C:\\\\A.MEN\""), 11, "\"C:\\\\BAK\\\\C\\\\A.MEN\"");
  text += tampered;
  ASSERT_TRUE(dir.write(std::string("BAK/") + kJournal, Bytes(text.begin(), text.end())));
  ASSERT_EQ(::chmod(dir.path(std::string("BAK/") + kJournal).c_str(), 0600), 0);
  const Bytes copy = dir.read("BAK/C/A.MEN");
  const ProgramResult r = run_huerestore(dir.root(), {"BAK", "BAK\\*.*/S"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_TRUE(contains(r.out, "Refused: C:\\BAK\\C\\A.MEN: not found here (the job took it from " +
                                  dir.path("A.MEN") + ": run huerestore where the job ran"))
      << r.out;
  EXPECT_EQ(dir.read("BAK/C/A.MEN"), copy);
}

// No job, no restore: a folder without a journal is refused with status 2
// and nothing made in it; only a run makes a journal (not its dry run).
TEST(JobRestore, AFolderWithoutAJournalIsNoJob) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_dir("BAK"));
  ASSERT_TRUE(dir.write("A.MEN", small_menu()));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"BAK"}, {"--dry-run", "BAK"}, {"--list", "BAK"}, {"--force", "BAK", "*.MEN"}}) {
    const ProgramResult r = run_huerestore(dir.root(), args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out,
              "huerestore: BAK: no job here (no hueshift-journal.jsonl): not the backup folder "
              "of a hueshift run; nothing restored\n");
  }
  const ProgramResult dry = dry_run(dir.root(), {"A.MEN"}, job_options());
  EXPECT_EQ(dry.exit_status, 0) << dry.out;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path("BAK")));
  // A run that records nothing leaves nothing.
  EXPECT_EQ(run_hueshift(dir.root(), {"NONE.MEN"}, job_options()).exit_status, 2);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path("BAK")));
  // A journal of no file (an older version's, left empty) is no job either.
  ASSERT_TRUE(dir.write(std::string("BAK/") + kJournal, Bytes{}));
  ASSERT_EQ(::chmod(dir.path(std::string("BAK/") + kJournal).c_str(), 0600), 0);
  const ProgramResult empty = run_huerestore(dir.root(), {"BAK"});
  EXPECT_EQ(empty.exit_status, 2);
  EXPECT_EQ(empty.out,
            "huerestore: BAK/hueshift-journal.jsonl: the job converted no file; nothing "
            "restored\n");
  EXPECT_EQ(run_hueshift(dir.root(), {"A.MEN"}, job_options()).exit_status, 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path(std::string("BAK/") + kJournal)));
}

// Inside an image: only the image, partition and entry the job took; a
// copy of the image mapped instead is refused and left as it was, and a
// drive not mapped says so.
TEST(JobRestore, InAnImageOnlyWhereTheJobTookEachFile) {
  ImageDir dir;
  ASSERT_EQ(run_tool("mkfs.fat -C -F 12 " + shell_quoted(dir.path("disk.img")) + " 1440"), 0);
  ASSERT_TRUE(std::filesystem::create_directory(dir.path("BAK")));
  ASSERT_TRUE(dir.put("disk.img", "::A.MEN", small_menu()));
  ASSERT_TRUE(dir.mtools("mattrib", "disk.img", "+r ::A.MEN"));
  RunOptions job = drives("C=.;D=disk.img");
  job.environment.push_back("HUESHIFT_BACKUP=BAK");
  ASSERT_EQ(run_hueshift(dir.root(), {"D:\\*.MEN"}, job).exit_status, 2);  // read-only
  ASSERT_TRUE(dir.mtools("mattrib", "disk.img", "-r ::A.MEN"));
  ASSERT_EQ(run_hueshift(dir.root(), {"D:\\*.MEN"}, job).exit_status, 0);
  ASSERT_EQ(run_tool("cp " + shell_quoted(dir.path("disk.img")) + " " +
                     shell_quoted(dir.path("other.img"))),
            0);
  ProgramResult r = run_huerestore(dir.root(), {"BAK"}, drives("C=.;D=other.img"));
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out,
            "Refused: D:\\A.MEN: not the file this job converted (the job took it from "
            "image " +
                dir.path("disk.img") +
                "; run huerestore there, or give --moved for a tree moved on purpose)\n"
                "0 restored, 1 refused.\n");
  EXPECT_EQ(run_tool("cmp " + shell_quoted(dir.path("disk.img")) + " " +
                     shell_quoted(dir.path("other.img"))),
            0);
  r = run_huerestore(dir.root(), {"BAK"}, drives("C=."));
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out,
            "Refused: D:\\A.MEN: cannot open: drive D: is not mapped (the job took it from "
            "image " +
                dir.path("disk.img") +
                "; map it with HUESHIFT_DRIVES as the job did)\n0 restored, 1 refused.\n");
  // --list reads the image alone, and says where the job took the file.
  const std::string image_before = digest_of(dir.path("disk.img"));
  r = run_huerestore(dir.root(), {"--list", "BAK"}, drives("C=.;D=disk.img"));
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(r.out.rfind("D:\\A.MEN: converted\n  at image " + dir.path("disk.img") + "; taken ", 0),
            0u)
      << r.out;
  EXPECT_EQ(digest_of(dir.path("disk.img")), image_before);
  // Where it took it: the original, read-only again as before the job.
  r = run_huerestore(dir.root(), {"BAK"}, drives("C=.;D=disk.img"));
  EXPECT_EQ(r.exit_status, 0) << r.out;
  std::string attributes;
  ASSERT_TRUE(dir.mtools("mattrib", "disk.img", "::A.MEN", &attributes));
  EXPECT_EQ(attributes, "  A    R     ::/A.MEN\n");
  ASSERT_TRUE(dir.mtools("mcopy", "disk.img", "-n ::A.MEN " + shell_quoted(dir.path("back.MEN"))));
  EXPECT_EQ(testkit::read_host_file(dir.path("back.MEN")), small_menu());
}

// kill -9 at random moments of huerestore, on a host tree and in an image
// at once: a host file is at every moment its original or what the job
// left (it is replaced whole), and the next huerestore finishes every file.
TEST(JobRestore, KilledAtRandomMomentsTheNextRestoreFinishesEveryFile) {
  ImageDir dir;
  constexpr int kFiles = 40;
  ASSERT_EQ(run_tool("mkfs.fat -C " + shell_quoted(dir.path("disk.img")) + " 8192"), 0);
  ASSERT_TRUE(std::filesystem::create_directory(dir.path("BAK")));
  ASSERT_TRUE(std::filesystem::create_directory(dir.path("tree")));
  ASSERT_TRUE(testkit::write_host_file(dir.path("tree/COLORS.TAB"),
                                       Bytes(kSwapTable, kSwapTable + std::strlen(kSwapTable))));
  std::vector<Bytes> originals;
  std::string mcopy_list;
  for (int i = 0; i < kFiles; ++i) {
    Bytes menu = testkit::many_pages_menu(2 + i % 3);
    menu[menu.size() - 2] = static_cast<uint8_t>(i);
    originals.push_back(menu);
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.MEN", i);
    ASSERT_TRUE(testkit::write_host_file(dir.path(std::string("tree/") + name), menu));
    mcopy_list += " " + shell_quoted(dir.path(std::string("tree/") + name));
  }
  ASSERT_EQ(run_tool("MTOOLS_SKIP_CHECK=1 mcopy -m -i " + shell_quoted(dir.path("disk.img")) +
                     mcopy_list + " ::"),
            0);
  const std::string environment =
      "cd " + shell_quoted(dir.path("tree")) + " && HUESHIFT_DRIVES='C=.;D=../disk.img' ";
  ASSERT_EQ(
      run_tool(environment + "HUESHIFT_BACKUP=../BAK " + shell_quoted(testkit::hueshift_path()) +
               " -COLORS.TAB '*.MEN' 'D:\\*.MEN' >/dev/null"),
      0);
  std::vector<Bytes> converted;
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "tree/F%03d.MEN", i);
    converted.push_back(testkit::read_host_file(dir.path(name)));
    ASSERT_NE(converted.back(), originals[static_cast<std::size_t>(i)]);
  }
  const std::string command = environment + shell_quoted(testkit::huerestore_path()) + " ../BAK";
  const std::string convert = environment + "HUESHIFT_BACKUP=../BAK " +
                              shell_quoted(testkit::hueshift_path()) +
                              " -COLORS.TAB '*.MEN' 'D:\\*.MEN' >/dev/null";
  auto file_name = [](int i, const char* prefix) {
    char name[24];
    std::snprintf(name, sizeof name, "%sF%03d.MEN", prefix, i);
    return std::string(name);
  };
  // A whole restore takes a few tens of milliseconds: each round kills one
  // at a random moment of it, checks, finishes it and converts again.
  std::mt19937 random(20270104);
  for (int kill = 0; kill < 8; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const int delay_us = std::uniform_int_distribution<int>(0, 80000)(random);
    run_tool("(" + command + " >/dev/null) & pid=$!; sleep " + std::to_string(delay_us / 1e6) +
             "; kill -9 $pid 2>/dev/null; wait $pid");
    for (int i = 0; i < kFiles; ++i) {
      const Bytes now = testkit::read_host_file(dir.path(file_name(i, "tree/")));
      EXPECT_TRUE(now == originals[static_cast<std::size_t>(i)] ||
                  now == converted[static_cast<std::size_t>(i)])
          << file_name(i, "tree/");
    }
    std::string lines;
    ASSERT_EQ(run_tool(command, &lines), 0) << lines;
    for (int i = 0; i < kFiles; ++i) {
      const auto n = static_cast<std::size_t>(i);
      EXPECT_EQ(testkit::read_host_file(dir.path(file_name(i, "tree/"))), originals[n]);
      const std::string out = dir.path(file_name(i, "back-"));
      ASSERT_TRUE(dir.mtools("mcopy", "disk.img", "-n ::" + file_name(i, "") + " " + out));
      EXPECT_EQ(testkit::read_host_file(out), originals[n]) << file_name(i, "");
    }
    ASSERT_EQ(run_tool(convert), 0);
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_EQ(testkit::read_host_file(dir.path(file_name(i, "tree/"))),
                converted[static_cast<std::size_t>(i)]);
    }
  }
  // Nothing of a killed restore stays in the tree.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path("tree"))) {
    EXPECT_EQ(entry.path().filename().string().rfind(".hueshift-", 0), std::string::npos)
        << entry.path();
  }
  std::string fsck;
  EXPECT_EQ(run_tool("fsck.fat -n " + shell_quoted(dir.path("disk.img")), &fsck), 0) << fsck;
}

}  // namespace
}  // namespace hueshift::e2e
