// Signals and a closed output, end to end. The built program converts
// three files of many small pages with its output in a pipe. An interrupt,
// a termination or a hang-up sent mid-run ends it between two pages, of
// that signal; a reader that goes away after the first line ends nothing.
// Either way every page of every file is whole.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "testkit/expected_text.h"
#include "testkit/fixture_menus.h"
#include "testkit/programs.h"
#include "testkit/scratch_dir.h"

namespace hueshift::e2e {
namespace {

using testkit::hueshift_path;
using testkit::kBanner;
using testkit::many_pages_menu;
using testkit::ProgramResult;
using testkit::Reader;
using testkit::run_hueshift;
using testkit::RunOptions;
using testkit::ScratchDir;

using Bytes = std::vector<uint8_t>;

constexpr int kRecords = 12;  // of 255 pages each, per file
constexpr int kPagesPerFile = kRecords * 255;
constexpr std::size_t kPageSize = 16;
constexpr std::size_t kRecordSize = 16 + 255 * kPageSize;
const std::array<const char*, 3> kFiles = {"A.MEN", "B.MEN", "C.MEN"};

class SignalsAndOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string table = "1F=70\n";
    ASSERT_TRUE(dir_.write("colors.tab", Bytes(table.begin(), table.end())));
    // One clock tick apart, so that the walk takes them in this order.
    for (const char* name : kFiles) {
      ASSERT_TRUE(dir_.write(name, many_pages_menu(kRecords)));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Checks that every page of the three files is whole, either all 1F (as
  // it was) or all 70 (converted), and that the converted pages come first,
  // in the order of the run. Returns how many are converted.
  int converted_pages() const {
    int converted = 0;
    bool seen_original = false;
    for (const char* name : kFiles) {
      const Bytes bytes = dir_.read(name);
      EXPECT_EQ(bytes.size(), kRecords * kRecordSize) << name;
      if (bytes.size() != kRecords * kRecordSize) return -1;
      for (int page = 0; page < kPagesPerFile; ++page) {
        const std::size_t start = static_cast<std::size_t>(page / 255) * kRecordSize + 16 +
                                  static_cast<std::size_t>(page % 255) * kPageSize;
        int mapped = 0;
        for (std::size_t i = 1; i < kPageSize; i += 2) mapped += bytes[start + i] == 0x70;
        const bool whole = mapped == 0 || mapped == static_cast<int>(kPageSize / 2);
        EXPECT_TRUE(whole) << name << " page " << page << " is half converted";
        if (!whole) return -1;
        if (mapped == 0) {
          seen_original = true;
        } else {
          EXPECT_FALSE(seen_original) << name << " page " << page << " converted out of order";
          ++converted;
        }
      }
    }
    return converted;
  }

  ScratchDir dir_;
  const std::vector<std::string> args_ = {"//", "-colors.tab", "*.MEN"};
};

std::string page_line(int index) {
  const int within = index % kPagesPerFile;
  std::array<char, 64> line{};
  std::snprintf(line.data(), line.size(), "Menu%3d: Page%3d: converted ok\n", within / 255 + 1,
                within % 255 + 1);
  return line.data();
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(SignalsAndOutput, AStopSignalEndsTheRunBetweenPages) {
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signo);
    SetUp();
    RunOptions options;
    options.reader = Reader::kSignalMidRun;
    options.signo = signo;
    const ProgramResult r = run_hueshift(dir_.root(), args_, options);
    EXPECT_FALSE(r.hung);
    EXPECT_FALSE(r.exited) << "exit status " << r.exit_status;
    EXPECT_EQ(r.signal, signo) << "the process dies of the signal: the shell sees 128 + " << signo;
    EXPECT_EQ(r.err, "");

    const int converted = converted_pages();
    ASSERT_GT(converted, 0);
    ASSERT_LT(converted, static_cast<int>(kFiles.size()) * kPagesPerFile);
    // The output ends with the line of the last page written, and has one
    // line for each page converted.
    EXPECT_EQ(count_of(r.out, "converted ok"), converted);
    const std::string last = page_line(converted - 1);
    ASSERT_GE(r.out.size(), last.size());
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
    EXPECT_EQ(r.out.substr(0, kBanner.size()), kBanner);
  }
}

// A hang-up that the program inherited as ignored (nohup) stays ignored.
TEST_F(SignalsAndOutput, AnIgnoredHangUpStaysIgnored) {
  RunOptions options;
  options.reader = Reader::kSignalMidRun;
  options.signo = SIGHUP;
  options.ignore_signo = true;
  const ProgramResult r = run_hueshift(dir_.root(), args_, options);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(converted_pages(), static_cast<int>(kFiles.size()) * kPagesPerFile);
  EXPECT_EQ(count_of(r.out, "converted ok"), static_cast<int>(kFiles.size()) * kPagesPerFile);
}

// The reader goes away after the first line: the run goes on and converts
// every file it selects, as with its output intact.
TEST_F(SignalsAndOutput, AClosedOutputEndsNothing) {
  RunOptions options;
  options.reader = Reader::kFirstLine;
  const ProgramResult r = run_hueshift(dir_.root(), args_, options);
  EXPECT_FALSE(r.hung);
  EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(converted_pages(), static_cast<int>(kFiles.size()) * kPagesPerFile);
}

// The same through a shell: hueshift ... | head -1.
TEST_F(SignalsAndOutput, PipedIntoHead) {
  const std::string command = "cd '" + dir_.root() + "' && set -o pipefail && '" + hueshift_path() +
                              "' // -colors.tab '*.MEN' | head -1";
  FILE* pipe = ::popen(("bash -c \"" + command + "\"").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "hueshift's own status, through pipefail";
  EXPECT_EQ(out, "\n");
  EXPECT_EQ(converted_pages(), static_cast<int>(kFiles.size()) * kPagesPerFile);
}

}  // namespace
}  // namespace hueshift::e2e
