// The file-size limit (ulimit -f) end to end: a write past it fails like
// any failed write, and never kills the run. The pages before the limit are
// converted, the page at it is reported, nothing after it is touched, the
// status is 2; a backup copy that the limit cuts short is removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/expected_text.h"
#include "testkit/fixture_menus.h"
#include "testkit/programs.h"
#include "testkit/scratch_dir.h"

namespace hueshift::e2e {
namespace {

using testkit::many_pages_menu;
using testkit::ProgramResult;
using testkit::run_hueshift;
using testkit::RunOptions;
using testkit::ScratchDir;

using Bytes = std::vector<uint8_t>;

// Three records of 255 pages of 16 bytes: 12288 bytes, record 3's pages
// from byte 8208 on.
const Bytes kOriginal = many_pages_menu(3);

// A.MEN as a run without a limit leaves it.
Bytes converted_whole() {
  ScratchDir dir;
  EXPECT_TRUE(dir.write("A.MEN", kOriginal));
  const ProgramResult r = run_hueshift(dir.root(), {"A.MEN"});
  EXPECT_TRUE(r.exited && r.exit_status == 0) << r.out;
  return dir.read("A.MEN");
}

// `converted` up to `limit`, `kOriginal` from there.
Bytes converted_before(const Bytes& converted, std::size_t limit) {
  Bytes expected = kOriginal;
  std::copy(converted.begin(), converted.begin() + static_cast<std::ptrdiff_t>(limit),
            expected.begin());
  return expected;
}

TEST(FileSizeLimit, AWritePastTheLimitFailsAndEndsTheRunBetweenPages) {
  const Bytes converted = converted_whole();
  struct Case {
    const char* name;
    bool shell;  // the limit set by the shell's ulimit -f, in 512-byte blocks
    long long limit;
    const char* page_line;
  };
  const Case cases[] = {
      {"ulimit -f 20, at a page's start", true, 10240, "Menu  3: Page128: error occured\n"},
      {"inside a page", false, 10001, "Menu  3: Page113: error occured\n"},
      {"inside the first page", false, 17, "Menu  1: Page  1: error occured\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_TRUE(dir.write("A.MEN", kOriginal));
    std::string out;
    int status = -1;
    if (c.shell) {
      const testkit::Command r =
          testkit::run_command("cd " + testkit::shell_quote(dir.root()) + " && ulimit -f " +
                               std::to_string(c.limit / 512) + " && exec " +
                               testkit::shell_quote(testkit::hueshift_path()) + " A.MEN");
      out = r.out;
      status = r.status;
    } else {
      RunOptions options;
      options.file_size_limit = c.limit;
      const ProgramResult r = run_hueshift(dir.root(), {"A.MEN"}, options);
      ASSERT_TRUE(r.exited) << "signal " << r.signal;
      out = r.out + r.err;
      status = r.exit_status;
    }
    EXPECT_EQ(status, 2);
    EXPECT_EQ(out, testkit::kBanner + "\nFile: C:\\A.MEN\n" + c.page_line +
                       "\nC:\\A.MEN: write failed\n");
    EXPECT_EQ(dir.read("A.MEN"), converted_before(converted, static_cast<std::size_t>(c.limit)));
  }
}

TEST(FileSizeLimit, ABackupCopyCutShortByTheLimitIsRemoved) {
  ScratchDir dir;
  ASSERT_TRUE(dir.write("A.MEN", kOriginal));
  ASSERT_TRUE(dir.make_dir("BAK"));
  const testkit::Command r = testkit::run_command(
      "cd " + testkit::shell_quote(dir.root()) + " && ulimit -f 20 && HUESHIFT_BACKUP=BAK exec " +
      testkit::shell_quote(testkit::hueshift_path()) + " A.MEN");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out,
            testkit::kBanner + "\nFile: C:\\A.MEN\n" + "\nC:\\A.MEN: cannot make a backup copy\n");
  EXPECT_EQ(dir.read("A.MEN"), kOriginal);
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(dir.path("BAK"), ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Folders, and the job's journal: no copy, no temporary file.
    EXPECT_TRUE(it->is_directory(ignored) || it->path().filename() == "hueshift-journal.jsonl")
        << it->path();
  }
}

}  // namespace
}  // namespace hueshift::e2e
