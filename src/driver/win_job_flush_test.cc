// A job and huerestore on Windows files: every file written is flushed to
// the disk (WinDos::sync_writes, or its sys_set_attributes) before the
// journal line that says it is converted or restored is written. The
// flushes are watched through WinDos's flush: what the journal held of the
// file each time.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/journal_file.h"
#include "dos/output.h"
#include "dos/win/win_backup_store.h"
#include "dos/win/win_dos.h"
#include "dos/win/win_open.h"
#include "driver/run.h"
#include "job/job_clock.h"
#include "job/journal.h"
#include "job/restore.h"
#include "testkit/fixture_menus.h"
#include "testkit/scratch_dir.h"

namespace hueshift::driver {
namespace {

// The events of the journal's lines for the file `name` ("A.MEN"), in order.
std::string events_of(const std::string& journal, const std::string& name) {
  std::string events;
  const std::string key = "\\\\" + name + "\"";
  for (std::size_t start = 0, end; (end = journal.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = journal.substr(start, end - start);
    const std::size_t at = line.find("\"event\":\"");
    if (line.find(key) == std::string::npos || at == std::string::npos) continue;
    if (!events.empty()) events += ' ';
    events += line.substr(at + 9, line.find('"', at + 9) - at - 9);
  }
  return events;
}

// The name of the file open at `h`, upper case.
std::string name_of(HANDLE h) {
  std::wstring path(32768, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), 0);
  path.resize(n);
  std::string name;
  for (const wchar_t c : path.substr(path.rfind(L'\\') + 1)) {
    name += static_cast<char>(c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c);
  }
  return name;
}

TEST(WinJobFlush, EveryFileIsFlushedBeforeTheLineThatSaysItIsConvertedOrRestored) {
  testkit::ScratchDir tree("hj");
  testkit::ScratchDir backup("hk");
  const std::vector<std::string> names = {"A.MEN", "B.MEN", "C.MEN"};
  for (const std::string& name : names) {
    ASSERT_TRUE(tree.write(name, testkit::many_pages_menu(1)));
  }
  std::wstring root;
  std::wstring folder;
  ASSERT_TRUE(dos::win_full_folder_path(tree.wide_root(), root));
  ASSERT_TRUE(dos::win_full_folder_path(backup.wide_root(), folder));
  dos::WinDos dos(root);
  dos::WinBackupStore store(folder);
  dos::MemoryJournalFile file;
  // Each flush: the file's name, and what the journal said of it then.
  std::vector<std::string> flushes;
  dos.set_flush([&](void* h) {
    const std::string name = name_of(h);
    flushes.push_back(name + ": " + events_of(file.text(), name));
    return FlushFileBuffers(h) != 0;
  });

  {
    job::Journal journal(file);
    std::string error;
    ASSERT_TRUE(journal.load(error)) << error;
    job::FixedJobClock clock("2026-12-24T20:59:10Z");
    dos::StringOutput out;
    RunHooks hooks;
    hooks.backup = &store;
    hooks.journal = &journal;
    hooks.clock = &clock;
    const char* argv[] = {"hueshift", "*.MEN"};
    ASSERT_EQ(run(2, argv, dos, out, hooks), kStatusOk) << out.text();
  }
  std::sort(flushes.begin(), flushes.end());
  EXPECT_EQ(flushes, (std::vector<std::string>{"A.MEN: begin", "B.MEN: begin", "C.MEN: begin"}));
  for (const std::string& name : names) EXPECT_EQ(events_of(file.text(), name), "begin done");

  flushes.clear();
  {
    job::Journal journal(file);
    std::string error;
    ASSERT_TRUE(journal.load(error)) << error;
    job::FixedJobClock clock("2026-12-25T08:00:00Z");
    dos::StringOutput out;
    job::Restorer restorer(dos, store, journal, clock, out);
    EXPECT_EQ(restorer.restore({}, {}).restored, 3u) << out.text();
  }
  std::sort(flushes.begin(), flushes.end());
  EXPECT_EQ(flushes,
            (std::vector<std::string>{"A.MEN: begin done restoring", "B.MEN: begin done restoring",
                                      "C.MEN: begin done restoring"}));
  for (const std::string& name : names) {
    EXPECT_EQ(events_of(file.text(), name), "begin done restoring restored");
  }
}

}  // namespace
}  // namespace hueshift::driver
