// hueview --dry-run end to end: on one tree the dry run, on a copy of it
// (made the same way) the real hueshift. The dry run prints exactly what
// the real run prints, its plan names the files the real run converts in
// the same order and the status it ends with, and its own tree is left
// exactly as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testkit/expected_text.h"
#include "testkit/fat_tools.h"
#include "testkit/fixture_menus.h"
#include "testkit/lock_holder.h"
#include "testkit/programs.h"
#include "testkit/scratch_dir.h"
#include "work/convert_error.h"

namespace hueshift::e2e {
namespace {

using testkit::hueview_path;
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

void tick() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// The tree, made in creation order, one clock tick between the entries
// whose order matters.
void make_tree(const ScratchDir& d) {
  ASSERT_TRUE(d.write("MAIN.MEN", small_menu()));
  tick();
  Bytes other = small_menu();
  other.push_back(0);
  ASSERT_TRUE(d.write("main.men", other));  // shadowed by MAIN.MEN
  ASSERT_TRUE(d.write("long name.men", small_menu()));
  ASSERT_TRUE(d.write("SWAP.TAB", {'1', 'F', '=', '7', '0', '\n', '7', '0', '=', '1', 'F', '\n'}));
  ASSERT_TRUE(d.make_symlink("MAIN.MEN", "LINK.MEN"));
  ASSERT_TRUE(d.make_fifo("F.MEN"));
  ASSERT_TRUE(d.make_dir("menus"));
  ASSERT_TRUE(d.write("menus/a.men", small_menu()));
  tick();
  ASSERT_TRUE(d.write("menus/ro.men", small_menu()));
  ASSERT_EQ(::chmod(d.path("menus/ro.men").c_str(), 0444), 0);
  Bytes cut = small_menu();
  cut.pop_back();
  ASSERT_TRUE(d.write("menus/cut.hlp", cut));
  tick();
  std::string chain;
  for (int i = 0; i < 8; ++i) {
    chain += "ABCDEFGH/";
    ASSERT_TRUE(d.make_dir(chain.substr(0, chain.size() - 1)));
  }
  ASSERT_TRUE(d.write(chain + "X.MEN", small_menu()));
}

// Every regular file below `root` with its bytes and modification time.
std::map<std::string, std::pair<Bytes, int64_t>> state_of(const ScratchDir& d) {
  std::map<std::string, std::pair<Bytes, int64_t>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(d.root())) {
    if (!e.is_regular_file() || e.is_symlink()) continue;
    const std::string relative = std::filesystem::relative(e.path(), d.root()).string();
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    files[relative] = {d.read(relative), st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
  }
  return files;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(DryRun, AgreesWithARealRunOnACopyOfTheTree) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> plan_lines;  // lines the plan must hold
  };
  const std::string deep =
      "C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH";
  const Case cases[] = {
      {{"*.men/s"},
       {"  C:\\F.MEN: a FIFO", "  C:\\LINK.MEN: a symbolic link",
        "  C:\\long name.men: not an 8.3 name",
        "  C:\\main.men: shadowed by a name differing in case (MAIN.MEN)",
        "       \"cannot open\": the file is read-only"}},
      {{"-SWAP.TAB", "MAIN.MEN", "main.men"},
       {"  1. C:\\MAIN.MEN", "  2. C:\\MAIN.MEN (again, as the earlier conversion left it)",
        "  C:\\MAIN.MEN: 2 times, converted each time"}},
      {{"--", "//", "*.hlp/s"}, {"hueshift would end with status 2."}},
      {{"MENUS\\A.MEN"}, {"Passed over:", "hueshift would end with status 0."}},
      {{"menus/a.men"},
       {"Bad file specification: menus/a.men: Syntax error (a \"/\" starts a switch: "
        "directories are separated by \"\\\")"}},
      {{"X.MEN/S"}, {"  " + deep + "\\ABCDEFGH: a directory whose path is too long"}},
      {{"--help"}, {"Files, in the order hueshift would convert them:", "  none"}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    ScratchDir dry_dir;
    ScratchDir real_dir;
    make_tree(dry_dir);
    make_tree(real_dir);
    const auto before = state_of(dry_dir);

    std::vector<std::string> view_args = {"--dry-run"};
    view_args.insert(view_args.end(), c.args.begin(), c.args.end());
    const ProgramResult dry = run_program(hueview_path(), dry_dir.root(), view_args);
    std::vector<std::string> shift_args = c.args;
    if (!shift_args.empty() && shift_args[0] == "--") shift_args.erase(shift_args.begin());
    const ProgramResult real = run_hueshift(real_dir.root(), shift_args);
    ASSERT_TRUE(dry.exited);
    ASSERT_TRUE(real.exited);
    EXPECT_EQ(dry.err, "");

    // (a) The real run's output, byte for byte, then the plan.
    ASSERT_GE(dry.out.size(), real.out.size());
    EXPECT_EQ(dry.out.substr(0, real.out.size()), real.out);
    const std::string plan = dry.out.substr(real.out.size());
    EXPECT_EQ(plan.rfind("\nDry run (nothing was written).", 0), 0u) << plan;

    // (b) The files in the real run's order, line for line, and its status.
    std::vector<std::string> announced;
    for (const std::string& line : lines_of(real.out)) {
      if (line.rfind("File: ", 0) == 0) announced.push_back(line.substr(6));
    }
    std::vector<std::string> planned;
    std::set<std::string> seen;
    bool twice = false;
    for (const std::string& line : lines_of(plan)) {
      const std::size_t dot = line.find(". C:\\");
      if (line.rfind("  ", 0) != 0 || dot == std::string::npos || dot > 6) continue;
      std::string path = line.substr(dot + 2);
      path.resize(std::min(path.size(), path.find(' ')));
      twice = !seen.insert(path).second || twice;
      planned.push_back(path);
    }
    EXPECT_EQ(planned, announced);
    const std::vector<std::string> plan_lines = lines_of(plan);
    EXPECT_EQ(plan_lines.back(),
              "hueshift would end with status " + std::to_string(real.exit_status) + ".");
    EXPECT_EQ(dry.exit_status, real.exit_status == 0 && !twice ? 0 : 1);
    for (const std::string& expected : c.plan_lines) {
      EXPECT_NE(std::find(plan_lines.begin(), plan_lines.end(), expected), plan_lines.end())
          << expected << "\n"
          << plan;
    }

    // Nothing of the dry run's tree changed.
    EXPECT_EQ(state_of(dry_dir), before);
  }
}

TEST(DryRun, ABadOptionBeforeItIsStatusTwo) {
  ScratchDir dir;
  const ProgramResult r = run_program(hueview_path(), dir.root(), {"-s", "--dry-run", "X.MEN"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "--dry-run must come first: hueview --dry-run [--] HUESHIFT-ARGS...\n"
            "Run with --help for more information.\n");
}

// With HUESHIFT_BACKUP the dry run fails where the real run fails, and
// otherwise lists the copies the real run would make, making none.
TEST(DryRun, HonoursTheBackupFolderWithoutWritingIt) {
  for (const bool folder_there : {false, true}) {
    SCOPED_TRACE(folder_there);
    ScratchDir dry_dir;
    ScratchDir real_dir;
    for (const ScratchDir* d : {&dry_dir, &real_dir}) {
      ASSERT_TRUE(d->write("MAIN.MEN", small_menu()));
      if (folder_there) {
        ASSERT_TRUE(d->make_dir("BAK"));
      }
    }
    RunOptions options;
    options.environment = {"HUESHIFT_BACKUP=BAK"};
    const ProgramResult dry =
        run_program(hueview_path(), dry_dir.root(), {"--dry-run", "*.MEN/S"}, options);
    const ProgramResult real = run_hueshift(real_dir.root(), {"*.MEN/S"}, options);
    ASSERT_GE(dry.out.size(), real.out.size());
    EXPECT_EQ(dry.out.substr(0, real.out.size()), real.out);
    EXPECT_EQ(dry.exit_status, real.exit_status == 0 ? 0 : 1);
    const std::vector<std::string> plan = lines_of(dry.out.substr(real.out.size()));
    if (folder_there) {
      EXPECT_EQ(real.exit_status, 0);
      EXPECT_NE(std::find(plan.begin(), plan.end(), "  C:\\MAIN.MEN"), plan.end());
      EXPECT_TRUE(std::filesystem::is_empty(dry_dir.path("BAK")));
      EXPECT_TRUE(std::filesystem::exists(real_dir.path("BAK/C/MAIN.MEN")));
    } else {
      EXPECT_EQ(real.exit_status, 2);
    }
    EXPECT_EQ(dry_dir.read("MAIN.MEN"), small_menu());
  }
}

// A specification that names the backup folder's files, and a drive that
// is not there: hueshift prints DOS's line, the plan the real mistake; a
// switch after a space and a folder alone: hueshift runs them, the plan
// says what they select.
TEST(DryRun, NamesTheRealMistakeAndWhatASpecificationSelects) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_dir("BAK"));
  ASSERT_TRUE(dir.make_dir("SUB"));
  ASSERT_TRUE(dir.write("SUB/MAIN.MEN", small_menu()));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::string line;  // a whole line the plan holds
  };
  const Case cases[] = {
      {{"C:\\BAK\\*.*/S"},
       {"HUESHIFT_BACKUP=BAK"},
       "Bad file specification: C:\\BAK\\*.*/S: Invalid file name specification (C:\\BAK is the "
       "backup folder of HUESHIFT_BACKUP, which no search shows: keep the files to convert "
       "outside it)"},
      {{"Q:\\*.MEN"},
       {},
       "Bad file specification: Q:\\*.MEN: Invalid drive specification (there is no drive Q: "
       "without HUESHIFT_DRIVES: drive C: is the current directory, and the only one)"},
      {{"'*.MEN'"},
       {},
       "Bad file specification: '*.MEN': Invalid file name specification (the quotes are part of "
       "the specification: type it without them)"},
      {{"*.MEN", "/S"},
       {},
       "  /S: a specification of its own (a switch typed after a space?): every file in C:\\ and "
       "in every folder below it, as *.*/S there; a switch belongs to the specification before "
       "it, with no space: *.MEN/S"},
      {{"SUB"},
       {},
       "  SUB: names a folder: every file in C:\\SUB\\, as SUB\\*.*; name the files in it: "
       "SUB\\*.MEN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunOptions options;
    options.environment = c.environment;
    std::vector<std::string> args = {"--dry-run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult dry = run_program(hueview_path(), dir.root(), args, options);
    const std::vector<std::string> lines = lines_of(dry.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << dry.out;
  }
  EXPECT_EQ(dir.read("SUB/MAIN.MEN"), small_menu());
}

// On the drives of HUESHIFT_DRIVES, an image and a host folder, the dry run
// prints what hueshift prints on copies of them, lists what the folder
// hides, and leaves the image exactly as it was, byte for byte.
TEST(DryRun, OnMappedDrivesAgreesWithARealRunAndLeavesTheImageAsItWas) {
  ImageDir dir;
  ASSERT_EQ(run_tool("mkfs.fat -C -F 12 " + shell_quoted(dir.path("dry.img")) + " 1440"), 0);
  ASSERT_TRUE(dir.mtools("mmd", "dry.img", "::MENUS"));
  ASSERT_TRUE(dir.put("dry.img", "::MAIN.MEN", small_menu()));
  ASSERT_TRUE(dir.put("dry.img", "::MENUS/A.MEN", small_menu()));
  ASSERT_TRUE(dir.put("dry.img", "::MENUS/RO.MEN", small_menu()));
  ASSERT_TRUE(dir.mtools("mattrib", "dry.img", "+r ::MENUS/RO.MEN"));
  ASSERT_EQ(run_tool("cp " + shell_quoted(dir.path("dry.img")) + " " +
                     shell_quoted(dir.path("real.img"))),
            0);
  for (const char* folder : {"dry", "real"}) {
    ASSERT_TRUE(std::filesystem::create_directory(dir.path(folder)));
    ASSERT_TRUE(testkit::write_host_file(dir.path(folder) + "/D.MEN", small_menu()));
    ASSERT_TRUE(testkit::write_host_file(dir.path(folder) + "/long name.men", small_menu()));
  }
  const Bytes image_before = testkit::read_host_file(dir.path("dry.img"));
  const std::vector<std::string> args = {"D:\\*.MEN", "*.MEN/S"};

  RunOptions dry_options;
  dry_options.environment = {"HUESHIFT_DRIVES=C=dry.img;D=dry"};
  std::vector<std::string> view_args = {"--dry-run"};
  view_args.insert(view_args.end(), args.begin(), args.end());
  const ProgramResult dry = run_program(hueview_path(), dir.root(), view_args, dry_options);
  RunOptions real_options;
  real_options.environment = {"HUESHIFT_DRIVES=C=real.img;D=real"};
  const ProgramResult real = run_hueshift(dir.root(), args, real_options);
  ASSERT_TRUE(dry.exited);
  ASSERT_TRUE(real.exited);
  EXPECT_EQ(dry.err, "");
  ASSERT_GE(dry.out.size(), real.out.size());
  EXPECT_EQ(dry.out.substr(0, real.out.size()), real.out);
  EXPECT_NE(real.out.find("C:\\MENUS\\A.MEN"), std::string::npos) << real.out;
  const std::vector<std::string> plan = lines_of(dry.out.substr(real.out.size()));
  for (const std::string& line :
       {std::string("  1. D:\\D.MEN"), std::string("  2. C:\\MAIN.MEN"),
        std::string("  D:\\long name.men: not an 8.3 name"),
        "hueshift would end with status " + std::to_string(real.exit_status) + "."}) {
    EXPECT_NE(std::find(plan.begin(), plan.end(), line), plan.end()) << line << "\n" << dry.out;
  }
  EXPECT_EQ(dry.exit_status, real.exit_status == 0 ? 0 : 1);
  EXPECT_TRUE(testkit::read_host_file(dir.path("dry.img")) == image_before);
  EXPECT_FALSE(testkit::read_host_file(dir.path("real.img")) == image_before);
  EXPECT_EQ(testkit::read_host_file(dir.path("dry") + "/D.MEN"), small_menu());
  EXPECT_NE(testkit::read_host_file(dir.path("real") + "/D.MEN"), small_menu());
}

// With HUESHIFT_BACKUP beside HUESHIFT_DRIVES the dry run lists the copies
// the real run would make of a mapped drive's files, and makes none.
TEST(DryRun, ListsTheBackupCopiesOfMappedDrivesWithoutMakingThem) {
  ImageDir dir;
  ASSERT_EQ(run_tool("mkfs.fat -C -F 12 " + shell_quoted(dir.path("disk.img")) + " 1440"), 0);
  ASSERT_TRUE(dir.put("disk.img", "::MAIN.MEN", small_menu()));
  ASSERT_TRUE(std::filesystem::create_directory(dir.path("BAK")));
  const Bytes image_before = testkit::read_host_file(dir.path("disk.img"));
  RunOptions options;
  options.environment = {"HUESHIFT_DRIVES=C=disk.img", "HUESHIFT_BACKUP=BAK"};
  const ProgramResult dry =
      run_program(hueview_path(), dir.root(), {"--dry-run", "*.MEN"}, options);
  ASSERT_TRUE(dry.exited);
  EXPECT_EQ(dry.exit_status, 0) << dry.out << dry.err;
  const std::vector<std::string> plan = lines_of(dry.out);
  const auto copies = std::find(plan.begin(), plan.end(), "Backup copies it would make:");
  ASSERT_NE(copies, plan.end()) << dry.out;
  ASSERT_NE(copies + 1, plan.end());
  EXPECT_EQ(*(copies + 1), "  C:\\MAIN.MEN");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path("BAK")));
  EXPECT_TRUE(testkit::read_host_file(dir.path("disk.img")) == image_before);
}

// A set-up that hueshift refuses (a mapping that cannot be opened, a
// backup folder that is missing, no folder, or holds a drive) ends the dry
// run before anything is run: hueshift's own output, the plan's note, and
// status 1.
TEST(DryRun, ASetUpThatHueshiftRefusesIsItsOutputAndStatusOne) {
  struct Case {
    std::vector<std::string> environment;
    std::string line;
  };
  const Case cases[] = {
      {{"HUESHIFT_DRIVES=D=none.img"}, "D=none.img: No such file or directory"},
      {{"HUESHIFT_BACKUP=."}, "HUESHIFT_BACKUP: drive C: lies inside the backup folder"},
      {{"HUESHIFT_DRIVES=C=.;C=.", "HUESHIFT_BACKUP=BAK"}, "C=.: drive C: is mapped twice"},
      {{"HUESHIFT_DRIVES=C=.;D=sub"}, "D=sub: lies inside the host folder of drive C:"},
      {{"HUESHIFT_BACKUP=BAK"}, "HUESHIFT_BACKUP: BAK: no such folder (make it first)"},
      {{"HUESHIFT_BACKUP=MAIN.MEN"}, "HUESHIFT_BACKUP: MAIN.MEN: not a folder"},
      {{"HUESHIFT_DRIVES=C=.", "HUESHIFT_BACKUP=BAK"},
       "HUESHIFT_BACKUP: BAK: no such folder (make it first)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ScratchDir dir;
    ASSERT_TRUE(dir.write("MAIN.MEN", small_menu()));
    ASSERT_TRUE(dir.make_dir("sub"));
    RunOptions options;
    options.environment = c.environment;
    const ProgramResult r =
        run_program(hueview_path(), dir.root(), {"--dry-run", "MAIN.MEN"}, options);
    const ProgramResult real = run_hueshift(dir.root(), {"MAIN.MEN"}, options);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(real.exit_status, 2);
    EXPECT_EQ(real.out, testkit::kBanner + "\n" + c.line + "\n");
    EXPECT_EQ(r.out, real.out +
                         "\nDry run (nothing was written). hueshift would touch no file.\n"
                         "hueshift would end with status 2.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("MAIN.MEN"), small_menu());
  }
}

// One file under two DOS paths (a hard link, here) is selected more than
// once, with both paths, and converted twice by the real run; the dry run
// sees the second conversion apply to what the first left.
TEST(DryRun, CountsSelectionsByTheFileItself) {
  ScratchDir dry_dir;
  ScratchDir real_dir;
  for (const ScratchDir* d : {&dry_dir, &real_dir}) {
    ASSERT_TRUE(d->write("A.MEN", small_menu()));
    ASSERT_TRUE(d->make_dir("SUB"));
    ASSERT_EQ(::link(d->path("A.MEN").c_str(), d->path("SUB/B.MEN").c_str()), 0);
  }
  const std::vector<std::string> args = {"*.MEN/S"};
  const ProgramResult dry = run_program(hueview_path(), dry_dir.root(), {"--dry-run", "*.MEN/S"});
  const ProgramResult real = run_hueshift(real_dir.root(), args);
  ASSERT_TRUE(dry.exited);
  EXPECT_EQ(dry.exit_status, 1);
  EXPECT_EQ(real.exit_status, 0);
  const std::vector<std::string> plan = lines_of(dry.out.substr(real.out.size()));
  for (const std::string& expected :
       {std::string("  2. C:\\SUB\\B.MEN (again, as the earlier conversion left it)"),
        std::string("  C:\\A.MEN and C:\\SUB\\B.MEN (one file): 2 times, converted each time")}) {
    EXPECT_NE(std::find(plan.begin(), plan.end(), expected), plan.end()) << expected << "\n"
                                                                         << dry.out;
  }
  EXPECT_EQ(dry_dir.read("A.MEN"), small_menu());
}

// A file that another process holds is "cannot open" for hueshift, as
// DOS's sharing rules would answer, and the dry run says why.
// Any other holder's lock stops hueshift's open for writing, a reader's
// shared one too, of each kind that programs take: the dry run and the
// verdict say "cannot open" where hueshift does.
TEST(DryRun, AFileInUseByAnotherProcessIsCannotOpenWithTheReason) {
  ScratchDir dir;
  ASSERT_TRUE(dir.write("A.MEN", small_menu()));
  for (const testkit::LockKind kind : testkit::kLockKinds) {
    for (const bool exclusive : {true, false}) {
      SCOPED_TRACE(std::string(testkit::lock_kind_name(kind)) +
                   (exclusive ? " writer" : " reader"));
      const testkit::LockHolder holder(dir.path("A.MEN"), kind, exclusive);
      ASSERT_TRUE(holder.locked());
      const ProgramResult real = run_hueshift(dir.root(), {"A.MEN"});
      const ProgramResult dry = run_program(hueview_path(), dir.root(), {"--dry-run", "A.MEN"});
      const ProgramResult view = run_program(hueview_path(), dir.root(), {"A.MEN"});
      EXPECT_EQ(real.exit_status, 2);
      EXPECT_EQ(real.out, testkit::kBanner + "\nFile: C:\\A.MEN\n\nC:\\A.MEN: cannot open\n");
      EXPECT_EQ(dry.exit_status, 1);
      EXPECT_EQ(dry.out.substr(0, real.out.size()), real.out);
      const std::vector<std::string> plan = lines_of(dry.out);
      const std::string reason = "       \"cannot open\": the file is in use by another process";
      EXPECT_NE(std::find(plan.begin(), plan.end(), reason), plan.end()) << dry.out;
      EXPECT_NE(std::find(plan.begin(), plan.end(), "hueshift would end with status 2."),
                plan.end())
          << dry.out;
      EXPECT_EQ(view.exit_status, 1);
      if (exclusive) {
        // Not read while another writes it.
        EXPECT_NE(view.out.find("\"cannot open\": the file is in use by another process"),
                  std::string::npos)
            << view.out;
      } else {
        EXPECT_NE(view.out.find("  \"cannot open\": the file is in use by another process\n"),
                  std::string::npos)
            << view.out;
      }
      EXPECT_EQ(dir.read("A.MEN"), small_menu());
    }
  }
}

// One dry run names every file in the way of a job, where the real run
// needs one run for each: a read-only file, one a reader holds, a damaged
// one, and one changed since the job converted it; each with its reason
// and the next step, in the order the run meets them. hueshift's own
// output and the statuses are those of the run, which stops at the first.
TEST(DryRun, NamesEveryFileThatWouldStopTheJob) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_dir("BAK"));
  Bytes damaged = small_menu();
  damaged[6] = 0xFF;
  for (const char* name : {"A.MEN", "B.MEN", "C.MEN", "E.MEN"}) {
    ASSERT_TRUE(dir.write(name, small_menu()));
  }
  ASSERT_TRUE(dir.write("D.MEN", damaged));
  RunOptions options;
  options.environment = {"HUESHIFT_BACKUP=BAK"};
  ASSERT_EQ(run_hueshift(dir.root(), {"E.MEN"}, options).exit_status, 0);
  Bytes edited = dir.read("E.MEN");
  edited.back() ^= 0x01;
  ASSERT_TRUE(dir.write("E.MEN", edited));
  ASSERT_EQ(::chmod(dir.path("B.MEN").c_str(), 0444), 0);
  const testkit::LockHolder reader(dir.path("C.MEN"), testkit::LockKind::kFlock, false);
  ASSERT_TRUE(reader.locked());

  const std::vector<std::string> args = {"A.MEN", "B.MEN", "C.MEN", "D.MEN", "E.MEN"};
  std::vector<std::string> dry_args = {"--dry-run"};
  dry_args.insert(dry_args.end(), args.begin(), args.end());
  const ProgramResult dry = run_program(hueview_path(), dir.root(), dry_args, options);
  EXPECT_EQ(dry.exit_status, 1);
  const std::vector<std::string> plan = lines_of(dry.out);
  const auto from =
      std::find(plan.begin(), plan.end(),
                "Files that would stop a run, in order (hueshift stops at the first):");
  ASSERT_NE(from, plan.end()) << dry.out;
  const auto to = std::find(from, plan.end(), "Selected more than once:");
  const std::string damaged_step =
      "    next: the file is damaged: repair it (hueview FILE shows where), or leave it out of "
      "the specification";
  const std::string read_only_step =
      "    next: clear its read-only bit (chmod u+w on a host folder, attrib -r on DOS and "
      "Windows, mattrib -r in an image), then run again";
  std::vector<std::string> expected = {
      "  C:\\B.MEN: \"cannot open\": the file is read-only",
      read_only_step,
      "  C:\\C.MEN: \"cannot open\": the file is in use by another process",
      "    next: wait until the program that holds it has closed it, then run again",
      "  C:\\D.MEN: \"bad data\" at menu 1, offset 0",
      damaged_step,
  };
  // The run's own words for a file changed since, and the step where they
  // give none of their own.
  const std::string changed = work::convert_error_message(work::kChangedSince);
  expected.push_back("  C:\\E.MEN: \"" + changed + "\"");
  if (changed.find(": ") == std::string::npos) {
    expected.push_back(
        "    next: keep the file as it is now, or restore it with huerestore; to convert it as it "
        "is now, start a new job in another backup folder");
  }
  EXPECT_EQ(std::vector<std::string>(from + 1, to), expected) << dry.out;
  EXPECT_NE(std::find(plan.begin(), plan.end(), "hueshift would end with status 2."), plan.end());
  // Nothing was written: the job's journal and the files are as they were.
  EXPECT_EQ(dir.read("E.MEN"), edited);
  EXPECT_EQ(dir.read("D.MEN"), damaged);
  EXPECT_EQ(dir.read("A.MEN"), small_menu());
  EXPECT_FALSE(std::filesystem::exists(dir.path("BAK/C/A.MEN")));

  // The real run stops at the first of them, with the dry run's output.
  const ProgramResult real = run_hueshift(dir.root(), args, options);
  EXPECT_EQ(real.exit_status, 2);
  EXPECT_EQ(dry.out.substr(0, real.out.size()), real.out);
  const std::string stop = "\nC:\\B.MEN: cannot open\n";
  ASSERT_GE(real.out.size(), stop.size());
  EXPECT_EQ(real.out.substr(real.out.size() - stop.size()), stop);
}

}  // namespace
}  // namespace hueshift::e2e
