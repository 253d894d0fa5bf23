// Faults through a fault wrapper, over the in-memory backend, over the host
// backend on a scratch tree and (on POSIX hosts) over the FAT backend on a
// disk image, each laid out in the same entry order: every
// call of the colour table load and of the conversion fails in turn, every
// read and write stops at every header, field table and page it covers (at
// its start, one byte in and one byte before its end), and a stop signal
// arrives before every call of the run; on the host, every write of a run
// of pages also stops at the host's own file-size limit (EFBIG). Each case
// checks the output, the
// exit status, the calls made after the fault, and that every file is
// either as it was or converted up to the piece that failed.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "colour/attribute_map.h"
#include "dos/dos_clock.h"
#include "dos/fat/fat_dos.h"
#include "dos/fat/fat_volume.h"
#include "dos/output.h"
#include "dos/testing/fault_dos.h"
#include "dos/testing/memory_dos.h"
#include "dos/testing/memory_image.h"
#include "driver/run.h"
#include "testkit/expected_text.h"
#include "testkit/fixture_menus.h"
#include "testkit/menu_writer.h"
#include "testkit/scratch_dir.h"
#include "work/page_buffer.h"
#include "work/run_buffer.h"
#ifdef _WIN32
#include <windows.h>

#include "dos/win/win_dos.h"
#include "dos/wrap/dos_wrapper.h"
#ifndef SIGHUP
#define SIGHUP 1  // the C library of Windows has none; only its number is used
#endif
#else
#include <signal.h>
#include <sys/resource.h>

#include "dos/posix/nbd_image.h"
#include "dos/posix/posix_dos.h"
#include "testkit/fat_tools.h"
#endif

namespace hueshift::driver {
namespace {

using dos::FaultDos;
using dos::MemoryDos;
using Op = FaultDos::Op;
using Bytes = std::vector<uint8_t>;

constexpr const char* kTablePath = "C:\\COLORS.TAB";
constexpr const char* kTableName = "colors.tab";
const std::string kTableText = "1F=70 ; reverse\n70=1F\n07=4E\n";

// --- The files of the run ------------------------------------------------------

struct MenuFile {
  const char* path;
  testkit::MenuSpec spec;
};

// A record of attributes that the table mostly changes.
testkit::RecordSpec record(uint16_t upper, uint16_t left, uint16_t lower, uint16_t right, int pages,
                           int fields) {
  static const std::vector<uint8_t> kAttributes = {0x1F, 0x70, 0x07, 0x4E, 0x17, 0x71};
  return testkit::make_record(upper, left, lower, right, pages, fields,
                              static_cast<uint16_t>(0x0100 + pages), kAttributes, 4);
}

// A.MEN: small pages, records with and without fields, and one without
// pages. B.HLP: a page larger than the work buffer, then a one-cell page.
// C.MEN: empty. These are read whole. D.MEN, larger than the run buffer
// (held at its least for these runs): seventeen 80x25 pages, in a run of
// sixteen and a run of one.
std::vector<MenuFile> menu_files() {
  std::vector<MenuFile> files(4);
  files[0].path = "C:\\WORK\\A.MEN";
  files[0].spec.records = {record(3, 4, 3, 5, 2, 2), record(0, 0, 1, 2, 3, 0),
                           record(0, 0, 0, 0, 0, 1)};
  files[1].path = "C:\\WORK\\B.HLP";
  files[1].spec.records = {record(0, 0, 69, 89, 1, 1), record(5, 5, 5, 5, 1, 0)};
  files[2].path = "C:\\WORK\\C.MEN";
  files[3].path = "C:\\WORK\\D.MEN";
  files[3].spec.records = {record(0, 0, 24, 79, 17, 2)};
  return files;
}

Bytes build(const testkit::MenuSpec& spec) {
  Bytes bytes;
  const testkit::WriterResult result = testkit::build_menu_file(spec, bytes);
  EXPECT_TRUE(result.ok) << result.message;
  return bytes;
}

colour::AttributeMap table_map() {
  colour::AttributeMap map;
  colour::reset_attribute_map(map);
  map[0x1F] = 0x70;
  map[0x70] = 0x1F;
  map[0x07] = 0x4E;
  return map;
}

// --- The pieces of the files, and the calls that the run makes ----------------------

// One piece of a menu file: a header, a field table or a page, where it lies
// and what it belongs to.
enum class PieceKind { kHeader, kFieldTable, kPage };
struct Piece {
  PieceKind kind;
  int menu = 0;  // 1-based
  int page = 0;  // 1-based, for a page
  uint32_t start = 0;
  uint32_t size = 0;
  uint32_t end() const { return start + size; }
};

std::vector<Piece> pieces_of(const testkit::MenuSpec& spec) {
  std::vector<Piece> pieces;
  uint32_t at = 0;
  int menu = 0;
  for (const testkit::RecordSpec& r : spec.records) {
    ++menu;
    const menufile::MenuHeader h = testkit::header_for(r);
    pieces.push_back({PieceKind::kHeader, menu, 0, at, 16});
    at += 16;
    if (h.field_count != 0) {
      pieces.push_back({PieceKind::kFieldTable, menu, 0, at, 3u * h.field_count});
      at += 3u * h.field_count;
    }
    for (int p = 1; p <= h.page_count; ++p) {
      pieces.push_back({PieceKind::kPage, menu, p, at, h.page_size});
      at += h.page_size;
    }
  }
  return pieces;
}

enum class Role {
  kTableOpen,
  kTableSeekEnd,
  kTableSeekStart,
  kTableRead,
  kTableClose,
  kFileOpen,
  kFileSeekEnd,
  kFileSeekStart,
  kFileRead,  // a file that fits in the run buffer, read whole
  kHeaderRead,
  kFieldRead,
  kRunRead,   // as many whole pages of a record as the run buffer holds
  kRunSeek,   // back to the run's first page
  kRunWrite,  // a run of pages, or a whole file's span from its first page to its last
  kFileClose,
};

// One file operation of the run, in order, with what it works on.
struct Step {
  Op op;
  Role role;
  int file = -1;        // index into menu_files(); -1 for the colour table
  int menu = 0;         // runs: the record, 1-based
  int page = 0;         // runs: the first page, 1-based
  uint32_t offset = 0;  // where a read, write or seek begins in the file
  uint32_t count = 0;   // read and write: bytes asked for
};

// The file operations of a run with the colour table and the menu files:
// the table's open, two seeks, one read and close; each file's open and two
// seeks; a file that fits in the run buffer is read whole with one call,
// otherwise each record's header and field table are read and then its
// pages in runs of as many as the buffer holds; each run of pages of a
// record is written back with one seek and one write, and so is a file read
// whole, from its first page to the end of its last (the headers and field
// tables between them with it); close.
std::vector<Step> expected_steps(const std::vector<MenuFile>& files,
                                 const std::vector<Bytes>& bytes) {
  std::vector<Step> steps = {
      {Op::kOpen, Role::kTableOpen},
      {Op::kSeek, Role::kTableSeekEnd},
      {Op::kSeek, Role::kTableSeekStart},
      {Op::kRead, Role::kTableRead, -1, 0, 0, 0, static_cast<uint16_t>(kTableText.size())},
      {Op::kClose, Role::kTableClose},
  };
  for (int f = 0; f < static_cast<int>(files.size()); ++f) {
    const std::size_t size = bytes[static_cast<std::size_t>(f)].size();
    steps.push_back({Op::kOpen, Role::kFileOpen, f});
    steps.push_back({Op::kSeek, Role::kFileSeekEnd, f});
    steps.push_back({Op::kSeek, Role::kFileSeekStart, f});
    const bool whole = size != 0 && size <= work::kRunBufferMinimum;
    if (whole)
      steps.push_back({Op::kRead, Role::kFileRead, f, 0, 0, 0, static_cast<uint32_t>(size)});
    uint32_t position = 0;
    int menu = 0;
    Step span{Op::kWrite, Role::kRunWrite, f};  // a file read whole: its pages' span
    for (const testkit::RecordSpec& r : files[static_cast<std::size_t>(f)].spec.records) {
      ++menu;
      const menufile::MenuHeader h = testkit::header_for(r);
      if (!whole) steps.push_back({Op::kRead, Role::kHeaderRead, f, menu, 0, position, 16});
      position += 16;
      if (h.field_count != 0) {
        const auto table = static_cast<uint16_t>(3 * h.field_count);
        if (!whole) steps.push_back({Op::kRead, Role::kFieldRead, f, menu, 0, position, table});
        position += table;
      }
      if (whole) {
        if (h.page_count != 0 && span.menu == 0) {
          span.menu = menu;
          span.page = 1;
          span.offset = position;
        }
        position += static_cast<uint32_t>(h.page_count) * h.page_size;
        if (h.page_count != 0) span.count = position - span.offset;
        continue;
      }
      const auto per_run = static_cast<unsigned>(work::kRunBufferMinimum / h.page_size);
      for (unsigned p = 0; p < h.page_count;) {
        const unsigned n = std::min<unsigned>(h.page_count - p, per_run);
        const auto length = static_cast<uint32_t>(n * h.page_size);
        const int first = static_cast<int>(p) + 1;
        steps.push_back({Op::kRead, Role::kRunRead, f, menu, first, position, length});
        steps.push_back({Op::kSeek, Role::kRunSeek, f, menu, first, position, 0});
        steps.push_back({Op::kWrite, Role::kRunWrite, f, menu, first, position, length});
        position += length;
        p += n;
      }
    }
    if (span.menu != 0) {
      steps.push_back({Op::kSeek, Role::kRunSeek, f, span.menu, 1, span.offset, 0});
      steps.push_back(span);
    }
    steps.push_back({Op::kClose, Role::kFileClose, f});
  }
  return steps;
}

bool is_file_op(Op op) {
  return op == Op::kOpen || op == Op::kClose || op == Op::kRead || op == Op::kWrite ||
         op == Op::kSeek;
}

// `original` with the attributes of every page that lies before `before`
// translated, and of the first `partial` bytes of the page at `before`.
Bytes converted(const std::vector<Piece>& pieces, uint32_t before, uint32_t partial,
                const Bytes& original, const colour::AttributeMap& map) {
  Bytes bytes = original;
  for (const Piece& piece : pieces) {
    if (piece.kind != PieceKind::kPage || piece.start > before) continue;
    const uint32_t length = piece.start < before ? piece.size : partial;
    for (uint32_t k = 1; k < length; k += 2) bytes[piece.start + k] = map[bytes[piece.start + k]];
  }
  return bytes;
}

std::string page_line(int menu, int page, const char* status) {
  char line[64];
  std::snprintf(line, sizeof line, "Menu%3d: Page%3d: %s\n", menu, page, status);
  return line;
}

// --- The tree of the run on either backend -----------------------------------------

// The colour table and the menu files, laid out once in this order, put
// back as they were before each run and read back after it.
class Tree {
 public:
  using Files = std::vector<std::pair<std::string, Bytes>>;  // DOS path, bytes

  explicit Tree(Files files) : files_(std::move(files)) {}
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  virtual ~Tree() = default;

  // Puts every file back as it was and returns a fresh backend over them.
  virtual dos::Dos& fresh() = 0;
  // The bytes of the file at `path` ("C:\WORK\A.MEN").
  virtual Bytes file(const std::string& path) const = 0;

 protected:
  Files files_;
};

class MemoryTree final : public Tree {
 public:
  using Tree::Tree;
  dos::Dos& fresh() override {
    dos_ = std::make_unique<MemoryDos>();
    for (const auto& [path, bytes] : files_) dos_->add_file(path.c_str(), bytes);
    return *dos_;
  }
  Bytes file(const std::string& path) const override { return *dos_->file(path.c_str()); }

 private:
  std::unique_ptr<MemoryDos> dos_;
};

#ifndef _WIN32
// The same tree as host files under a scratch directory, which is C:\. The
// host's directory order is creation order, so the entries are made one
// clock tick apart; putting a file back rewrites it in place, which keeps
// its place in that order.
class HostTree final : public Tree {
 public:
  explicit HostTree(Files files) : Tree(std::move(files)) {
    for (const auto& [path, bytes] : files_) {
      const std::string name = relative(path);
      const std::size_t slash = name.rfind('/');
      if (slash != std::string::npos &&
          !std::filesystem::is_directory(dir_.path(name.substr(0, slash)))) {
        EXPECT_TRUE(dir_.make_dir(name.substr(0, slash)));
        next_tick();
      }
      EXPECT_TRUE(dir_.write(name, bytes)) << name;
      next_tick();
    }
  }
  dos::Dos& fresh() override {
    for (const auto& [path, bytes] : files_) EXPECT_TRUE(dir_.write(relative(path), bytes)) << path;
    dos_ = std::make_unique<dos::HostDos>(dir_.root());
    return *dos_;
  }
  Bytes file(const std::string& path) const override { return dir_.read(relative(path)); }

 private:
  // "C:\WORK\A.MEN" as "WORK/A.MEN".
  static std::string relative(const std::string& path) {
    std::string name = path.substr(3);
    for (char& c : name) c = c == '\\' ? '/' : c;
    return name;
  }
  static void next_tick() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

  testkit::ScratchDir dir_;
  std::unique_ptr<dos::HostDos> dos_;
};

#else
// The same tree as Windows files under a scratch folder in the temporary
// folder, which a wrapper shows as C:\ to the Windows backend (the run
// names C:\..., and on Windows C: is the system drive). The file system
// lists the entries by name, which is the order they are made in.
class HostTree final : public Tree {
 public:
  explicit HostTree(Files files) : Tree(std::move(files)) {
    root_ = dir_.wide_root();
    EXPECT_FALSE(root_.empty());
    for (const auto& [path, bytes] : files_) {
      const std::wstring name = host(path);
      const std::size_t slash = name.rfind(L'\\');
      CreateDirectoryW(name.substr(0, slash).c_str(), nullptr);
      EXPECT_TRUE(write(name, bytes)) << path;
    }
    // The DOS path of the scratch folder, as the backend names it.
    std::array<wchar_t, MAX_PATH + 1> previous{};
    GetCurrentDirectoryW(static_cast<DWORD>(previous.size()), previous.data());
    SetCurrentDirectoryW(root_.c_str());
    std::array<char, 80> cwd{};
    dos::WinDos probe;
    EXPECT_EQ(probe.sys_current_directory(cwd.data(), 0), 0);
    prefix_ = cwd.data();
    SetCurrentDirectoryW(previous.data());
  }
  dos::Dos& fresh() override {
    for (const auto& [path, bytes] : files_) EXPECT_TRUE(write(host(path), bytes)) << path;
    rooted_.reset();
    dos_ = std::make_unique<dos::WinDos>();
    rooted_ = std::make_unique<Rooted>(*dos_, prefix_);
    return *rooted_;
  }
  Bytes file(const std::string& path) const override {
    Bytes bytes;
    HANDLE h = CreateFileW(host(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return bytes;
    std::array<uint8_t, 4096> buffer{};
    DWORD n = 0;
    while (ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) && n > 0) {
      bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
    }
    CloseHandle(h);
    return bytes;
  }

 private:
  // Drive C: and its root as the scratch folder: "C:\WORK\A.MEN", "\WORK"
  // and "COLORS.TAB" name what is below it.
  class Rooted final : public dos::DosWrapper {
   public:
    Rooted(dos::Dos& inner, const std::string& prefix) : DosWrapper(inner), prefix_(prefix) {}
    int32_t sys_get_attributes(const char* path) override {
      return inner().sys_get_attributes(map(path).c_str());
    }
    int16_t sys_open(const char* path, uint16_t mode) override {
      return inner().sys_open(map(path).c_str(), mode);
    }
    uint16_t sys_current_directory(char* buffer, uint16_t drive) override {
      if (drive != 0 && drive != 3) return inner().sys_current_directory(buffer, drive);
      std::snprintf(buffer, 4, "C:\\");
      return 0;
    }
    uint16_t sys_find_first(const char* pattern, uint16_t mask) override {
      return inner().sys_find_first(map(pattern).c_str(), mask);
    }

   private:
    std::string map(const char* path) const {
      std::string_view rest(path);
      if (rest.size() >= 2 && rest[1] == ':') {
        if (rest[0] != 'C' && rest[0] != 'c') return path;
        rest.remove_prefix(2);
      }
      if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.remove_prefix(1);
      return prefix_ + "\\" + std::string(rest);
    }
    std::string prefix_;
  };

  // "C:\WORK\A.MEN" as the host path below the scratch folder.
  std::wstring host(const std::string& path) const {
    return root_ + L"\\" + std::wstring(path.begin() + 3, path.end());
  }
  static bool write(const std::wstring& name, const Bytes& bytes) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    const bool ok = bytes.empty() ||
                    (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
                     n == bytes.size());
    const bool cut = SetEndOfFile(h) != 0;
    CloseHandle(h);
    return ok && cut;
  }
  testkit::ScratchDir dir_{"hsft"};  // declared first: removed after the backend closed its files
  std::wstring root_;
  std::string prefix_;
  std::unique_ptr<dos::WinDos> dos_;
  std::unique_ptr<Rooted> rooted_;
};
#endif

#ifndef _WIN32
// The same tree in a FAT12 volume that mkfs.fat made and mtools filled in
// this order; every run gets a fresh copy of the image, in memory or as a
// qcow2 container served by qemu-nbd. A container's files are read back
// after it is finished, through a server of its own: what the run left in
// the container file.
class FatTree final : public Tree {
 public:
  FatTree(Files files, bool container) : Tree(std::move(files)), clock_(dos::DosDateTime{}) {
    EXPECT_EQ(
        testkit::run_tool("mkfs.fat -C " + testkit::shell_quoted(dir_.path("v.img")) + " 1440"), 0);
    for (const auto& [path, bytes] : files_) {
      std::string name = "::" + path.substr(3);
      for (char& c : name) c = c == '\\' ? '/' : c;
      const std::size_t slash = name.rfind('/');
      if (slash != std::string::npos && slash > 2 &&
          !dir_.mtools("mdir", "v.img", testkit::shell_quoted(name.substr(0, slash)))) {
        EXPECT_TRUE(dir_.mtools("mmd", "v.img", testkit::shell_quoted(name.substr(0, slash))));
      }
      EXPECT_TRUE(dir_.put("v.img", name, bytes)) << name;
    }
    image_bytes_ = testkit::read_host_file(dir_.path("v.img"));
    if (container) {
      container_ = dir_.path("base.qcow2");
      EXPECT_EQ(
          testkit::run_tool("qemu-img convert -O qcow2 " + dir_.path("v.img") + " " + container_),
          0);
    }
  }
  dos::Dos& fresh() override {
    dos_.reset();
    reader_.reset();
    image_.reset();
    ended_ = false;
    if (container_.empty()) {
      image_ = std::make_unique<dos::MemoryImage>(image_bytes_);
    } else {
      EXPECT_EQ(testkit::run_tool("cp " + container_ + " " + dir_.path("run.qcow2")), 0);
      image_ = open_container(dos::NbdAccess::kReadWrite);
    }
    EXPECT_EQ(dos::locate_fat_volume(*image_, 0, layout_), dos::VolumeError::kNone);
    dos_ = std::make_unique<dos::FatDos>(*image_, layout_, clock_, 'C');
    return *dos_;
  }
  Bytes file(const std::string& path) const override {
    dos::DiskImage* image = image_.get();
    if (!container_.empty()) {
      if (reader_ == nullptr) {
        std::string error;
        EXPECT_EQ(static_cast<dos::NbdImage&>(*image_).finish(error), !ended_) << error;
        reader_ = open_container(dos::NbdAccess::kReadOnly);
      }
      image = reader_.get();
    }
    dos::FatDos reader(*image, layout_, clock_, 'C');
    Bytes bytes;
    const int16_t h = reader.sys_open(path.c_str(), dos::kOpenRead);
    EXPECT_GE(h, 0) << path;
    uint8_t buffer[4096];
    for (int32_t n; h >= 0 && (n = reader.sys_read(h, buffer, sizeof buffer)) > 0;) {
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    reader.sys_close(h);
    return bytes;
  }

  // Ends the container's server at once, as a crash would; `recovered`
  // when the image can start it anew.
  void end_server(bool recovered) {
    ended_ = !recovered;
    EXPECT_TRUE(static_cast<dos::NbdImage&>(*image_).signal_server(SIGKILL));
  }

 private:
  std::unique_ptr<dos::DiskImage> open_container(dos::NbdAccess access) const {
    std::unique_ptr<dos::NbdImage> image;
    std::string error;
    EXPECT_EQ(dos::NbdImage::open(dir_.path("run.qcow2"), "qcow2", access, {}, image, error),
              dos::NbdImage::OpenResult::kOpened)
        << error;
    if (image == nullptr) return std::make_unique<dos::MemoryImage>(std::vector<uint8_t>{});
    return image;
  }

  testkit::ImageDir dir_;
  bool ended_ = false;     // the container's server was ended under the run
  std::string container_;  // the qcow2 made from the image, empty for a memory image
  Bytes image_bytes_;
  mutable dos::FixedClock clock_;
  dos::FatLayout layout_;
  std::unique_ptr<dos::DiskImage> image_;
  mutable std::unique_ptr<dos::DiskImage> reader_;
  std::unique_ptr<dos::FatDos> dos_;
};
#endif

// --- The runs --------------------------------------------------------------------

enum class Backend { kMemory, kHost, kFat, kQcow2 };

class FaultTable : public ::testing::TestWithParam<std::tuple<Backend, bool>> {
 protected:
  void SetUp() override {
    files_ = menu_files();
    for (const MenuFile& file : files_) {
      originals_.push_back(build(file.spec));
      pieces_.push_back(pieces_of(file.spec));
    }
    Tree::Files tree = {{kTablePath, Bytes(kTableText.begin(), kTableText.end())}};
    for (std::size_t f = 0; f < files_.size(); ++f)
      tree.emplace_back(files_[f].path, originals_[f]);
    if (std::get<0>(GetParam()) == Backend::kHost) {
      tree_ = std::make_unique<HostTree>(std::move(tree));
#ifndef _WIN32
    } else if (std::get<0>(GetParam()) == Backend::kFat) {
      tree_ = std::make_unique<FatTree>(std::move(tree), false);
    } else if (std::get<0>(GetParam()) == Backend::kQcow2) {
      if (testkit::run_tool("qemu-img --version") != 0) GTEST_SKIP() << "qemu-img is not installed";
      tree_ = std::make_unique<FatTree>(std::move(tree), true);
#endif
    } else {
      tree_ = std::make_unique<MemoryTree>(std::move(tree));
    }
    steps_ = expected_steps(files_, originals_);
    map_ = table_map();
    for (std::size_t f = 0; f < files_.size(); ++f) {
      finals_.push_back(converted(pieces_[f], static_cast<uint32_t>(originals_[f].size()), 0,
                                  originals_[f], map_));
    }
    // The baseline: a run without faults, with the output offset at each call.
    Baseline();
  }

  std::vector<const char*> arguments() const {
    std::vector<const char*> args = {"hueshift"};
    if (verbose()) args.push_back("//");
    args.push_back("-colors.tab");
    args.push_back("C:\\WORK\\*.*");
    return args;
  }
  bool verbose() const { return std::get<1>(GetParam()); }

  int run_on(dos::Dos& dos, dos::StringOutput& out) const {
    const std::vector<const char*> args = arguments();
    // A run buffer at its least, so that D.MEN goes in runs of pages.
    return run(static_cast<int>(args.size()), args.data(), dos, out,
               {.run_buffer_limit = work::kRunBufferMinimum});
  }

  void Baseline() {
    dos::StringOutput out;
    FaultDos dos(tree_->fresh());
    dos.before_every_call([this, &out](Op) { offsets_.push_back(out.text().size()); });
    ASSERT_EQ(run_on(dos, out), 0) << out.text();
    baseline_output_ = out.text();
    baseline_calls_ = dos.calls();
    ASSERT_EQ(offsets_.size(), baseline_calls_.size());

    // The file operations are exactly the expected steps, in order.
    std::size_t s = 0;
    for (std::size_t i = 0; i < baseline_calls_.size(); ++i) {
      const FaultDos::Call& call = baseline_calls_[i];
      if (!is_file_op(call.op)) continue;
      ASSERT_LT(s, steps_.size()) << "call " << i << " is not expected";
      EXPECT_EQ(call.op, steps_[s].op) << "step " << s;
      if (call.op == Op::kRead || call.op == Op::kWrite) {
        EXPECT_EQ(call.argument, static_cast<int32_t>(steps_[s].count)) << "step " << s;
      }
      if (steps_[s].role == Role::kRunSeek) {
        EXPECT_EQ(call.argument, static_cast<int32_t>(steps_[s].offset)) << "step " << s;
      }
      step_call_.push_back(i);
      ++s;
    }
    ASSERT_EQ(s, steps_.size());
    for (std::size_t f = 0; f < files_.size(); ++f) {
      EXPECT_EQ(tree_->file(files_[f].path), finals_[f]) << files_[f].path;
      piece_output_.push_back(piece_offsets(static_cast<int>(f)));
    }
  }

  // Where in the baseline output each piece of file `f` begins to show:
  // for a header and its field table, the header's dump (verbose); for a
  // page, its status line (verbose); quiet, right after the "File:" line.
  std::vector<std::size_t> piece_offsets(int f) const {
    const auto index = static_cast<std::size_t>(f);
    const std::string announce = std::string("\nFile: ") + files_[index].path + "\n";
    const std::size_t found = baseline_output_.find(announce);
    EXPECT_NE(found, std::string::npos) << announce;
    std::size_t at = found == std::string::npos ? 0 : found + announce.size();
    const auto next_line = [&] {
      const std::size_t end = baseline_output_.find('\n', at);
      at = end == std::string::npos ? baseline_output_.size() : end + 1;
    };
    std::vector<std::size_t> result;
    std::size_t dump = at;
    for (const Piece& piece : pieces_[index]) {
      if (piece.kind == PieceKind::kHeader) {
        dump = at;
        if (verbose()) {
          const testkit::RecordSpec& r =
              files_[index].spec.records[static_cast<std::size_t>(piece.menu - 1)];
          for (std::size_t line = 0; line < 6 + r.fields.size(); ++line) next_line();
        }
      }
      if (piece.kind == PieceKind::kPage) {
        result.push_back(at);
        if (verbose()) {
          EXPECT_EQ(
              baseline_output_.compare(at, 31, page_line(piece.menu, piece.page, "converted ok")),
              0);
          next_line();
        }
      } else {
        result.push_back(dump);
      }
    }
    return result;
  }

  // The nth (1-based) call of `op` in the baseline that has index `index`.
  int nth_of(std::size_t index) const {
    int n = 0;
    for (std::size_t i = 0; i <= index; ++i)
      n += baseline_calls_[i].op == baseline_calls_[index].op;
    return n;
  }

  // Checks the files: those before `file` converted, `file` with its pages
  // before offset `before` converted (and `partial` bytes of the page that
  // begins there), later ones untouched.
  void expect_files(int file, uint32_t before, uint32_t partial) const {
    EXPECT_EQ(tree_->file(kTablePath), Bytes(kTableText.begin(), kTableText.end()));
    for (int f = 0; f < static_cast<int>(files_.size()); ++f) {
      const auto index = static_cast<std::size_t>(f);
      Bytes expected = originals_[index];
      if (f < file) expected = finals_[index];
      if (f == file) expected = converted(pieces_[index], before, partial, originals_[index], map_);
      EXPECT_EQ(tree_->file(files_[index].path), expected) << files_[index].path;
    }
  }

  // Where a read or write of `step` is made to stop, in bytes moved: -1
  // for a call that fails; for a read or write of a menu file, the start
  // of every piece it covers, one byte into it and one byte before its end.
  std::vector<int32_t> stop_points(const Step& step) const {
    std::vector<int32_t> moves = {-1};  // -1: the call fails
    if ((step.op == Op::kRead || step.op == Op::kWrite) && step.file >= 0) {
      for (const Piece& piece : pieces_[static_cast<std::size_t>(step.file)]) {
        if (piece.end() <= step.offset || piece.start >= step.offset + step.count) continue;
        for (uint32_t at : {piece.start, piece.start + 1, piece.end() - 1}) {
          if (at < step.offset || at >= step.offset + step.count || at >= piece.end()) continue;
          if (at == piece.start + 1 && piece.size <= 2) continue;
          moves.push_back(static_cast<int32_t>(at - step.offset));
        }
      }
    } else if (step.op == Op::kRead) {
      moves.push_back(0);
      if (step.count > 2) moves.push_back(1);
      if (step.count > 1) moves.push_back(step.count - 1);
    }
    std::sort(moves.begin(), moves.end());
    moves.erase(std::unique(moves.begin(), moves.end()), moves.end());
    return moves;
  }

  // Checks a run in which step `s` stopped after `moved` bytes (-1: failed)
  // and which ended with `status`, printing `text`, after `calls`: the run
  // must end as the page-by-page loop would.
  void check_fault(std::size_t s, int32_t moved, int status, const std::string& text,
                   const std::vector<FaultDos::Call>& calls) const {
    const Step& step = steps_[s];
    const std::size_t at = step_call_[s];
    const bool table = step.file < 0;
    const auto file = static_cast<std::size_t>(table ? 0 : step.file);
    const std::string path = table ? kTableName : files_[file].path;
    const char* message = nullptr;
    const char* page_status = nullptr;
    // The piece at which the file's conversion stops, for the roles that
    // have one.
    const Piece* stop = nullptr;
    std::size_t stop_index = 0;
    const uint32_t reached = step.offset + static_cast<uint32_t>(std::max(moved, 0));
    const auto piece_at = [&](auto matches) {
      const std::vector<Piece>& pieces = pieces_[file];
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (matches(pieces[i])) {
          stop = &pieces[i];
          stop_index = i;
          return;
        }
      }
      ADD_FAILURE() << "no piece";
    };
    switch (step.role) {
      case Role::kTableOpen:
      case Role::kFileOpen:
        message = "cannot open";
        break;
      case Role::kTableSeekEnd:
      case Role::kFileSeekEnd:
        message = "cannot seek to EOF";
        break;
      case Role::kTableSeekStart:
      case Role::kFileSeekStart:
        message = "cannot seek to BOF";
        break;
      case Role::kTableRead:
        message = "read failed";
        break;
      case Role::kFileRead:
      case Role::kHeaderRead:
      case Role::kFieldRead:
      case Role::kRunRead:
        piece_at([&](const Piece& p) { return p.end() > reached; });
        message = "read failed";
        if (stop->kind == PieceKind::kPage) page_status = "failed to read";
        break;
      case Role::kRunSeek:
        piece_at([&](const Piece& p) {
          return p.kind == PieceKind::kPage && p.menu == step.menu && p.page == step.page;
        });
        message = "seek failed";
        page_status = "error occured";
        break;
      case Role::kRunWrite:
        piece_at([&](const Piece& p) { return p.kind == PieceKind::kPage && p.end() > reached; });
        message = "write failed";
        page_status = "error occured";
        break;
      case Role::kTableClose:
      case Role::kFileClose:
        break;
    }

    if (message == nullptr) {
      // A close's result is not looked at: the run goes on as without it.
      EXPECT_EQ(status, 0);
      EXPECT_EQ(text, baseline_output_);
      expect_files(static_cast<int>(files_.size()), 0, 0);
      return;
    }
    EXPECT_EQ(status, 2);
    std::string expected = baseline_output_.substr(
        0, stop == nullptr ? offsets_[at] : piece_output_[file][stop_index]);
    if (page_status != nullptr) expected += page_line(stop->menu, stop->page, page_status);
    expected += "\n" + path + ": " + message + "\n";
    EXPECT_EQ(text, expected);
    if (table) {
      expect_files(-1, 0, 0);
    } else if (stop == nullptr) {
      expect_files(step.file, 0, 0);
    } else {
      // A write that moved some bytes has stored them.
      // A write that moved some bytes of the page has stored them (a whole
      // file's write that stops in a header stores none of the next page).
      const uint32_t partial =
          step.role == Role::kRunWrite && reached > stop->start ? reached - stop->start : 0;
      expect_files(step.file, stop->start, partial);
    }

    // Nothing is retried and nothing more is touched: after the fault only
    // the pages read whole before the point where a read stopped are
    // written back (one seek and one write per run, within what was read),
    // and then at most the close of the file left open.
    const uint32_t limit = stop != nullptr && step.op == Op::kRead ? stop->start : 0;
    std::size_t after = 0;
    int32_t sought = -1;
    for (std::size_t i = at + 1; i < calls.size(); ++i) {
      const FaultDos::Call& call = calls[i];
      if (call.op == Op::kSeek && call.origin == dos::kSeekFromStart && after == 0) {
        sought = call.argument;
        continue;
      }
      if (call.op == Op::kWrite && after == 0 && sought >= 0) {
        EXPECT_LE(static_cast<uint32_t>(sought) + static_cast<uint32_t>(call.argument), limit)
            << "call " << i << " writes past the point where the read stopped";
        sought = -1;
        continue;
      }
      EXPECT_EQ(call.op, Op::kClose) << "call " << i << " after the fault";
      ++after;
    }
    EXPECT_EQ(sought, -1) << "a seek without its write";
    EXPECT_LE(after, 1u);
  }

  std::vector<MenuFile> files_;
  std::unique_ptr<Tree> tree_;
  std::vector<Bytes> originals_;
  std::vector<std::vector<Piece>> pieces_;
  std::vector<Bytes> finals_;
  std::vector<Step> steps_;
  colour::AttributeMap map_{};
  std::string baseline_output_;
  std::vector<FaultDos::Call> baseline_calls_;
  std::vector<std::size_t> offsets_;
  std::vector<std::size_t> step_call_;                  // baseline call index of each step
  std::vector<std::vector<std::size_t>> piece_output_;  // piece_offsets of each file
};

// Each file operation of the run fails, or moves fewer bytes than asked.
// Reads and writes are phrased by the piece of the file where they stop: a
// read or write stops at the start of every header, field table and page
// that it covers, one byte into it and one byte before its end, as a host
// stops at the end of a file or a failing block (moving the bytes before,
// failing outright when there are none). Whichever call reaches that point,
// the run must end as the page-by-page loop would: the pieces before it
// converted and reported, the piece at it failing (with its page's line),
// nothing after it touched.
TEST_P(FaultTable, EveryFileOperationFailsInTurn) {
  int cases = 0;
  for (std::size_t s = 0; s < steps_.size(); ++s) {
    const Step& step = steps_[s];
    for (int32_t moved : stop_points(step)) {
      SCOPED_TRACE("step " + std::to_string(s) + " role " +
                   std::to_string(static_cast<int>(step.role)) + " moved " + std::to_string(moved));
      ++cases;
      FaultDos dos(tree_->fresh());
      dos::StringOutput out;
      const std::size_t at = step_call_[s];
      dos.fail_call(step.op, nth_of(at), moved);
      const int status = run_on(dos, out);
      EXPECT_EQ(dos.open_handles(), 0);
      check_fault(s, moved, status, out.text(), dos.calls());
    }
  }
  EXPECT_GT(cases, 100);
}

#ifndef _WIN32
// The host's own file-size limit (ulimit -f) stops the writes of a run
// where the table above shortens them: a write moves the bytes before the
// limit, and the next one fails with EFBIG (SIGXFSZ ignored, as the program
// ignores it). Each write of a run of pages stops in turn at each of its
// points that no earlier write of the run goes beyond.
class FileSizeLimit : public FaultTable {};

TEST_P(FileSizeLimit, EveryPageWriteStopsAtTheLimit) {
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
  rlimit unlimited{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  int cases = 0;
  uint32_t written_before = 0;  // the furthest offset that an earlier write reaches
  for (std::size_t s = 0; s < steps_.size(); ++s) {
    const Step& step = steps_[s];
    if (step.role != Role::kRunWrite) continue;
    for (int32_t moved : stop_points(step)) {
      const uint32_t limit = step.offset + static_cast<uint32_t>(std::max(moved, 0));
      if (limit < written_before) continue;
      SCOPED_TRACE("step " + std::to_string(s) + " limit " + std::to_string(limit));
      ++cases;
      FaultDos dos(tree_->fresh());
      dos::StringOutput out;
      const rlimit capped{limit, unlimited.rlim_max};
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
      const int status = run_on(dos, out);
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
      EXPECT_EQ(dos.open_handles(), 0);
      check_fault(s, moved, status, out.text(), dos.calls());
    }
    written_before = std::max(written_before, step.offset + step.count);
  }
  ::sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_GT(cases, 10);
}
#endif

// A stop signal arrives just before each call of the run (searches
// included). It is honoured at the first point after it where no page is
// half done: after a run of pages is written, before a file is opened,
// before a file argument is parsed. The pages written until then stay whole
// and converted, nothing more is printed, and the status is 128 + the
// signal.
TEST_P(FaultTable, AStopBeforeEveryCallEndsTheRunBetweenPages) {
  // The points at which the run looks for a stop, as baseline call indexes:
  // the run stops right before that call (or, for a file's start, before its
  // "File:" line and open).
  struct Checkpoint {
    std::size_t call;
    int file;         // the file being converted, or about to be
    uint32_t before;  // its pages before this offset have been written
    bool file_start;
  };
  std::vector<Checkpoint> checkpoints;
  const std::size_t first_parse_call = step_call_[4] + 1;  // after the table's close
  checkpoints.push_back({first_parse_call, -1, 0, false});
  for (std::size_t s = 0; s < steps_.size(); ++s) {
    const Step& step = steps_[s];
    if (step.role == Role::kFileOpen) checkpoints.push_back({step_call_[s], step.file, 0, true});
    if (step.role == Role::kRunWrite) {
      checkpoints.push_back({step_call_[s] + 1, step.file, step.offset + step.count, false});
    }
  }

  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (std::size_t c = 0; c < baseline_calls_.size(); ++c) {
    const int signo = signals[c % 3];
    SCOPED_TRACE("stop before call " + std::to_string(c) + ", signal " + std::to_string(signo));
    FaultDos dos(tree_->fresh());
    dos::StringOutput out;
    dos.request_stop_before(baseline_calls_[c].op, nth_of(c), signo);
    const int status = run_on(dos, out);
    EXPECT_EQ(dos.open_handles(), 0);

    const Checkpoint* stop = nullptr;
    for (const Checkpoint& point : checkpoints) {
      if (point.call > c) {
        stop = &point;
        break;
      }
    }
    if (stop == nullptr) {
      // Every file is converted; the stop still ends the rest of the walk and
      // the run ends as the signal would end it.
      EXPECT_EQ(status, 128 + signo);
      EXPECT_EQ(out.text(), baseline_output_);
      expect_files(static_cast<int>(files_.size()), 0, 0);
      continue;
    }
    EXPECT_EQ(status, 128 + signo);
    // Up to the stop's call; after a run of pages, up to what the next piece
    // of the file would have shown (a file read whole has no call between a
    // record's pages and the next record's dump).
    std::size_t shown = offsets_[stop->call];
    if (!stop->file_start && stop->file >= 0) {
      const auto index = static_cast<std::size_t>(stop->file);
      for (std::size_t i = 0; i < pieces_[index].size(); ++i) {
        if (pieces_[index][i].start >= stop->before) {
          shown = piece_output_[index][i];
          break;
        }
      }
    }
    std::string expected = baseline_output_.substr(0, shown);
    if (stop->file_start) {
      const std::string announce =
          std::string("\nFile: ") + files_[static_cast<std::size_t>(stop->file)].path + "\n";
      ASSERT_GE(expected.size(), announce.size());
      EXPECT_EQ(expected.substr(expected.size() - announce.size()), announce);
      expected.resize(expected.size() - announce.size());
    }
    EXPECT_EQ(out.text(), expected);
    expect_files(stop->file, stop->before, 0);

    // Past the stop only the converter's close of its file follows.
    const std::vector<FaultDos::Call>& calls = dos.calls();
    ASSERT_GE(calls.size(), stop->call);
    const std::size_t after = calls.size() - stop->call;
    EXPECT_EQ(after, stop->file_start || stop->file < 0 ? 0u : 1u);
    if (after == 1) {
      EXPECT_EQ(calls.back().op, Op::kClose);
    }
  }
}

std::string backend_name(const ::testing::TestParamInfo<std::tuple<Backend, bool>>& param) {
  const Backend backend = std::get<0>(param.param);
  return std::string(backend == Backend::kHost    ? "Host"
                     : backend == Backend::kFat   ? "Fat"
                     : backend == Backend::kQcow2 ? "Qcow2"
                                                  : "Memory") +
         (std::get<1>(param.param) ? "Verbose" : "Quiet");
}

INSTANTIATE_TEST_SUITE_P(BothBackendsQuietAndVerbose, FaultTable,
                         ::testing::Combine(::testing::Values(Backend::kMemory, Backend::kHost),
                                            ::testing::Bool()),
                         backend_name);
#ifndef _WIN32
INSTANTIATE_TEST_SUITE_P(FatImageQuietAndVerbose, FaultTable,
                         ::testing::Combine(::testing::Values(Backend::kFat), ::testing::Bool()),
                         backend_name);
// The same volume in a container: the NBD path under every fault (quiet
// only; the output does not depend on the image).
INSTANTIATE_TEST_SUITE_P(ContainerQuiet, FaultTable,
                         ::testing::Values(std::make_tuple(Backend::kQcow2, false)), backend_name);
#endif

#ifndef _WIN32
// The container's server ends before each write of the run: the run ends
// exactly as when that write fails (the same output, status and files:
// those before it whole, nothing after it touched). Before the first
// write the server only reads; that write starts it anew for writing, so
// there the run goes on as if nothing had happened.
class ContainerServer : public FaultTable {};

TEST_P(ContainerServer, EndingBeforeAnyWriteIsThatWriteFailing) {
  bool first = true;
  for (std::size_t s = 0; s < steps_.size(); ++s) {
    if (steps_[s].op != Op::kWrite) continue;
    SCOPED_TRACE("step " + std::to_string(s));
    const std::size_t at = step_call_[s];
    int expected_status = kStatusOk;
    std::string expected_out = baseline_output_;
    std::vector<Bytes> expected_files = finals_;
    if (!first) {
      dos::StringOutput failed_out;
      FaultDos failing(tree_->fresh());
      failing.fail_call(Op::kWrite, nth_of(at), -1);
      expected_status = run_on(failing, failed_out);
      expected_out = failed_out.text();
      for (std::size_t f = 0; f < files_.size(); ++f) {
        expected_files[f] = tree_->file(files_[f].path);
      }
      EXPECT_EQ(expected_status, kStatusError);
    }

    auto& tree = static_cast<FatTree&>(*tree_);
    FaultDos dos(tree.fresh());
    std::size_t calls = 0;
    dos.before_every_call([&](Op) {
      if (calls++ == at) tree.end_server(first);
    });
    dos::StringOutput out;
    EXPECT_EQ(run_on(dos, out), expected_status);
    EXPECT_EQ(out.text(), expected_out);
    for (std::size_t f = 0; f < files_.size(); ++f) {
      EXPECT_EQ(tree_->file(files_[f].path), expected_files[f]) << files_[f].path;
    }
    first = false;
  }
}

INSTANTIATE_TEST_SUITE_P(Qcow2, ContainerServer,
                         ::testing::Values(std::make_tuple(Backend::kQcow2, false)), backend_name);
INSTANTIATE_TEST_SUITE_P(HostQuietAndVerbose, FileSizeLimit,
                         ::testing::Combine(::testing::Values(Backend::kHost), ::testing::Bool()),
                         backend_name);
#endif

// --- A file that changes between two of the converter's calls ----------------------

using testkit::kBanner;

class ChangingFile : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::MenuSpec spec;
    spec.records = {record(0, 0, 1, 2, 3, 1), record(0, 0, 0, 1, 2, 0)};
    original_ = build(spec);
    ASSERT_EQ(original_.size(), kEnd);
    dos_.add_file(kPath, original_);
  }
  int run_it(std::vector<const char*> args) {
    args.insert(args.begin(), "hueshift");
    // A run buffer at its least, so that B.MEN goes in runs of pages.
    const int status = run(static_cast<int>(args.size()), args.data(), faults_, out_,
                           {.run_buffer_limit = work::kRunBufferMinimum});
    EXPECT_EQ(dos_.open_handles(), 0);
    return status;
  }
  // Replaces the file's contents, now, by their first `size` bytes.
  void cut_to(std::size_t size) {
    Bytes now = *dos_.file(kPath);
    now.resize(size);
    dos_.set_file(kPath, now);
  }
  // `bytes` with the attributes of [from, to) mapped by the built-in map.
  static Bytes mono(Bytes bytes, std::size_t from, std::size_t to) {
    const colour::AttributeMap map = colour::default_attribute_map();
    for (std::size_t i = from + 1; i < to; i += 2) bytes[i] = map[bytes[i]];
    return bytes;
  }

  static constexpr const char* kPath = "C:\\A.MEN";
  // Record 1: header 16, one field of 3 bytes, three pages of 12 bytes (the
  // second at kPage2); record 2: header 16, two pages of 4 bytes.
  static constexpr std::size_t kPage1 = 19, kPage2 = 31, kRecord2 = 55;
  static constexpr std::size_t kEnd = kRecord2 + 16 + 8;
  const std::string kAnnounce = "\nFile: C:\\A.MEN\n";
  const std::string kReadFailed = "\nC:\\A.MEN: read failed\n";
  MemoryDos dos_;
  FaultDos faults_{dos_};
  dos::StringOutput out_;
  Bytes original_;
};

// A.MEN fits in the run buffer: its one read takes the whole file, and its
// pages are then written back, from the first to the last, with one seek and
// one write.
TEST_F(ChangingFile, ShrinksInsideAPageBeforeItsRead) {
  faults_.before_call(Op::kRead, 1, [this] { cut_to(kPage2 + 5); });
  EXPECT_EQ(run_it({"C:\\A.MEN"}), 2);
  EXPECT_EQ(out_.text(), kBanner + kAnnounce + page_line(1, 2, "failed to read") + kReadFailed);
  Bytes expected = mono(original_, kPage1, kPage2);
  expected.resize(kPage2 + 5);
  EXPECT_EQ(*dos_.file(kPath), expected);
  EXPECT_EQ(faults_.call_count(Op::kWrite), 1);
}

TEST_F(ChangingFile, ShrinksToARecordBoundaryBeforeTheNextHeader) {
  faults_.before_call(Op::kRead, 1, [this] { cut_to(kRecord2); });
  EXPECT_EQ(run_it({"C:\\A.MEN"}), 2);
  EXPECT_EQ(out_.text(), kBanner + kAnnounce + kReadFailed);
  Bytes expected = mono(original_, kPage1, kRecord2);
  expected.resize(kRecord2);
  EXPECT_EQ(*dos_.file(kPath), expected);
}

TEST_F(ChangingFile, ShrinksBetweenARunsReadAndItsWrite) {
  // A run of pages has been read when the file loses its end: the run is
  // written whole at its own place, and the next read finds the file short.
  // B.MEN is larger than the run buffer: one record of seventeen 80x25
  // pages, read in a run of sixteen and a run of one.
  testkit::MenuSpec spec;
  spec.records = {record(0, 0, 24, 79, 17, 1)};
  const Bytes big = build(spec);
  constexpr std::size_t kFirst = 16 + 3, kPage = 4000;
  dos_.add_file("C:\\B.MEN", big);
  faults_.before_call(Op::kSeek, 3, [this, &big] {
    dos_.set_file("C:\\B.MEN", Bytes(big.begin(), big.begin() + kFirst + kPage + 2));
  });
  EXPECT_EQ(run_it({"C:\\B.MEN"}), 2);
  EXPECT_EQ(out_.text(), kBanner + "\nFile: C:\\B.MEN\n" + page_line(1, 17, "failed to read") +
                             "\nC:\\B.MEN: read failed\n");
  Bytes expected = mono(big, kFirst, kFirst + 16 * kPage);
  expected.resize(kFirst + 16 * kPage);
  EXPECT_EQ(*dos_.file("C:\\B.MEN"), expected);
}

TEST_F(ChangingFile, GrowsWhileItIsConverted) {
  // Bytes added after the open lie past the size found then: they stay as
  // they are, and the run ends well.
  const Bytes tail = {0x10, 0x00, 0x01, 0x00, 0xAA, 0xBB, 0x1F, 0x1F};
  faults_.before_call(Op::kRead, 1, [this, &tail] {
    Bytes now = *dos_.file(kPath);
    now.insert(now.end(), tail.begin(), tail.end());
    dos_.set_file(kPath, now);
  });
  EXPECT_EQ(run_it({"C:\\A.MEN"}), 0);
  EXPECT_EQ(out_.text(), kBanner + kAnnounce);
  Bytes expected = mono(mono(original_, kPage1, kRecord2), kRecord2 + 16, kEnd);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(*dos_.file(kPath), expected);
}

TEST_F(ChangingFile, AColourTableThatShrinksBeforeItsRead) {
  const std::string text = "1F=70\n70=1F\n";
  dos_.add_file(kTablePath, Bytes(text.begin(), text.end()));
  faults_.before_call(Op::kRead, 1, [this] { dos_.set_file(kTablePath, Bytes{'1', 'F'}); });
  EXPECT_EQ(run_it({"-colors.tab", "C:\\A.MEN"}), 2);
  EXPECT_EQ(out_.text(),
            kBanner + "\nProcessing color map file: colors.tab\n\ncolors.tab: read failed\n");
  EXPECT_EQ(*dos_.file(kPath), original_);
}

// A file that becomes read-only between the search that found it and its
// open is refused at the open, and the run ends there.
TEST_F(ChangingFile, BecomesReadOnlyBetweenTheSearchAndTheOpen) {
  dos_.add_file("C:\\B.MEN", original_);
  faults_.before_call(Op::kOpen, 2, [this] {
    dos_.add_file("C:\\B.MEN", original_, dos::kAttrArchive | dos::kAttrReadOnly);
  });
  EXPECT_EQ(run_it({"C:\\*.MEN"}), 2);
  EXPECT_EQ(out_.text(), kBanner + kAnnounce + "\nFile: C:\\B.MEN\n\nC:\\B.MEN: cannot open\n");
  EXPECT_EQ(*dos_.file(kPath), mono(mono(original_, kPage1, kRecord2), kRecord2 + 16, kEnd));
  EXPECT_EQ(*dos_.file("C:\\B.MEN"), original_);
}

}  // namespace
}  // namespace hueshift::driver
