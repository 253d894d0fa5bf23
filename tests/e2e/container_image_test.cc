// hueshift on the disks of virtual machines: FAT images made by mkfs.fat
// and mtools (bare and partitioned) turned into qcow2, VDI, VMDK, VHD and
// VHDX by qemu-img, converted through HUESHIFT_DRIVES, then checked by
// qemu-img: `check` clean where the format has one, and the disk inside
// equal, byte for byte, to the raw image converted in the same run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testkit/expected_text.h"
#include "testkit/fat_tools.h"
#include "testkit/fixture_menus.h"
#include "testkit/pid_file.h"
#include "testkit/programs.h"

namespace hueshift::e2e {
namespace {

using testkit::ImageDir;
using testkit::kBanner;
using testkit::ProgramResult;
using testkit::run_hueshift;
using testkit::run_program;
using testkit::run_tool;
using testkit::RunOptions;
using testkit::shell_quoted;
using testkit::small_menu;

bool have_qemu() { return run_tool("qemu-img --version") == 0; }

#define SKIP_WITHOUT_QEMU() \
  if (!have_qemu()) GTEST_SKIP() << "qemu-img is not installed"

struct Volume {
  const char* name;
  const char* make;       // shell command; IMG stands for the image's path
  const char* mtools;     // "disk.img" or "disk.img@@OFFSET"
  const char* partition;  // "" or "@N" after the image in a mapping
};

const Volume kVolumes[] = {
    {"FAT12", "mkfs.fat -C -F 12 IMG 1440", "disk.img", ""},
    {"FAT16", "mkfs.fat -C -F 16 IMG 20000", "disk.img", ""},
    {"FAT32", "mkfs.fat -C -F 32 IMG 40000", "disk.img", ""},
    {"FAT16 in partition 2",
     "truncate -s 32M IMG && printf 'start=2048, size=4096, type=1\\nstart=8192, type=6\\n' | "
     "sfdisk -q IMG && mkfs.fat -F 12 --offset 2048 IMG 2048 && "
     "mkfs.fat -F 16 --offset 8192 IMG 20000",
     "disk.img@@4194304", "@2"},
};

struct Container {
  const char* format;   // for qemu-img
  const char* options;  // for qemu-img convert
  const char* file;     // its name in the test's folder
  const char* mapped;   // the mapping's path: a name that shows no format names it
  bool checks;          // qemu-img check knows the format
};

const Container kContainers[] = {
    {"qcow2", "", "disk.qcow2", "disk.qcow2", true},
    {"vdi", "", "disk.vdi", "disk.vdi", true},
    {"vmdk", "", "disk.vmdk", "disk.vmdk", true},
    {"vpc", "-o subformat=dynamic,force_size=on", "disk.vhd", "disk.vhd", false},
    {"vhdx", "", "vm-disk.bin", "vm-disk.bin:vhdx", true},
};

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

void make_volume(const ImageDir& dir, const Volume& volume) {
  ASSERT_EQ(run_tool(replace_all(volume.make, "IMG", shell_quoted(dir.path("disk.img")))), 0)
      << volume.name;
  ASSERT_TRUE(dir.mtools("mmd", volume.mtools, "::MENUS"));
  ASSERT_TRUE(dir.put(volume.mtools, "::MENUS/A.MEN", small_menu()));
  ASSERT_TRUE(dir.put(volume.mtools, "::MENUS/B.HLP", small_menu()));
  ASSERT_TRUE(dir.put(volume.mtools, "::MENUS/Long menu name.men", small_menu()));
  ASSERT_TRUE(dir.put(volume.mtools, "::OTHER.MEN", small_menu()));
}

bool same_file(const ImageDir& dir, const std::string& a, const std::string& b) {
  return run_tool("cmp " + shell_quoted(dir.path(a)) + " " + shell_quoted(dir.path(b))) == 0;
}

std::string digest(const ImageDir& dir, const std::string& name) {
  std::string out;
  EXPECT_EQ(run_tool("sha256sum < " + shell_quoted(dir.path(name)), &out), 0);
  return out;
}

// The disk inside container `name`, as qemu-img reads it, in `raw`.
void extract(const ImageDir& dir, const std::string& name, const std::string& raw) {
  ASSERT_EQ(run_tool("qemu-img convert -O raw " + shell_quoted(dir.path(name)) + " " +
                     shell_quoted(dir.path(raw))),
            0)
      << name;
}

// Waits for the start of an even second: DOS keeps times in two-second
// steps, so a short run from there stamps every file with the same time.
void wait_for_even_second() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long left_ns = (now.tv_sec % 2 == 0 ? 2'000'000'000LL : 1'000'000'000LL) -
                            static_cast<long long>(now.tv_nsec);
  std::this_thread::sleep_for(std::chrono::nanoseconds(left_ns + 5'000'000));
}

// The FAT12 volume of make_volume, as disk.img and as disk.qcow2.
void make_qcow2(const ImageDir& dir) {
  make_volume(dir, kVolumes[0]);
  ASSERT_EQ(
      run_tool("qemu-img convert -O qcow2 " + dir.path("disk.img") + " " + dir.path("disk.qcow2")),
      0);
}

RunOptions with_drives(const std::string& mapping) {
  RunOptions options;
  options.environment = {"HUESHIFT_DRIVES=" + mapping};
  return options;
}

TEST(ContainerImage, ConvertsInsideEachFormatAsInTheRawImage) {
  SKIP_WITHOUT_QEMU();
  for (const Volume& volume : kVolumes) {
    SCOPED_TRACE(volume.name);
    ImageDir dir;
    make_volume(dir, volume);
    for (const Container& c : kContainers) {
      ASSERT_EQ(run_tool("qemu-img convert -O " + std::string(c.format) + " " + c.options + " " +
                         dir.path("disk.img") + " " + dir.path(c.file)),
                0)
          << c.format;
    }
    // An overlay over a qcow2 base.
    ASSERT_EQ(run_tool("qemu-img convert -O qcow2 " + dir.path("disk.img") + " " +
                       dir.path("base.qcow2") + " && qemu-img create -q -f qcow2 -F qcow2 -b " +
                       dir.path("base.qcow2") + " " + dir.path("over.qcow2")),
              0);
    const std::string base = digest(dir, "base.qcow2");

    // hueview and the dry run see in each container what they see in the
    // raw image.
    const std::vector<std::string> specs = {"C:\\MENUS\\*.*", "C:\\*.MEN"};
    std::vector<std::string> dry_args = {"--dry-run"};
    dry_args.insert(dry_args.end(), specs.begin(), specs.end());
    const ProgramResult view_raw =
        run_program(testkit::hueview_path(), dir.root(), {"C:\\MENUS\\A.MEN"},
                    with_drives("C=disk.img" + std::string(volume.partition)));
    const ProgramResult dry_raw =
        run_program(testkit::hueview_path(), dir.root(), dry_args,
                    with_drives("C=disk.img" + std::string(volume.partition)));
    ASSERT_EQ(view_raw.exit_status, 0) << view_raw.out << view_raw.err;
    ASSERT_EQ(dry_raw.exit_status, 0) << dry_raw.out << dry_raw.err;
    for (const Container& c : kContainers) {
      const std::string mapping = std::string("C=") + c.mapped + volume.partition;
      const ProgramResult view = run_program(testkit::hueview_path(), dir.root(),
                                             {"C:\\MENUS\\A.MEN"}, with_drives(mapping));
      EXPECT_EQ(view.out, view_raw.out) << c.format << view.err;
      const ProgramResult dry =
          run_program(testkit::hueview_path(), dir.root(), dry_args, with_drives(mapping));
      // The plan lists the container's file besides.
      std::string expected = dry_raw.out;
      const std::string status_line = "hueshift would end with status 0.\n";
      expected.insert(expected.size() - std::min(expected.size(), status_line.size()),
                      "Host files of the virtual machine disks:\n  C=" + std::string(c.mapped) +
                          volume.partition + ": " + dir.path(c.file) +
                          ", the container: read and written\n");
      EXPECT_EQ(dry.out, expected) << c.format << dry.err;
      EXPECT_EQ(dry.exit_status, 0) << c.format;
    }

    // One run over the raw image (drive C:), each container and the
    // overlay, so that every file gets the same stamp.
    ASSERT_TRUE(run_tool("cp " + dir.path("disk.img") + " " + dir.path("direct.img")) == 0);
    std::string mapping = std::string("C=direct.img") + volume.partition;
    std::vector<std::string> args;
    char letter = 'D';
    for (const Container& c : kContainers) {
      mapping += std::string(";") + letter + "=" + c.mapped + volume.partition;
      args.push_back(std::string(1, letter) + ":\\MENUS\\*.*");
      ++letter;
    }
    mapping += std::string(";") + letter + "=over.qcow2" + volume.partition;
    args.push_back(std::string(1, letter) + ":\\MENUS\\*.*");
    args.push_back("C:\\MENUS\\*.*");
    wait_for_even_second();
    const ProgramResult run = run_hueshift(dir.root(), args, with_drives(mapping));
    ASSERT_EQ(run.exit_status, 0) << run.out;
    EXPECT_EQ(run.out.find("cannot"), std::string::npos) << run.out;
    ASSERT_FALSE(same_file(dir, "direct.img", "disk.img"));

    for (const Container& c : kContainers) {
      std::string check;
      EXPECT_EQ(run_tool("qemu-img check " + dir.path(c.file), &check), c.checks ? 0 : 63)
          << c.format << check;
      extract(dir, c.file, "out.raw");
      EXPECT_TRUE(same_file(dir, "out.raw", "direct.img")) << c.format;
    }
    extract(dir, "over.qcow2", "out.raw");
    EXPECT_TRUE(same_file(dir, "out.raw", "direct.img"));
    EXPECT_EQ(digest(dir, "base.qcow2"), base);
  }
}

// A run that writes nothing (its one file is not there) leaves every
// container byte for byte as it was: those served read-write from the
// start (a qcow2 and an overlay) as well as those served read-only until a
// write.
TEST(ContainerImage, ARunThatWritesNothingLeavesEachContainerAsItWas) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  make_volume(dir, kVolumes[0]);
  std::vector<std::string> files;
  std::string mapping;
  std::vector<std::string> args;
  char letter = 'C';
  for (const Container& c : kContainers) {
    ASSERT_EQ(run_tool("qemu-img convert -O " + std::string(c.format) + " " + c.options + " " +
                       dir.path("disk.img") + " " + dir.path(c.file)),
              0)
        << c.format;
    files.emplace_back(c.file);
    mapping += std::string(mapping.empty() ? "" : ";") + letter + "=" + c.mapped;
    args.push_back(std::string(1, letter) + ":\\MENUS\\NONE.MEN");
    ++letter;
  }
  ASSERT_EQ(run_tool("qemu-img create -q -f qcow2 -F qcow2 -b " + dir.path("disk.qcow2") + " " +
                     dir.path("over.qcow2")),
            0);
  files.emplace_back("over.qcow2");
  mapping += std::string(";") + letter + "=over.qcow2";
  args.push_back(std::string(1, letter) + ":\\MENUS\\NONE.MEN");
  std::vector<std::string> before;
  for (const std::string& file : files) before.push_back(digest(dir, file));
  const ProgramResult run = run_hueshift(dir.root(), args, with_drives(mapping));
  EXPECT_EQ(run.out.find("cannot"), std::string::npos) << run.out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(digest(dir, files[i]), before[i]) << files[i];
  }
}

// What stops a run before it touches anything: the container in use by a
// virtual machine (here a qemu-nbd of this test's own), or no qemu-nbd on
// the machine. Raw images still work without it.
TEST(ContainerImage, AContainerInUseOrWithoutItsEngineStopsTheRunBeforeAnyFile) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  make_qcow2(dir);
  const std::string before = digest(dir, "disk.qcow2");
  ASSERT_EQ(run_tool("qemu-nbd --fork --persistent --pid-file=" + dir.path("vm.pid") + " -k " +
                     dir.path("vm.sock") + " -f qcow2 " + dir.path("disk.qcow2")),
            0);
  const ProgramResult in_use =
      run_hueshift(dir.root(), {"C:\\MENUS\\*.*"}, with_drives("C=disk.img;D=disk.qcow2"));
  const ProgramResult viewed = run_program(testkit::hueview_path(), dir.root(),
                                           {"D:\\MENUS\\A.MEN"}, with_drives("D=disk.qcow2"));
  // The virtual machine's server is stopped, and waited out until it has
  // closed the container (it is gone, or a zombie).
  const std::vector<pid_t> vm = testkit::pids_in(dir.path("vm.pid"));
  ASSERT_EQ(vm.size(), 1u);
  ASSERT_EQ(::kill(vm.front(), SIGTERM), 0);
  const std::string stat = "/proc/" + std::to_string(vm.front()) + "/stat";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (std::string state = "R"; !state.empty() && state != "Z";
       std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the server did not end";
    const std::vector<uint8_t> text = testkit::read_host_file(stat);
    const std::string line(text.begin(), text.end());
    const std::size_t name_end = line.rfind(") ");
    state = name_end == std::string::npos ? "" : line.substr(name_end + 2, 1);
  }
  EXPECT_EQ(in_use.exit_status, 2);
  EXPECT_EQ(in_use.out, kBanner +
                            "\nD=disk.qcow2: the image is in use: another program (a running "
                            "virtual machine?) holds a lock on it\n");
  EXPECT_EQ(viewed.err,
            "hueview: D=disk.qcow2: the image is in use: another program (a running virtual "
            "machine?) holds a lock on it\n");

  RunOptions no_engine = with_drives("C=disk.img;D=disk.qcow2");
  no_engine.environment.push_back("PATH=" + dir.path("empty"));
  const ProgramResult missing = run_hueshift(dir.root(), {"C:\\MENUS\\*.*"}, no_engine);
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_EQ(missing.out, kBanner +
                             "\nD=disk.qcow2: a qcow2 container needs qemu-nbd, which is not "
                             "installed (Debian package qemu-utils)\n");
  EXPECT_EQ(digest(dir, "disk.qcow2"), before);
  const std::string raw_before = digest(dir, "disk.img");
  RunOptions raw_only = with_drives("C=disk.img");
  raw_only.environment.push_back("PATH=" + dir.path("empty"));
  const ProgramResult raw = run_hueshift(dir.root(), {"C:\\MENUS\\*.*"}, raw_only);
  EXPECT_EQ(raw.exit_status, 0) << raw.out;
  EXPECT_NE(digest(dir, "disk.img"), raw_before);
}

// A full host disk under a sparse overlay: the first write that needs a
// new cluster fails, the run ends with status 2, the files after it are
// untouched and the base stays as it was.
TEST(ContainerImage, AFullHostDiskUnderASparseOverlayEndsTheRun) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  make_volume(dir, kVolumes[0]);
  ASSERT_EQ(run_tool("qemu-img convert -O qcow2 " + dir.path("disk.img") + " " +
                     dir.path("base.qcow2") + " && qemu-img create -q -f qcow2 -F qcow2 -b " +
                     dir.path("base.qcow2") + " " + dir.path("over.qcow2")),
            0);
  const std::string base = digest(dir, "base.qcow2");
  std::string size;
  ASSERT_EQ(run_tool("stat -c %s " + dir.path("over.qcow2"), &size), 0);
  RunOptions full = with_drives("C=over.qcow2");
  full.file_size_limit = std::stoll(size);
  const ProgramResult r = run_hueshift(dir.root(), {"C:\\MENUS\\*.*"}, full);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, kBanner +
                       "\nFile: C:\\MENUS\\A.MEN\nMenu  1: Page  1: error occured\n\n"
                       "C:\\MENUS\\A.MEN: write failed\n");
  EXPECT_EQ(digest(dir, "base.qcow2"), base);
  // What the overlay holds: everything as it was but, at most, the first file.
  extract(dir, "over.qcow2", "out.raw");
  ASSERT_TRUE(dir.mtools("mcopy", "out.raw", "-n ::MENUS/B.HLP " + dir.path("b.hlp")));
  EXPECT_EQ(testkit::read_host_file(dir.path("b.hlp")), small_menu());
  EXPECT_EQ(run_tool("qemu-img check -q " + dir.path("over.qcow2")), 0);
}

// The process id of the qemu-nbd that serves `path`, or 0 (from /proc:
// the command line of each process, its arguments separated by NUL bytes).
pid_t server_pid_for(const std::string& path) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    // Read with plain calls: a process that ends meanwhile is only passed over.
    const int fd = ::open((entry->path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string line;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::string program = line.substr(0, line.find('\0'));
    if (program.size() >= 8 && program.compare(program.size() - 8, 8, "qemu-nbd") == 0 &&
        line.find(path) != std::string::npos) {
      return static_cast<pid_t>(std::stol(entry->path().filename().string()));
    }
  }
  return 0;
}

// A tree of `count` one-page menus in MENUS of a FAT16 image, as disk.qcow2.
void make_menu_tree(const ImageDir& dir, int count) {
  ASSERT_EQ(run_tool("mkfs.fat -C -F 16 " + dir.path("disk.img") + " 40000"), 0);
  ASSERT_TRUE(dir.mtools("mmd", "disk.img", "::MENUS"));
  const std::vector<uint8_t> menu = testkit::small_menu();
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(testkit::write_host_file(dir.path(std::to_string(i) + ".men"), menu));
  }
  ASSERT_EQ(run_tool("cd " + shell_quoted(dir.root()) +
                     " && MTOOLS_SKIP_CHECK=1 mcopy -i disk.img *.men ::MENUS && qemu-img "
                     "convert -O qcow2 disk.img disk.qcow2"),
            0);
}

bool a_server_runs_for(const std::string& path) { return server_pid_for(path) != 0; }

// The server killed in the middle of a run: the run stops at the request
// that meets it, with its own line for the file at hand, and then the line
// that names the server and how it ended; status 2.
TEST(ContainerImage, AServerKilledMidRunIsNamed) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  make_menu_tree(dir, 1500);
  // The run's verbose output goes into a pipe of one page, read only once
  // the server is killed: the run cannot go on past its first full buffer
  // (some way into its files) before the kill, however slowly this
  // process gets there.
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  ASSERT_GT(::fcntl(output[0], F_SETPIPE_SZ, 4096), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::dup2(output[1], STDOUT_FILENO) < 0 || ::chdir(dir.root().c_str()) != 0) _exit(125);
    const std::string path = std::string("PATH=") + std::getenv("PATH");
    const char* argv[] = {testkit::hueshift_path(), "//", "C:\\MENUS\\*.*", nullptr};
    const char* envp[] = {path.c_str(), "HUESHIFT_DRIVES=C=disk.qcow2", nullptr};
    ::execve(argv[0], const_cast<char**>(argv), const_cast<char**>(envp));
    _exit(126);
  }
  ::close(output[1]);
  // Once the server is there, it is held by a process descriptor (so that
  // the signal cannot reach another process that takes its number after it
  // ends); once the run's first buffer of lines has come, the server is
  // killed.
  pid_t server = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (server == 0 && std::chrono::steady_clock::now() < deadline) {
    server = server_pid_for(dir.path("disk.qcow2"));
    if (server == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const int held = server != 0 ? static_cast<int>(::syscall(SYS_pidfd_open, server, 0)) : -1;
  EXPECT_GE(held, 0) << "no server within a minute";
  EXPECT_EQ(server_pid_for(dir.path("disk.qcow2")), server);  // still it, now held
  pollfd first_lines{output[0], POLLIN, 0};
  EXPECT_EQ(::poll(&first_lines, 1, 60'000), 1) << "no output within a minute";
  if (held >= 0) ::syscall(SYS_pidfd_send_signal, held, SIGKILL, nullptr, 0);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(output[0]);
  if (held >= 0) ::close(held);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_GE(held, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  const std::string tail = " nothing more of the qcow2 container was read or written\n";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
  const std::size_t line = out.rfind("\nC=disk.qcow2: qemu-nbd was killed by signal 9 at a ");
  EXPECT_NE(line, std::string::npos) << out;
  // The run's own line for the file at hand comes before it.
  EXPECT_NE(out.rfind(": ", line), std::string::npos);
  EXPECT_FALSE(a_server_runs_for(dir.path("disk.qcow2")));
}

// Ctrl-C at the terminal reaches every process of the foreground group,
// qemu-nbd's too unless it runs apart: the run stops between two files as
// on a raw image, with nothing failed, and the container is flushed and
// whole. (Enough files that their lines fill the output's 64 KiB buffer
// well before the run ends: the signal comes once the first of them are
// out, while the run still has many files to go.)
TEST(ContainerImage, ACtrlCStopsTheRunButNotTheServer) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  make_menu_tree(dir, 4000);
  RunOptions options = with_drives("C=disk.qcow2");
  options.reader = testkit::Reader::kSignalMidRun;
  options.signo = SIGINT;
  options.signal_group = true;
  const ProgramResult r = run_hueshift(dir.root(), {"C:\\MENUS\\*.*"}, options);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_EQ(r.out.find("failed"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.rfind("\nFile: "), r.out.rfind("\n\nFile: ") + 1) << r.out;
  EXPECT_EQ(run_tool("qemu-img check -q " + dir.path("disk.qcow2")), 0);
  EXPECT_FALSE(a_server_runs_for(dir.path("disk.qcow2")));
}

// The server fails to flush at the end of the run: the run ends with
// status 2 and the line that says so, after everything else it printed.
TEST(ContainerImage, AFailedFlushIsAFailedWrite) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  make_qcow2(dir);
  const ProgramResult raw = run_hueshift(dir.root(), {"C:\\MENUS\\*.*"}, with_drives("C=disk.img"));
  ASSERT_EQ(raw.exit_status, 0);
  testkit::faulty_qemu_nbd(dir, "[inject-error]\nevent = \"flush_to_disk\"\nerrno = \"5\"\n");
  RunOptions faulty = with_drives("C=disk.qcow2");
  faulty.environment.push_back("PATH=" + dir.root() + ":" + std::getenv("PATH"));
  const ProgramResult r = run_hueshift(dir.root(), {"C:\\MENUS\\*.*"}, faulty);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, raw.out + "\nC=disk.qcow2: qemu-nbd failed a flush: Input/output error\n");
}

// huerestore over a container: the originals it puts back are in it only
// once the server has flushed them, and a failed flush is said so.
TEST(ContainerImage, HuerestoreSaysWhenTheServerCannotFlushWhatItPutBack) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  make_qcow2(dir);
  extract(dir, "disk.qcow2", "before.raw");
  ASSERT_EQ(run_tool("mkdir " + dir.path("BAK")), 0);
  RunOptions job = with_drives("C=disk.qcow2");
  job.environment.push_back("HUESHIFT_BACKUP=BAK");
  ASSERT_EQ(run_hueshift(dir.root(), {"C:\\MENUS\\*.*"}, job).exit_status, 0);
  extract(dir, "disk.qcow2", "converted.raw");
  ASSERT_FALSE(same_file(dir, "converted.raw", "before.raw"));

  testkit::faulty_qemu_nbd(dir, "[inject-error]\nevent = \"flush_to_disk\"\nerrno = \"5\"\n");
  RunOptions faulty = with_drives("C=disk.qcow2");
  faulty.environment.push_back("PATH=" + dir.root() + ":" + std::getenv("PATH"));
  const ProgramResult failed = testkit::run_huerestore(dir.root(), {"BAK"}, faulty);
  EXPECT_EQ(failed.exit_status, 2);
  const std::string line =
      "huerestore: C=disk.qcow2: qemu-nbd failed a flush: Input/output error\n";
  EXPECT_EQ(failed.out.substr(failed.out.size() - std::min(failed.out.size(), line.size())), line)
      << failed.out;
}

// huerestore in a container restores only where the job took each file:
// a copy of the container mapped instead is refused and left as it was;
// the one the job ran on gets every original back.
TEST(ContainerImage, HuerestoreRestoresOnlyInTheContainerTheJobTook) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  make_volume(dir, kVolumes[3]);
  ASSERT_EQ(
      run_tool("qemu-img convert -O qcow2 " + dir.path("disk.img") + " " + dir.path("disk.qcow2")),
      0);
  extract(dir, "disk.qcow2", "before.raw");
  ASSERT_EQ(run_tool("mkdir " + dir.path("BAK")), 0);
  RunOptions job = with_drives("C=.;E=disk.qcow2@2");
  job.environment.push_back("HUESHIFT_BACKUP=BAK");
  ASSERT_EQ(run_hueshift(dir.root(), {"E:\\MENUS\\*.MEN"}, job).exit_status, 0);
  ASSERT_EQ(run_tool("cp " + dir.path("disk.qcow2") + " " + dir.path("other.qcow2")), 0);
  const std::string other = digest(dir, "other.qcow2");

  ProgramResult r =
      testkit::run_huerestore(dir.root(), {"BAK"}, with_drives("C=.;E=other.qcow2@2"));
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out.rfind("Refused: E:\\MENUS\\A.MEN: not the file this job converted (the job took "
                        "it from image " +
                            dir.path("disk.qcow2") + " partition 2; ",
                        0),
            0u)
      << r.out;
  EXPECT_EQ(digest(dir, "other.qcow2"), other);

  r = testkit::run_huerestore(dir.root(), {"BAK"}, with_drives("C=.;E=disk.qcow2@2"));
  EXPECT_EQ(r.exit_status, 0) << r.out;
  extract(dir, "disk.qcow2", "after.raw");
  EXPECT_TRUE(same_file(dir, "after.raw", "before.raw"));
}

// What a folder holds, one name a line ("" when empty).
std::string folder_listing(const std::string& folder) {
  std::string out;
  run_tool("ls -A " + shell_quoted(folder), &out);
  return out;
}

// hueshift killed with SIGKILL at moments spread over its run (before the
// server starts, while it starts, mid-run, at the flush): no qemu-nbd is
// left serving the container, nothing is left in the temporary folder, and
// the next run finds the container free.
TEST(ContainerImage, AKilledRunLeavesNoServerAndNoSocketFolder) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  make_menu_tree(dir, 200);
  ASSERT_EQ(run_tool("mkdir " + shell_quoted(dir.path("tmp"))), 0);
  for (const int delay_ms : {0, 2, 4, 6, 8, 11, 15, 25, 40, 70}) {
    SCOPED_TRACE(delay_ms);
    const std::string command =
        "cd " + shell_quoted(dir.root()) + " && { TMPDIR=" + shell_quoted(dir.path("tmp")) +
        " HUESHIFT_DRIVES=C=disk.qcow2 " + shell_quoted(testkit::hueshift_path()) +
        " 'C:\\MENUS\\*.*' >/dev/null & pid=$!; sleep " + std::to_string(delay_ms / 1000.0) +
        "; kill -9 $pid; wait $pid; } 2>/dev/null; true";
    ASSERT_EQ(run_tool(command), 0);
    // The kernel kills the server with its parent; it is reaped at once
    // (a loaded machine may take a while to get there: 30 s at the most).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (a_server_runs_for(dir.path("disk.qcow2")) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(a_server_runs_for(dir.path("disk.qcow2")));
    EXPECT_EQ(folder_listing(dir.path("tmp")), "");
  }
  const ProgramResult after =
      run_hueshift(dir.root(), {"C:\\MENUS\\0.MEN"}, with_drives("C=disk.qcow2"));
  EXPECT_EQ(after.exit_status, 0) << after.out;
}

// A stop signal while the server does not answer its start ends the run
// soon after, with the line that says so, as a stop signal ends any run
// (the process dies of it); nothing is left running. The signal comes once
// the stand-in server has started (it writes its pid first), however long
// the run takes to get there.
TEST(ContainerImage, AStopSignalEndsARunWhoseServerDoesNotAnswer) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  make_qcow2(dir);
  const std::string pid_file = dir.path("server.pid");
  const std::string stand_in =
      "#!/bin/sh\necho $$ >> " + shell_quoted(pid_file) + "\nexec sleep 47\n";
  ASSERT_TRUE(testkit::write_host_file(dir.path("qemu-nbd"),
                                       std::vector<uint8_t>(stand_in.begin(), stand_in.end())));
  ASSERT_EQ(run_tool("chmod 755 " + dir.path("qemu-nbd")), 0);
  const std::string path = "PATH=" + dir.root() + ":" + std::getenv("PATH");
  for (const int signo : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signo);
    ::unlink(pid_file.c_str());
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // As a shell's foreground job: the stop signals at their defaults.
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
      const int out = ::open(dir.path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::chdir(dir.root().c_str()) != 0) _exit(125);
      const char* argv[] = {testkit::hueshift_path(), "C:\\MENUS\\*.*", nullptr};
      const char* envp[] = {path.c_str(), "HUESHIFT_DRIVES=C=disk.qcow2", nullptr};
      ::execve(argv[0], const_cast<char**>(argv), const_cast<char**>(envp));
      _exit(126);
    }
    const pid_t server = testkit::wait_for_pid_file(pid_file, pid);
    EXPECT_NE(server, 0) << "the run ended, or started no server within a minute";
    const auto signalled = std::chrono::steady_clock::now();
    ::kill(pid, signo);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const auto spent = std::chrono::steady_clock::now() - signalled;
    ASSERT_NE(server, 0);
    EXPECT_LT(spent, std::chrono::seconds(8));
    // It ends as a stopped run ends: of the signal, once its line is out.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signo);
    const std::vector<uint8_t> said = testkit::read_host_file(dir.path("out.txt"));
    EXPECT_EQ(std::string(said.begin(), said.end()),
              kBanner +
                  "\nC=disk.qcow2: qemu-nbd cannot open the qcow2 container: qemu-nbd did "
                  "not answer within 2 s of the stop signal\n");
    // The server was killed and reaped with everything of its session.
    EXPECT_TRUE(testkit::gone_with_its_group(server));
    EXPECT_EQ(testkit::pids_in(pid_file), std::vector<pid_t>{server});
  }
}

// A VMDK text descriptor whose length is no multiple of 512 bytes (on which
// qemu-nbd with io_uring never answered) beside its flat extent: the run
// writes the extent only when it is named, and then converts as on the raw
// image, in its own time.
TEST(ContainerImage, ATextVmdkDescriptorIsConvertedWhenItsExtentIsNamed) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  make_volume(dir, kVolumes[0]);
  ASSERT_EQ(run_tool("cd " + shell_quoted(dir.root()) +
                     " && cp disk.img direct.img && qemu-img convert -O vmdk -o "
                     "subformat=monolithicFlat disk.img flat.vmdk && tr -d '\\000' < flat.vmdk > "
                     "text.vmdk && rm flat.vmdk"),
            0);
  const ProgramResult refused =
      run_hueshift(dir.root(), {"D:\\MENUS\\*.*"}, with_drives("D=text.vmdk"));
  EXPECT_EQ(refused.out, kBanner + "\nD=text.vmdk: the vmdk container writes into " +
                             dir.path("flat-flat.vmdk") +
                             " as well: name that file in HUESHIFT_DATA_FILES to let the run "
                             "write it\n");
  RunOptions named = with_drives("C=direct.img;D=text.vmdk");
  named.environment.push_back("HUESHIFT_DATA_FILES=flat-flat.vmdk");
  wait_for_even_second();
  const ProgramResult run = run_hueshift(dir.root(), {"C:\\MENUS\\*.*", "D:\\MENUS\\*.*"}, named);
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_TRUE(same_file(dir, "flat-flat.vmdk", "direct.img"));
}

// What the dry run refuses, the run refuses, with the same line: a qcow2
// marked corrupt (QEMU would serve it read-only, and the run would fail at
// its first write), a chain that loops, a data file not named; named, the
// data file is listed with the files the run reads and writes.
TEST(ContainerImage, TheDryRunRefusesWhatTheRunRefusesAndListsTheHostFiles) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  make_volume(dir, kVolumes[0]);
  const std::string& root = dir.root();
  ASSERT_EQ(run_tool("cd " + shell_quoted(root) +
                     " && qemu-img convert -O qcow2 disk.img corrupt.qcow2 && printf '\\002' | "
                     "dd of=corrupt.qcow2 bs=1 seek=79 conv=notrunc 2>/dev/null && qemu-img "
                     "convert -O qcow2 disk.img self.qcow2 && qemu-img rebase -u -f qcow2 -F "
                     "qcow2 -b self.qcow2 self.qcow2 && qemu-img convert -O qcow2 -o "
                     "data_file=" +
                     shell_quoted(dir.path("ext.data")) +
                     " disk.img ext.qcow2 && qemu-img create -q -f qcow2 -F qcow2 -b ext.qcow2 "
                     "over.qcow2"),
            0);
  struct Case {
    const char* mapping;
    const char* data_files;  // HUESHIFT_DATA_FILES, or nullptr
    std::string line;        // the refusal, ROOT for the folder
  };
  const Case cases[] = {
      {"C=corrupt.qcow2", nullptr,
       "C=corrupt.qcow2: the qcow2 container is marked corrupt, and QEMU serves it read-only "
       "(qemu-img check -r all repairs it)"},
      {"C=self.qcow2", nullptr,
       "C=self.qcow2: its backing chain loops: " + dir.path("self.qcow2") +
           " is its own backing file"},
      {"C=ext.qcow2", nullptr,
       "C=ext.qcow2: the qcow2 container writes into " + dir.path("ext.data") +
           " as well: name that file in HUESHIFT_DATA_FILES to let the run write it"},
      {"C=ext.qcow2", "other.data",
       "C=ext.qcow2: the qcow2 container writes into " + dir.path("ext.data") +
           " as well: name that file in HUESHIFT_DATA_FILES to let "
           "the run write it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mapping);
    RunOptions options = with_drives(c.mapping);
    if (c.data_files != nullptr) {
      options.environment.push_back(std::string("HUESHIFT_DATA_FILES=") + c.data_files);
    }
    const ProgramResult run = run_hueshift(root, {"C:\\MENUS\\*.*"}, options);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, kBanner + "\n" + c.line + "\n");
    const ProgramResult dry =
        run_program(testkit::hueview_path(), root, {"--dry-run", "C:\\MENUS\\*.*"}, options);
    EXPECT_EQ(dry.exit_status, 1);
    EXPECT_EQ(dry.out, kBanner + "\n" + c.line +
                           "\n\nDry run (nothing was written). hueshift would touch no file.\n"
                           "hueshift would end with status 2.\n");
  }
  // Named (by another name of the same file, a hard link), the data file
  // is written; the overlay over it reads it and writes neither.
  ASSERT_EQ(run_tool("cd " + shell_quoted(root) + " && ln ext.data named.data"), 0);
  RunOptions named = with_drives("C=ext.qcow2;D=over.qcow2");
  named.environment.push_back("HUESHIFT_DATA_FILES=missing.data;named.data");
  const ProgramResult dry =
      run_program(testkit::hueview_path(), root, {"--dry-run", "C:\\MENUS\\A.MEN"}, named);
  EXPECT_EQ(dry.exit_status, 0) << dry.out;
  const std::string listing =
      "Host files of the virtual machine disks:\n"
      "  C=ext.qcow2: " +
      dir.path("ext.qcow2") +
      ", the container: read and written\n"
      "  C=ext.qcow2: " +
      dir.path("ext.data") +
      ", its data file: read and written\n"
      "  D=over.qcow2: " +
      dir.path("over.qcow2") +
      ", the container: read and written\n"
      "  D=over.qcow2: " +
      dir.path("ext.qcow2") +
      ", a backing file: read\n"
      "  D=over.qcow2: " +
      dir.path("ext.data") +
      ", its data file: read\n"
      "hueshift would end with status 0.\n";
  EXPECT_EQ(dry.out.substr(dry.out.size() - std::min(dry.out.size(), listing.size())), listing)
      << dry.out;
}

}  // namespace
}  // namespace hueshift::e2e
