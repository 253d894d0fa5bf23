// Faults through a fault wrapper, over the in-memory backend and over the
// host backend on a scratch tree laid out in the same entry order: every
// call of the colour table load and of the conversion fails in turn (or
// moves fewer bytes than asked), and a stop signal arrives before every call
// of the run. Each case checks the output, the exit status, the calls made
// after the fault, and that every file is either as it was or converted up
// to the page that failed.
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
#include "dos/fault_dos.h"
#include "dos/memory_dos.h"
#include "dos/output.h"
#include "driver/run.h"
#include "testkit/expected_text.h"
#include "testkit/fixture_menus.h"
#include "testkit/menu_writer.h"
#include "work/page_buffer.h"
#ifdef _WIN32
#include <windows.h>

#include "dos/dos_wrapper.h"
#include "dos/win_dos.h"
#ifndef SIGHUP
#define SIGHUP 1  // the C library of Windows has none; only its number is used
#endif
#else
#include "dos/host_dos.h"
#include "testkit/scratch_dir.h"
#endif

namespace hueshift::driver {
namespace {

using dos::FaultDos;
using dos::MemoryDos;
using Op = FaultDos::Op;
using Bytes = std::vector<uint8_t>;
using work::kPageBufferSize;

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
// C.MEN: empty.
std::vector<MenuFile> menu_files() {
  std::vector<MenuFile> files(3);
  files[0].path = "C:\\WORK\\A.MEN";
  files[0].spec.records = {record(3, 4, 3, 5, 2, 2), record(0, 0, 1, 2, 3, 0),
                           record(0, 0, 0, 0, 0, 1)};
  files[1].path = "C:\\WORK\\B.HLP";
  files[1].spec.records = {record(0, 0, 69, 89, 1, 1), record(5, 5, 5, 5, 1, 0)};
  files[2].path = "C:\\WORK\\C.MEN";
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

// --- The calls that the run must make ------------------------------------------

enum class Role {
  kTableOpen,
  kTableSeekEnd,
  kTableSeekStart,
  kTableRead,
  kTableClose,
  kFileOpen,
  kFileSeekEnd,
  kFileSeekStart,
  kHeaderRead,
  kFieldRead,
  kPageCheckRead,
  kPageCheckSeek,
  kPageRead,
  kPageSeek,
  kPageWrite,
  kFileClose,
};

// One file operation of the run, in order, with what it works on.
struct Step {
  Op op;
  Role role;
  int file = -1;           // index into menu_files(); -1 for the colour table
  int menu = 0;            // 1-based
  int page = 0;            // 1-based
  bool last_piece = true;  // the page's last (or only) piece
  uint32_t offset = 0;     // page piece: its offset in the file
  uint16_t count = 0;      // read and write: bytes asked for
};

// The file operations of a run with the colour table and the three files:
// the table's open, two seeks, one read and close; each file's open and two
// seeks, each record's header and field table reads, one read, seek and
// write per page (per piece of a page larger than the work buffer, after one
// read per piece and a seek back that check the page can be read whole),
// close.
std::vector<Step> expected_steps(const std::vector<MenuFile>& files) {
  std::vector<Step> steps = {
      {Op::kOpen, Role::kTableOpen},
      {Op::kSeek, Role::kTableSeekEnd},
      {Op::kSeek, Role::kTableSeekStart},
      {Op::kRead, Role::kTableRead, -1, 0, 0, true, 0, static_cast<uint16_t>(kTableText.size())},
      {Op::kClose, Role::kTableClose},
  };
  for (int f = 0; f < static_cast<int>(files.size()); ++f) {
    steps.push_back({Op::kOpen, Role::kFileOpen, f});
    steps.push_back({Op::kSeek, Role::kFileSeekEnd, f});
    steps.push_back({Op::kSeek, Role::kFileSeekStart, f});
    uint32_t position = 0;
    int menu = 0;
    for (const testkit::RecordSpec& r : files[static_cast<std::size_t>(f)].spec.records) {
      ++menu;
      const menufile::MenuHeader h = testkit::header_for(r);
      steps.push_back({Op::kRead, Role::kHeaderRead, f, menu, 0, true, position, 16});
      position += 16;
      if (h.field_count != 0) {
        const auto size = static_cast<uint16_t>(3 * h.field_count);
        steps.push_back({Op::kRead, Role::kFieldRead, f, menu, 0, true, position, size});
        position += size;
      }
      for (int p = 1; p <= h.page_count; ++p) {
        if (h.page_size > kPageBufferSize) {
          uint32_t offset = position;
          for (uint32_t left = h.page_size; left != 0;) {
            const auto piece = static_cast<uint16_t>(std::min<uint32_t>(left, kPageBufferSize));
            steps.push_back({Op::kRead, Role::kPageCheckRead, f, menu, p, false, offset, piece});
            offset += piece;
            left -= piece;
          }
          steps.push_back({Op::kSeek, Role::kPageCheckSeek, f, menu, p, false, position, 0});
        }
        uint32_t left = h.page_size;
        do {
          const auto piece = static_cast<uint16_t>(std::min<uint32_t>(left, kPageBufferSize));
          left -= piece;
          const bool last = left == 0;
          steps.push_back({Op::kRead, Role::kPageRead, f, menu, p, last, position, piece});
          steps.push_back({Op::kSeek, Role::kPageSeek, f, menu, p, last, position, 0});
          steps.push_back({Op::kWrite, Role::kPageWrite, f, menu, p, last, position, piece});
          position += piece;
        } while (left != 0);
      }
    }
    steps.push_back({Op::kClose, Role::kFileClose, f});
  }
  return steps;
}

bool is_file_op(Op op) {
  return op == Op::kOpen || op == Op::kClose || op == Op::kRead || op == Op::kWrite ||
         op == Op::kSeek;
}

// The bytes of file `f` with the pieces written by steps [0, upto) translated,
// and the first `partial` bytes of the piece of step `upto` when it is a
// write.
Bytes converted(const std::vector<Step>& steps, int f, std::size_t upto, int32_t partial,
                const Bytes& original, const colour::AttributeMap& map) {
  Bytes bytes = original;
  for (std::size_t i = 0; i <= upto && i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (s.file != f || s.role != Role::kPageWrite) continue;
    const uint32_t length = i < upto ? s.count : static_cast<uint32_t>(std::max(partial, 0));
    // Pieces start at even offsets of their page, so the attribute bytes
    // are those at odd offsets of the file, counted from the piece.
    for (uint32_t k = 1; k < length; k += 2) bytes[s.offset + k] = map[bytes[s.offset + k]];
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
    std::array<wchar_t, MAX_PATH + 1> temp{};
    GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    root_ = std::wstring(temp.data()) + L"hsft" + std::to_wstring(GetCurrentProcessId() % 10000);
    remove_tree(root_);
    EXPECT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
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
  ~HostTree() override { remove_tree(root_); }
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
  static void remove_tree(const std::wstring& dir) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = dir + L"\\" + name;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          remove_tree(path);
        } else {
          DeleteFileW(path.c_str());
        }
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
  }

  std::wstring root_;
  std::string prefix_;
  std::unique_ptr<dos::WinDos> dos_;
  std::unique_ptr<Rooted> rooted_;
};
#endif

// --- The runs --------------------------------------------------------------------

enum class Backend { kMemory, kHost };

class FaultTable : public ::testing::TestWithParam<std::tuple<Backend, bool>> {
 protected:
  void SetUp() override {
    files_ = menu_files();
    for (const MenuFile& file : files_) originals_.push_back(build(file.spec));
    Tree::Files tree = {{kTablePath, Bytes(kTableText.begin(), kTableText.end())}};
    for (std::size_t f = 0; f < files_.size(); ++f)
      tree.emplace_back(files_[f].path, originals_[f]);
    if (std::get<0>(GetParam()) == Backend::kHost) {
      tree_ = std::make_unique<HostTree>(std::move(tree));
    } else {
      tree_ = std::make_unique<MemoryTree>(std::move(tree));
    }
    steps_ = expected_steps(files_);
    map_ = table_map();
    for (std::size_t f = 0; f < files_.size(); ++f) {
      finals_.push_back(
          converted(steps_, static_cast<int>(f), steps_.size(), 0, originals_[f], map_));
    }
    // The baseline: a run without faults, with the output offset at each call.
    Baseline();
  }

  std::vector<const char*> arguments() const {
    std::vector<const char*> args = {"hueshift"};
    if (std::get<1>(GetParam())) args.push_back("//");
    args.push_back("-colors.tab");
    args.push_back("C:\\WORK\\*.*");
    return args;
  }

  int run_on(dos::Dos& dos, dos::StringOutput& out) const {
    const std::vector<const char*> args = arguments();
    return run(static_cast<int>(args.size()), args.data(), dos, out);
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
        EXPECT_EQ(call.argument, steps_[s].count) << "step " << s;
      }
      if (steps_[s].role == Role::kPageSeek || steps_[s].role == Role::kPageCheckSeek) {
        EXPECT_EQ(call.argument, static_cast<int32_t>(steps_[s].offset)) << "step " << s;
      }
      step_call_.push_back(i);
      ++s;
    }
    ASSERT_EQ(s, steps_.size());
    for (std::size_t f = 0; f < files_.size(); ++f) {
      EXPECT_EQ(tree_->file(files_[f].path), finals_[f]) << files_[f].path;
    }
  }

  // The nth (1-based) call of `op` in the baseline that has index `index`.
  int nth_of(std::size_t index) const {
    int n = 0;
    for (std::size_t i = 0; i <= index; ++i)
      n += baseline_calls_[i].op == baseline_calls_[index].op;
    return n;
  }

  // Checks the files: those before `file` converted, `file` as the steps
  // before `upto` (and `partial` bytes of it) left it, later ones untouched.
  void expect_files(int file, std::size_t upto, int32_t partial) const {
    EXPECT_EQ(tree_->file(kTablePath), Bytes(kTableText.begin(), kTableText.end()));
    for (int f = 0; f < static_cast<int>(files_.size()); ++f) {
      const auto index = static_cast<std::size_t>(f);
      Bytes expected = originals_[index];
      if (f < file) expected = finals_[index];
      if (f == file) expected = converted(steps_, f, upto, partial, originals_[index], map_);
      EXPECT_EQ(tree_->file(files_[index].path), expected) << files_[index].path;
    }
  }

  std::vector<MenuFile> files_;
  std::unique_ptr<Tree> tree_;
  std::vector<Bytes> originals_;
  std::vector<Bytes> finals_;
  std::vector<Step> steps_;
  colour::AttributeMap map_{};
  std::string baseline_output_;
  std::vector<FaultDos::Call> baseline_calls_;
  std::vector<std::size_t> offsets_;
  std::vector<std::size_t> step_call_;  // baseline call index of each step
};

// Each file operation of the run fails, or moves fewer bytes than asked.
TEST_P(FaultTable, EveryFileOperationFailsInTurn) {
  int cases = 0;
  for (std::size_t s = 0; s < steps_.size(); ++s) {
    const Step& step = steps_[s];
    std::vector<int32_t> moves = {-1};  // -1: the call fails
    if (step.op == Op::kRead || step.op == Op::kWrite) {
      moves.push_back(0);
      if (step.count > 2) moves.push_back(1);
      if (step.count > 1) moves.push_back(step.count - 1);
    }
    for (int32_t moved : moves) {
      SCOPED_TRACE("step " + std::to_string(s) + " role " +
                   std::to_string(static_cast<int>(step.role)) + " moved " + std::to_string(moved));
      ++cases;
      FaultDos dos(tree_->fresh());
      dos::StringOutput out;
      const std::size_t at = step_call_[s];
      dos.fail_call(step.op, nth_of(at), moved);
      const int status = run_on(dos, out);
      EXPECT_EQ(dos.open_handles(), 0);

      const bool table = step.file < 0;
      const std::string path =
          table ? kTableName : files_[static_cast<std::size_t>(step.file)].path;
      const char* message = nullptr;
      const char* page_status = nullptr;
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
        case Role::kHeaderRead:
        case Role::kFieldRead:
          message = "read failed";
          break;
        case Role::kPageCheckRead:
        case Role::kPageRead:
          message = "read failed";
          page_status = "failed to read";
          break;
        case Role::kPageCheckSeek:
        case Role::kPageSeek:
          message = "seek failed";
          page_status = "error occured";
          break;
        case Role::kPageWrite:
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
        EXPECT_EQ(out.text(), baseline_output_);
        expect_files(static_cast<int>(files_.size()), 0, 0);
        continue;
      }
      EXPECT_EQ(status, 2);
      std::string expected = baseline_output_.substr(0, offsets_[at]);
      if (page_status != nullptr) expected += page_line(step.menu, step.page, page_status);
      expected += "\n" + path + ": " + message + "\n";
      EXPECT_EQ(out.text(), expected);
      // A write that moved some bytes has stored them.
      const int32_t partial = step.role == Role::kPageWrite ? moved : 0;
      expect_files(table ? -1 : step.file, s, partial);

      // Nothing is retried and nothing more is touched: at most the close of
      // the file left open follows the fault.
      const std::vector<FaultDos::Call>& calls = dos.calls();
      std::size_t after = 0;
      for (std::size_t i = at + 1; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].op, Op::kClose) << "call " << i << " after the fault";
        ++after;
      }
      EXPECT_LE(after, 1u);
    }
  }
  EXPECT_GT(cases, 100);
}

// A stop signal arrives just before each call of the run (searches
// included). It is honoured at the first point after it where no page is
// half done: after a page's (last) write, before a file is opened, before a
// file argument is parsed. The pages written until then stay whole and
// converted, nothing more is printed, and the status is 128 + the signal.
TEST_P(FaultTable, AStopBeforeEveryCallEndsTheRunBetweenPages) {
  // The points at which the run looks for a stop, as baseline call indexes:
  // the run stops right before that call (or, for a file's start, before its
  // "File:" line and open).
  struct Checkpoint {
    std::size_t call;
    int file;          // the file being converted, or about to be
    std::size_t upto;  // steps before this one have been carried out
    bool file_start;
  };
  std::vector<Checkpoint> checkpoints;
  const std::size_t first_parse_call = step_call_[4] + 1;  // after the table's close
  checkpoints.push_back({first_parse_call, -1, 5, false});
  for (std::size_t s = 0; s < steps_.size(); ++s) {
    const Step& step = steps_[s];
    if (step.role == Role::kFileOpen) checkpoints.push_back({step_call_[s], step.file, s, true});
    if (step.role == Role::kPageWrite && step.last_piece) {
      checkpoints.push_back({step_call_[s] + 1, step.file, s + 1, false});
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
    std::string expected = baseline_output_.substr(0, offsets_[stop->call]);
    if (stop->file_start) {
      const std::string announce =
          std::string("\nFile: ") + files_[static_cast<std::size_t>(stop->file)].path + "\n";
      ASSERT_GE(expected.size(), announce.size());
      EXPECT_EQ(expected.substr(expected.size() - announce.size()), announce);
      expected.resize(expected.size() - announce.size());
    }
    EXPECT_EQ(out.text(), expected);
    expect_files(stop->file, stop->upto, 0);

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

INSTANTIATE_TEST_SUITE_P(BothBackendsQuietAndVerbose, FaultTable,
                         ::testing::Combine(::testing::Values(Backend::kMemory, Backend::kHost),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Backend, bool>>& param) {
                           const bool host = std::get<0>(param.param) == Backend::kHost;
                           return std::string(host ? "Host" : "Memory") +
                                  (std::get<1>(param.param) ? "Verbose" : "Quiet");
                         });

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
    const int status = run(static_cast<int>(args.size()), args.data(), faults_, out_);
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
  // Record 1: header 16, one field of 3 bytes, three pages of 12 bytes;
  // record 2: header 16, two pages of 4 bytes.
  static constexpr std::size_t kPage1 = 19, kPage2 = 31, kPage3 = 43, kRecord2 = 55;
  static constexpr std::size_t kEnd = kRecord2 + 16 + 8;
  const std::string kAnnounce = "\nFile: C:\\A.MEN\n";
  const std::string kReadFailed = "\nC:\\A.MEN: read failed\n";
  MemoryDos dos_;
  FaultDos faults_{dos_};
  dos::StringOutput out_;
  Bytes original_;
};

// The reads of A.MEN: 1 header, 2 field table, 3 to 5 pages 1 to 3, 6
// record 2's header, 7 and 8 its pages. Its seeks: 1 and 2 by the open, then
// one per page.
TEST_F(ChangingFile, ShrinksInsideAPageBeforeItsRead) {
  faults_.before_call(Op::kRead, 4, [this] { cut_to(kPage2 + 5); });
  EXPECT_EQ(run_it({"C:\\A.MEN"}), 2);
  EXPECT_EQ(out_.text(), kBanner + kAnnounce + page_line(1, 2, "failed to read") + kReadFailed);
  Bytes expected = mono(original_, kPage1, kPage2);
  expected.resize(kPage2 + 5);
  EXPECT_EQ(*dos_.file(kPath), expected);
  EXPECT_EQ(faults_.call_count(Op::kWrite), 1);
}

TEST_F(ChangingFile, ShrinksToARecordBoundaryBeforeTheNextHeader) {
  faults_.before_call(Op::kRead, 6, [this] { cut_to(kRecord2); });
  EXPECT_EQ(run_it({"C:\\A.MEN"}), 2);
  EXPECT_EQ(out_.text(), kBanner + kAnnounce + kReadFailed);
  Bytes expected = mono(original_, kPage1, kRecord2);
  expected.resize(kRecord2);
  EXPECT_EQ(*dos_.file(kPath), expected);
}

TEST_F(ChangingFile, ShrinksBetweenAPagesReadAndItsWrite) {
  // Page 2 has been read when the file loses its end: the page is written
  // whole at its own place, and the next page is found short.
  faults_.before_call(Op::kSeek, 4, [this] { cut_to(kPage2 + 2); });
  EXPECT_EQ(run_it({"C:\\A.MEN"}), 2);
  EXPECT_EQ(out_.text(), kBanner + kAnnounce + page_line(1, 3, "failed to read") + kReadFailed);
  Bytes expected = mono(original_, kPage1, kPage3);
  expected.resize(kPage3);
  EXPECT_EQ(*dos_.file(kPath), expected);
}

TEST_F(ChangingFile, GrowsWhileItIsConverted) {
  // Bytes added after the open lie past the size found then: they stay as
  // they are, and the run ends well.
  const Bytes tail = {0x10, 0x00, 0x01, 0x00, 0xAA, 0xBB, 0x1F, 0x1F};
  faults_.before_call(Op::kRead, 4, [this, &tail] {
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
