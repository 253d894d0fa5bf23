#include "job/job_dos.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "dos/journal_file.h"
#include "dos/output.h"
#include "dos/testing/fault_dos.h"
#include "dos/testing/memory_backup_store.h"
#include "dos/testing/memory_dos.h"
#include "dos/wrap/dos_wrapper.h"
#include "job/restore.h"

namespace hueshift::job {
namespace {

using Bytes = std::vector<uint8_t>;
using Verdict = JobDos::Verdict;

constexpr const char* kPath = "C:\\MENUS\\A.MEN";
// DOS packs a date as years since 1980, month and day: 19, 3 and 4 give 4 March 1999.
constexpr uint16_t kDate = (19 << 9) | (3 << 5) | 4;
// The seconds field counts in steps of two, so 10, 20 and 15 mean 10:20:30.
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
  // Built from the members above it. Members are constructed in the order of declaration, so
  // moving this up would hand it objects that do not exist yet.
  JobDos step{dos, store, journal, clock};
  std::array<uint8_t, 256> map{};
  Bytes original = {0x1F, 0x70, 0x1E, 0x07};

  Job() {
    // Identity, except that 0x1F and 0x70 trade places: the original 1F 70 1E 07 becomes 70 1F 1E
    // 07. The swap undoes itself, so a file wrongly converted twice would equal the original and
    // fail the comparison with once().
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i);
    map[0x1F] = 0x70;
    map[0x70] = 0x1F;
    dos.add_directory("C:\\MENUS");
    dos.add_file(kPath, original, dos::kAttrArchive | dos::kAttrHidden, kDate, kTime);
    std::string error;
    journal.load(error);
    // The step keeps a digest of the map, not the map itself, so a test that changes `map` later
    // has to call this again.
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
  // The file still has the hash of its done line but the map digest now differs, which is the one
  // combination that sets on_top().
  job.step.set_map(job.map.data());
  ASSERT_GE(job.convert(), 0);
  EXPECT_TRUE(job.step.on_top());
  // The copy still holds the bytes from before the first conversion, not the ones the second
  // started from.
  EXPECT_EQ(job.store.copies().at(kPath), job.original);
}

TEST(JobDosTest, AConversionCutShortIsDoneAgainFromTheCopy) {
  Job job;
  ASSERT_GE(job.convert(1), 0);  // one byte written, then a kill
  EXPECT_NE(*job.dos.file(kPath), job.original);
  // The file now holds 70 70 1E 07, which matches neither the begin line nor the original. The
  // step writes the copy back first; mapping the half-converted bytes directly would give 1F 1F 1E
  // 07.
  ASSERT_GE(job.convert(), 0);
  EXPECT_EQ(*job.dos.file(kPath), job.once());
  // The second begin belongs to the new attempt; the interrupted one never got a done line.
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
      {"repaired by hand after a conversion cut short",
       [](Job& j) {
         j.convert(1);
         j.dos.set_file(kPath, {0x1F, 0x70, 0x1E, 0x08});
       },
       Verdict::kChangedAfterStop},
      {"another file put in its place after a conversion cut short",
       [](Job& j) {
         j.convert(2);
         j.dos.set_file(kPath, {0x70, 0x1F, 0x1E});
       },
       Verdict::kChangedAfterStop},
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

TEST(JobDosTest, AConversionCutShortAnywhereIsDoneAgainFromTheCopy) {
  for (int written = 0; written <= 4; ++written) {
    Job job;
    ASSERT_GE(job.convert(written), 0);
    ASSERT_GE(job.convert(), 0) << written;
    EXPECT_EQ(*job.dos.file(kPath), job.once()) << written;
  }
}

// A journal of an older version names a begin's map by its hash alone:
// the re-run with the same table knows it and converts again from the
// copy; with another table it cannot tell the job's bytes from a user's.
TEST(JobDosTest, AnOlderJournalsCutShortConversionIsRedoneWithTheSameTable) {
  for (const bool same_table : {true, false}) {
    SCOPED_TRACE(same_table ? "the same table" : "another table");
    Job job;
    ASSERT_GE(job.convert(1), 0);
    std::string text = job.file.text();
    const std::size_t at = text.find(",\"map_bytes\":\"");
    ASSERT_NE(at, std::string::npos);
    text.erase(at, text.find('"', at + 14) + 1 - at);
    dos::MemoryJournalFile old_file(text);
    Journal old_journal(old_file);
    std::string error;
    ASSERT_TRUE(old_journal.load(error)) << error;
    JobDos step(job.dos, job.store, old_journal, job.clock);
    std::array<uint8_t, 256> map = job.map;
    if (!same_table) map[0x07] = 0x70;
    step.set_map(map.data());
    const int16_t handle = step.sys_open(kPath, dos::kOpenReadWrite);
    EXPECT_EQ(handle >= 0, same_table);
    EXPECT_EQ(step.verdict(), same_table ? Verdict::kNone : Verdict::kChangedAfterStop);
    if (handle >= 0) {
      step.sys_close(handle);
      EXPECT_EQ(*job.dos.file(kPath), job.original);  // the copy put back first
    }
  }
}

// The file the job could not open for writing is met: its attributes as
// they were, so a restore after the user cleared the read-only bit for the
// job gives it back.
TEST(JobDosTest, AFileItCannotOpenIsMetWithItsAttributes) {
  Job job;
  const uint16_t before = dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrArchive;
  ASSERT_EQ(job.dos.sys_set_attributes(kPath, before), 0);
  EXPECT_LT(job.convert(), 0);
  EXPECT_EQ(job.step.verdict(), Verdict::kNone);
  EXPECT_EQ(job.events(), (std::vector<std::string>{"met"}));
  EXPECT_LT(job.convert(), 0);  // met once
  EXPECT_EQ(job.events(), (std::vector<std::string>{"met"}));

  ASSERT_EQ(job.dos.sys_set_attributes(kPath, dos::kAttrArchive), 0);
  ASSERT_GE(job.convert(), 0);
  dos::StringOutput out;
  Restorer restorer(job.dos, job.store, job.journal, job.clock, out);
  EXPECT_EQ(restorer.restore({}, {}).restored, 1u) << out.text();
  EXPECT_EQ(job.dos.sys_get_attributes(kPath), before);
  EXPECT_EQ(*job.dos.file(kPath), job.original);
}

// The order in which a job's steps reach the disks, in one log: "write" for
// a write to a file of the Dos, "sync" for its sync_writes, "append EVENT"
// for each line written to the journal file and "journal sync" for its
// sync (or a durable append).
class LoggedDos final : public dos::DosWrapper {
 public:
  LoggedDos(dos::Dos& inner, std::vector<std::string>& log) : DosWrapper(inner), log_(log) {}
  int32_t sys_write(int16_t handle, const void* buffer, uint32_t count) override {
    log_.emplace_back("write");
    return inner().sys_write(handle, buffer, count);
  }
  bool sync_writes() override {
    log_.emplace_back("sync");
    return inner().sync_writes();
  }

 private:
  std::vector<std::string>& log_;
};

class LoggedJournalFile final : public dos::JournalFile {
 public:
  explicit LoggedJournalFile(std::vector<std::string>& log) : log_(log) {}
  bool read_all(std::string& text) override {
    text.clear();
    return true;
  }
  bool append(const std::string& lines, bool durable) override {
    for (std::size_t at = 0; (at = lines.find("\"event\":\"", at)) != std::string::npos;) {
      at += 9;
      log_.push_back("append " + lines.substr(at, lines.find('"', at) - at));
    }
    if (durable) log_.emplace_back("journal sync");
    return true;
  }
  bool sync() override {
    log_.emplace_back("journal sync");
    return true;
  }

 private:
  std::vector<std::string>& log_;
};

TEST(JobDosTest, FileByFileADoneLineIsWrittenOnlyOnceItsFileIsSynced) {
  dos::MemoryDos memory;
  memory.add_directory("C:\\MENUS");
  const Bytes bytes = {0x1F, 0x70};
  memory.add_file("C:\\MENUS\\A.MEN", bytes, dos::kAttrArchive, kDate, kTime);
  memory.add_file("C:\\MENUS\\B.MEN", bytes, dos::kAttrReadOnly, kDate, kTime);
  memory.add_file("C:\\MENUS\\C.MEN", bytes, dos::kAttrArchive, kDate, kTime);
  std::vector<std::string> log;
  LoggedDos dos(memory, log);
  dos::MemoryBackupStore store;
  LoggedJournalFile file(log);
  Journal journal(file);
  std::string error;
  ASSERT_TRUE(journal.load(error)) << error;
  FixedJobClock clock("2026-12-24T20:59:10Z");
  {
    // Opened one by one (no files expected), as where copies cannot be
    // batched; the line of the file met between two conversions goes ahead
    // of the done line held.
    JobDos step(dos, store, journal, clock);
    for (const char* path : {"C:\\MENUS\\A.MEN", "C:\\MENUS\\B.MEN", "C:\\MENUS\\C.MEN"}) {
      const int16_t handle = step.sys_open(path, dos::kOpenReadWrite);
      if (handle < 0) continue;
      const uint8_t converted[] = {0x70, 0x1F};
      EXPECT_EQ(step.sys_write(handle, converted, 2), 2);
      step.sys_close(handle);
      EXPECT_TRUE(step.record_converted(path));
    }
  }
  EXPECT_EQ(log, (std::vector<std::string>{"append begin", "journal sync", "write", "append met",
                                           "sync", "append done", "append begin", "journal sync",
                                           "write", "sync", "append done"}));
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
            "Refused: C:\\MENUS\\A.MEN: changed since this job converted it: it holds neither "
            "its original nor what the job left (--force restores it all the same, keeping what "
            "it holds in the backup folder)\nC:\\*.MEN: no file of this job\n0 restored, 1 "
            "refused.\n");
  EXPECT_EQ(*job.dos.file(kPath), (Bytes{9, 9, 9, 9}));
  count = restorer.restore({"*.MEN/S"}, {.force = true});
  EXPECT_EQ(count.restored, 1u);
  EXPECT_EQ(*job.dos.file(kPath), job.original);
}

TEST(RestoreTest, ForceKeepsWhatItOverwritesAndSaysWhere) {
  Job job;
  ASSERT_GE(job.convert(), 0);
  job.dos.set_file(kPath, {9, 9, 9, 9});
  dos::StringOutput out;
  Restorer restorer(job.dos, job.store, job.journal, job.clock, out);
  EXPECT_EQ(restorer.restore({}, {.dry_run = true, .force = true}).restored, 1u);
  EXPECT_EQ(out.text(),
            "Would restore: C:\\MENUS\\A.MEN (what it holds now would be kept in the backup "
            "folder)\n1 would be restored, 0 refused.\n");
  EXPECT_EQ(job.store.copies().size(), 1u);
  out.clear();
  EXPECT_EQ(restorer.restore({}, {.force = true}).restored, 1u);
  EXPECT_EQ(out.text(),
            "Restored: C:\\MENUS\\A.MEN (what it held is kept in the backup folder as "
            "C/MENUS/A.MEN.KEPT-20261224T205910Z)\n1 restored, 0 refused.\n");
  EXPECT_EQ(job.store.copies().at("C:\\MENUS\\A.MEN.KEPT-20261224T205910Z"), (Bytes{9, 9, 9, 9}));
  EXPECT_EQ(*job.dos.file(kPath), job.original);
  // A second one in the same second does not replace the first.
  job.dos.set_file(kPath, {8, 8, 8, 8});
  EXPECT_EQ(restorer.restore({}, {.force = true}).restored, 1u);
  EXPECT_EQ(job.store.copies().at("C:\\MENUS\\A.MEN.KEPT-20261224T205910Z-2"), (Bytes{8, 8, 8, 8}));
}

// A restore stopped after any number of bytes (a kill, a failed write)
// leaves its "restoring" line; the next restore, a new process reading the
// same journal, finishes it, and a run meanwhile refuses the file.
TEST(RestoreTest, ARestoreCutShortAnywhereIsFinishedByTheNext) {
  for (const bool forced : {false, true}) {
    for (int32_t moved = 0; moved < 4; ++moved) {
      SCOPED_TRACE(std::to_string(moved) + (forced ? " bytes, forced" : " bytes"));
      Job job;
      ASSERT_GE(job.convert(), 0);
      if (forced) job.dos.set_file(kPath, {9, 9, 9, 9});
      dos::FaultDos faulty(job.dos);
      faulty.fail_call(dos::FaultDos::Op::kWrite, 1, moved);
      dos::StringOutput out;
      Restorer cut(faulty, job.store, job.journal, job.clock, out);
      EXPECT_EQ(cut.restore({}, {.force = forced}).refused, 1u);
      EXPECT_EQ(out.text(),
                "Refused: C:\\MENUS\\A.MEN: write failed (huerestore again finishes it)\n"
                "0 restored, 1 refused.\n");
      EXPECT_EQ(job.events().back(), "restoring");
      // (The last bytes of the conversion are the original's: with two
      // written the file is the original again, and a run may take it.)
      if (*job.dos.file(kPath) != job.original) {
        EXPECT_LT(job.step.sys_open(kPath, dos::kOpenReadWrite), 0);
        EXPECT_EQ(job.step.verdict(), Verdict::kRestoreCutShort);
      }

      dos::MemoryJournalFile again_file(job.file.text());
      Journal again(again_file);
      std::string error;
      ASSERT_TRUE(again.load(error)) << error;
      out.clear();
      Restorer next(job.dos, job.store, again, job.clock, out);
      EXPECT_EQ(next.restore({}, {}).restored, 1u) << out.text();
      EXPECT_EQ(*job.dos.file(kPath), job.original);
      EXPECT_EQ(job.dos.sys_get_attributes(kPath), dos::kAttrArchive | dos::kAttrHidden);
    }
  }
}

TEST(RestoreTest, ACutShortConversionIsRestoredOnlyWhenTheJobCouldHaveLeftIt) {
  Job job;
  ASSERT_GE(job.convert(1), 0);
  dos::StringOutput out;
  Restorer restorer(job.dos, job.store, job.journal, job.clock, out);
  EXPECT_EQ(restorer.restore({}, {}).restored, 1u) << out.text();
  EXPECT_EQ(*job.dos.file(kPath), job.original);

  Job edited;
  ASSERT_GE(edited.convert(1), 0);
  edited.dos.set_file(kPath, {0x70, 0x70, 0x1E, 0x08});
  out.clear();
  Restorer refusing(edited.dos, edited.store, edited.journal, edited.clock, out);
  EXPECT_EQ(refusing.restore({}, {}).refused, 1u);
  EXPECT_EQ(out.text(),
            "Refused: C:\\MENUS\\A.MEN: changed since this job converted it: its conversion "
            "was cut short, and it holds bytes the job could not have written (--force restores "
            "it all the same, keeping what it holds in the backup folder)\n0 restored, 1 "
            "refused.\n");
  EXPECT_EQ(*edited.dos.file(kPath), (Bytes{0x70, 0x70, 0x1E, 0x08}));
}

// A Dos that says where each file lives: a host file of the inode given,
// which a replace_file makes anew (and then runs `after_replace`), staged
// as the host's are: in place at the next sync_writes, unless that fails
// (`fail_sync`: the replacements are dropped).
class PlacedDos final : public dos::DosWrapper {
 public:
  explicit PlacedDos(dos::MemoryDos& inner) : DosWrapper(inner), memory_(inner) {}
  bool file_location(int16_t /*handle*/, dos::FileLocation& where) override {
    where = dos::FileLocation{};
    where.host_path = "/srv/menus/A.MEN";
    where.device = 2049;
    where.inode = inode;
    return true;
  }
  int16_t sys_replace_file(const char* path, const void* data, uint32_t size,
                           uint16_t /*attributes*/, uint16_t /*date*/, uint16_t /*time*/,
                           dos::FileLocation* where) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    staged_.emplace_back(path, Bytes(bytes, bytes + size));
    if (where != nullptr) {
      file_location(0, *where);
      where->inode = inode + staged_.size();
    }
    if (after_replace) after_replace();
    return 0;
  }
  bool sync_writes() override {
    for (const auto& [path, bytes] : staged_) {
      if (fail_sync) continue;
      memory_.set_file(path.c_str(), bytes);
      ++inode;
    }
    staged_.clear();
    return !fail_sync && inner().sync_writes();
  }
  uint64_t inode = 131;
  std::function<void()> after_replace;
  bool fail_sync = false;

 private:
  dos::MemoryDos& memory_;
  std::vector<std::pair<std::string, Bytes>> staged_;
};

// The job's conversion of its file through `placed`.
void convert_placed(Job& job, PlacedDos& placed) {
  JobDos step(placed, job.store, job.journal, job.clock);
  step.set_map(job.map.data());
  const int16_t handle = step.sys_open(kPath, dos::kOpenReadWrite);
  ASSERT_GE(handle, 0);
  const Bytes once = job.once();
  ASSERT_EQ(step.sys_write(handle, once.data(), static_cast<uint32_t>(once.size())), 4);
  step.sys_close(handle);
  ASSERT_TRUE(step.record_converted(kPath));
}

// A batch's replacements that its sync could not put in place: each file
// is refused as a write that failed, still what the job left, and the next
// restore finishes it.
TEST(RestoreTest, ReplacementsTheSyncFailsOnAreRefusedAndFinishedByTheNext) {
  Job job;
  PlacedDos placed(job.dos);
  ASSERT_NO_FATAL_FAILURE(convert_placed(job, placed));
  const Bytes once = job.once();
  placed.fail_sync = true;
  dos::StringOutput out;
  Restorer failing(placed, job.store, job.journal, job.clock, out);
  EXPECT_EQ(failing.restore({}, {}).refused, 1u);
  EXPECT_EQ(out.text(),
            "Refused: C:\\MENUS\\A.MEN: write failed (huerestore again finishes it)\n"
            "0 restored, 1 refused.\n");
  EXPECT_EQ(*job.dos.file(kPath), once);
  EXPECT_EQ(job.events().back(), "restoring");
  placed.fail_sync = false;
  out.clear();
  Restorer next(placed, job.store, job.journal, job.clock, out);
  EXPECT_EQ(next.restore({}, {}).restored, 1u) << out.text();
  EXPECT_EQ(*job.dos.file(kPath), job.original);
  EXPECT_EQ(job.events().back(), "restored");
}

// A restore that replaced the file whole and was killed before the new
// inode reached the journal: the next one takes the file at the job's
// host path, since it holds the original, and records its place; any
// other file there is still refused.
TEST(RestoreTest, AFileReplacedWholeBeforeItsPlaceWasRecordedIsFinished) {
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited since" : "as the restore left it");
    Job job;
    PlacedDos placed(job.dos);
    ASSERT_NO_FATAL_FAILURE(convert_placed(job, placed));
    placed.after_replace = [&] { job.file.fail_appends = true; };  // killed here
    dos::StringOutput out;
    Restorer cut(placed, job.store, job.journal, job.clock, out);
    EXPECT_EQ(cut.restore({}, {}).refused, 1u);
    EXPECT_EQ(job.events().back(), "restoring");
    placed.after_replace = nullptr;
    job.file.fail_appends = false;
    if (edited) job.dos.set_file(kPath, {9, 9, 9, 9});

    dos::MemoryJournalFile again_file(job.file.text());
    Journal again(again_file);
    std::string error;
    ASSERT_TRUE(again.load(error)) << error;
    out.clear();
    Restorer next(placed, job.store, again, job.clock, out);
    EXPECT_EQ(next.restore({}, {.force = true}).restored, edited ? 0u : 1u) << out.text();
    if (edited) {
      EXPECT_EQ(out.text().rfind("Refused: C:\\MENUS\\A.MEN: not the file this job converted", 0),
                0u);
    } else {
      EXPECT_EQ(again.find(kPath)->place.inode, 132u);
    }
  }
}

// Only where the job took it: another file at the same DOS path (a copied
// tree, a file put in its place) is refused with the job's place named,
// --force or not; --moved goes by the contents alone.
TEST(RestoreTest, RestoresOnlyWhereTheJobTookTheFile) {
  Job job;
  PlacedDos placed(job.dos);
  JobDos step(placed, job.store, job.journal, job.clock);
  step.set_map(job.map.data());
  const int16_t handle = step.sys_open(kPath, dos::kOpenReadWrite);
  ASSERT_GE(handle, 0);
  step.sys_close(handle);
  placed.inode = 132;
  dos::StringOutput out;
  Restorer restorer(placed, job.store, job.journal, job.clock, out);
  for (const RestoreOptions options : {RestoreOptions{}, RestoreOptions{.force = true}}) {
    out.clear();
    EXPECT_EQ(restorer.restore({}, options).refused, 1u);
    EXPECT_EQ(out.text(),
              "Refused: C:\\MENUS\\A.MEN: not the file this job converted (the job took it from "
              "/srv/menus/A.MEN; run huerestore there, or give --moved for a tree moved on "
              "purpose)\n0 restored, 1 refused.\n");
  }
  out.clear();
  EXPECT_EQ(restorer.list({}, {}).refused, 1u);
  EXPECT_EQ(out.text(),
            "C:\\MENUS\\A.MEN: not here: not the file this job converted (the job took it from "
            "/srv/menus/A.MEN; run huerestore there, or give --moved for a tree moved on "
            "purpose)\n  at /srv/menus/A.MEN; taken 2026-12-24 20:59:10 UTC, conversion begun "
            "2026-12-24 20:59:10 UTC\n1 file of this job: 1 not here.\n");
  out.clear();
  EXPECT_EQ(restorer.restore({}, {.moved = true}).restored, 1u) << out.text();
}

TEST(RestoreTest, AFileNotThereOrOnADriveNotMappedNamesTheJobsPlace) {
  Job job;
  ASSERT_GE(job.convert(), 0);
  JournalEntry begin = job.journal.find(kPath)->first_begin;
  begin.path = "D:\\A.MEN";
  begin.image = "/srv/disk.img";
  begin.partition = 2;
  ASSERT_TRUE(job.journal.append(begin));
  job.store.add_copy("D:\\A.MEN", job.original);
  job.dos.set_file(kPath, {});
  ASSERT_TRUE(job.dos.sys_get_attributes(kPath) >= 0);
  dos::MemoryDos empty;
  empty.add_directory("C:\\MENUS");
  dos::StringOutput out;
  Restorer restorer(empty, job.store, job.journal, job.clock, out);
  EXPECT_EQ(restorer.restore({}, {}).refused, 2u);
  EXPECT_EQ(out.text(),
            "Refused: C:\\MENUS\\A.MEN: not found here (the job took it from an unknown place: "
            "run huerestore where the job ran, with its HUESHIFT_DRIVES)\n"
            "Refused: D:\\A.MEN: cannot open: drive D: is not mapped (the job took it from image "
            "/srv/disk.img partition 2; map it with HUESHIFT_DRIVES as the job did)\n"
            "0 restored, 2 refused.\n");
}

TEST(RestoreTest, ListsEachFileWithItsStateAndACount) {
  Job job;
  ASSERT_GE(job.convert(), 0);
  dos::StringOutput out;
  Restorer restorer(job.dos, job.store, job.journal, job.clock, out);
  EXPECT_EQ(restorer.list({"*.MEN/S"}, {}).refused, 0u);
  EXPECT_EQ(out.text(),
            "C:\\MENUS\\A.MEN: converted\n  at an unknown place; taken 2026-12-24 20:59:10 UTC, "
            "converted 2026-12-24 20:59:10 UTC\n1 file of this job: 1 converted.\n");
  job.dos.set_file(kPath, {9, 9, 9, 9});
  out.clear();
  restorer.list({}, {});
  EXPECT_EQ(out.text(),
            "C:\\MENUS\\A.MEN: changed since: neither its original nor what the job left\n  at "
            "an unknown place; taken 2026-12-24 20:59:10 UTC, converted 2026-12-24 20:59:10 "
            "UTC\n1 file of this job: 1 changed since.\n");
  EXPECT_EQ(job.events(), (std::vector<std::string>{"begin", "done"}));
}

TEST(RestoreTest, SpecificationsChooseByDriveDirectoryAndName) {
  struct Case {
    const char* spec;
    const char* path;
    bool chosen;
  };
  // Without /S a specification covers one directory, and without a directory that is the root.
  // Letter case does not matter, a trailing backslash takes every name in the directory, and ?
  // stands for one character, so it does not cover AB.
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
  // Starts as true, so the check below proves that the call itself cleared it for the doubled
  // backslash.
  bool valid = true;
  EXPECT_FALSE(spec_chooses("C:\\A\\\\B.MEN", "C:\\A.MEN", valid));
  EXPECT_FALSE(valid);
}

}  // namespace
}  // namespace hueshift::job
