#include "job/job_dos.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dos/journal_file.h"
#include "dos/output.h"
#include "dos/testing/memory_backup_store.h"
#include "dos/testing/memory_dos.h"
#include "job/restore.h"

namespace hueshift::job {
namespace {

using Bytes = std::vector<uint8_t>;
using Verdict = JobDos::Verdict;

constexpr const char* kPath = "C:\\MENUS\\A.MEN";
constexpr uint16_t kDate = (19 << 9) | (3 << 5) | 4;
constexpr uint16_t kTime = (10 << 11) | (20 << 5) | 15;

// A job over one file in memory; `convert` stands for a run's conversion
// of it: every byte rewritten through `map`, the file closed, the done line
// written.
struct Job {
  dos::MemoryDos dos;
  dos::MemoryBackupStore store;
  dos::MemoryJournalFile file;
  Journal journal{file};
  FixedJobClock clock{"2026-12-24T20:59:10Z"};
  JobDos step{dos, store, journal, clock};
  std::array<uint8_t, 256> map{};
  Bytes original = {0x1F, 0x70, 0x1E, 0x07};

  Job() {
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i);
    map[0x1F] = 0x70;
    map[0x70] = 0x1F;
    dos.add_directory("C:\\MENUS");
    dos.add_file(kPath, original, dos::kAttrArchive | dos::kAttrHidden, kDate, kTime);
    std::string error;
    journal.load(error);
    step.set_map(map.data());
  }

  // Opens, rewrites the first `count` bytes (all when negative) and closes;
  // records the conversion when it went through. The open's handle.
  int16_t convert(int count = -1) {
    const int16_t handle = step.sys_open(kPath, dos::kOpenReadWrite);
    if (handle < 0) return handle;
    Bytes bytes(64);
    const int32_t size = step.sys_read(handle, bytes.data(), 64);
    bytes.resize(static_cast<std::size_t>(size));
    const std::size_t n = count < 0 ? bytes.size() : static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = map[bytes[i]];
    step.sys_seek(handle, 0, dos::kSeekFromStart);
    step.sys_write(handle, bytes.data(), static_cast<uint16_t>(n));
    step.sys_close(handle);
    if (count < 0) {
      EXPECT_TRUE(step.record_converted(kPath));
    }
    return handle;
  }
  Bytes once() const {
    Bytes bytes = original;
    for (uint8_t& b : bytes) b = map[b];
    return bytes;
  }
  // The events of the journal file, once the lines held are written.
  std::vector<std::string> events() {
    journal.write_held();
    std::vector<std::string> out;
    for (std::size_t at = 0; (at = file.text().find("\"event\":\"", at)) != std::string::npos;) {
      at += 9;
      out.push_back(file.text().substr(at, file.text().find('"', at) - at));
    }
    return out;
  }
};

TEST(JobDosTest, AFileIsConvertedOncePerJob) {
  Job job;
  ASSERT_GE(job.convert(), 0);
  EXPECT_EQ(*job.dos.file(kPath), job.once());
  EXPECT_EQ(job.store.copies().at(kPath), job.original);
  EXPECT_EQ(job.events(), (std::vector<std::string>{"begin", "done"}));

  // Again: not opened, and said when.
  EXPECT_LT(job.convert(), 0);
  EXPECT_EQ(job.step.verdict(), Verdict::kLeftAsIs);
  EXPECT_EQ(job.step.converted_at(), "2026-12-24T20:59:10Z");
  EXPECT_EQ(*job.dos.file(kPath), job.once());

  // With another map: converted again, on top.
  job.map[0x1E] = 0x74;
  job.step.set_map(job.map.data());
  ASSERT_GE(job.convert(), 0);
  EXPECT_TRUE(job.step.on_top());
  EXPECT_EQ(job.store.copies().at(kPath), job.original);
}

TEST(JobDosTest, AConversionCutShortIsDoneAgainFromTheCopy) {
  Job job;
  ASSERT_GE(job.convert(1), 0);  // one byte written, then a kill
  EXPECT_NE(*job.dos.file(kPath), job.original);
  ASSERT_GE(job.convert(), 0);
  EXPECT_EQ(*job.dos.file(kPath), job.once());
  EXPECT_EQ(job.events(), (std::vector<std::string>{"begin", "begin", "done"}));
}

TEST(JobDosTest, RefusalsLeaveTheFileUntouched) {
  struct Case {
    const char* name;
    void (*prepare)(Job&);
    Verdict verdict;
  };
  const Case cases[] = {
      {"the journal cannot be written", [](Job& j) { j.file.fail_appends = true; },
       Verdict::kBackupFailed},
      {"the copy cannot be made",
       [](Job& j) { j.store.fail_step(dos::MemoryBackupStore::Step::kAppend, 1); },
       Verdict::kBackupFailed},
      {"a copy this job did not make",
       [](Job& j) {
         j.store.add_copy(kPath, {1, 2});
       },
       Verdict::kForeignCopy},
      {"changed since the job converted it",
       [](Job& j) {
         j.convert();
         j.dos.set_file(kPath, {9, 9, 9, 9});
       },
       Verdict::kChangedSince},
      {"the copy to convert again from was altered",
       [](Job& j) {
         j.convert(1);
         j.store.add_copy(kPath, {9, 9, 9, 9});
       },
       Verdict::kCopyDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    c.prepare(job);
    const Bytes before = *job.dos.file(kPath);
    const std::string journal = job.file.text();
    EXPECT_LT(job.step.sys_open(kPath, dos::kOpenReadWrite), 0);
    EXPECT_EQ(job.step.verdict(), c.verdict);
    EXPECT_EQ(*job.dos.file(kPath), before);
    EXPECT_EQ(job.dos.open_handles(), 0);
    EXPECT_FALSE(job.store.copy_in_progress());
    if (c.verdict != Verdict::kCopyDamaged) {
      EXPECT_EQ(job.file.text(), journal);
    }
  }
}

TEST(RestoreTest, PutsTheOriginalBackWithItsAttributesAndDate) {
  Job job;
  ASSERT_GE(job.convert(), 0);
  job.dos.sys_set_attributes(kPath, dos::kAttrArchive);
  dos::StringOutput out;
  Restorer restorer(job.dos, job.store, job.journal, job.clock, out);

  RestoreCount count = restorer.restore({"c:\\menus\\*.men"}, {.dry_run = true});
  EXPECT_EQ(count.restored, 1u);
  EXPECT_EQ(*job.dos.file(kPath), job.once());
  EXPECT_EQ(out.text(), "Would restore: C:\\MENUS\\A.MEN\n1 would be restored, 0 refused.\n");

  out.clear();
  count = restorer.restore({}, {});
  EXPECT_EQ(count.restored, 1u);
  EXPECT_EQ(out.text(), "Restored: C:\\MENUS\\A.MEN\n1 restored, 0 refused.\n");
  EXPECT_EQ(*job.dos.file(kPath), job.original);
  EXPECT_EQ(job.dos.sys_get_attributes(kPath), dos::kAttrArchive | dos::kAttrHidden);
  const int16_t handle = job.dos.sys_open(kPath, dos::kOpenRead);
  uint16_t date = 0;
  uint16_t time = 0;
  ASSERT_EQ(job.dos.sys_get_date_time(handle, date, time), 0);
  job.dos.sys_close(handle);
  EXPECT_EQ(date, kDate);
  EXPECT_EQ(time, kTime);
  // Its restoring line durable before the first byte went back.
  EXPECT_EQ(job.events(), (std::vector<std::string>{"begin", "done", "restoring", "restored"}));

  // The journal now lets a run convert it again.
  EXPECT_GE(job.convert(), 0);
  EXPECT_EQ(*job.dos.file(kPath), job.once());
}

TEST(RestoreTest, AFileChangedSinceIsRestoredOnlyByForce) {
  Job job;
  ASSERT_GE(job.convert(), 0);
  job.dos.set_file(kPath, {9, 9, 9, 9});
  dos::StringOutput out;
  Restorer restorer(job.dos, job.store, job.journal, job.clock, out);
  RestoreCount count = restorer.restore({"C:\\*.MEN", "C:\\MENUS\\*.MEN"}, {});
  EXPECT_EQ(count.refused, 1u);
  EXPECT_EQ(count.unmatched_specs, 1u);
  EXPECT_EQ(out.text(),
            "Refused: C:\\MENUS\\A.MEN: changed since this job converted it (--force restores it "
            "all the same)\nC:\\*.MEN: no file of this job\n0 restored, 1 refused.\n");
  EXPECT_EQ(*job.dos.file(kPath), (Bytes{9, 9, 9, 9}));
  count = restorer.restore({"*.MEN/S"}, {.force = true});
  EXPECT_EQ(count.restored, 1u);
  EXPECT_EQ(*job.dos.file(kPath), job.original);
}

TEST(RestoreTest, SpecificationsChooseByDriveDirectoryAndName) {
  struct Case {
    const char* spec;
    const char* path;
    bool chosen;
  };
  const Case cases[] = {
      {"*.MEN", "C:\\A.MEN", true},
      {"*.MEN", "C:\\MENUS\\A.MEN", false},
      {"*.MEN/S", "C:\\MENUS\\A.MEN", true},
      {"menus\\a.*", "C:\\MENUS\\A.MEN", true},
      {"D:\\MENUS\\", "C:\\MENUS\\A.MEN", false},
      {"D:\\MENUS\\", "D:\\MENUS\\A.HLP", true},
      {"C:\\MENUS\\?.MEN", "C:\\MENUS\\AB.MEN", false},
  };
  for (const Case& c : cases) {
    bool valid = false;
    EXPECT_EQ(spec_chooses(c.spec, c.path, valid), c.chosen) << c.spec << " " << c.path;
    EXPECT_TRUE(valid) << c.spec;
  }
  bool valid = true;
  EXPECT_FALSE(spec_chooses("C:\\A\\\\B.MEN", "C:\\A.MEN", valid));
  EXPECT_FALSE(valid);
}

}  // namespace
}  // namespace hueshift::job
