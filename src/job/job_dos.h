// The job step: a Dos in front of the run's own that, with a backup folder
// and its journal, makes every file converted once per job. Whenever a file
// is opened for writing it reads the file and the journal's history of it:
// - no history: a copy already in the folder was not made by this job and
//   is refused; otherwise the copy is made and a "begin" line written
//   before the open returns (so before the first write);
// - converted with the same map and still as the conversion left it: not
//   opened (kLeftAsIs), converted_at() says when; so too under another DOS
//   path of the same file (the journal knows where each file lives);
// - begun from the original but not finished (a stop, a kill, a failed
//   write), and holding only what that conversion could have left
//   (journal.h, cut_short.h): the original copy is written back first, so
//   that the file ends as if converted once; holding anything else, it is
//   the user's since: refused (kChangedAfterStop), never overwritten;
// - converted with another map: converted again, on top (on_top());
// - anything else: refused as changed since (kChangedSince), or, where a
//   conversion on top of another was cut short, kStoppedOnTop.
// A file it knows nothing of that cannot be opened for writing (read-only,
// in use) gets a "met" line with its attributes, for the restore.
// After a file has been converted whole and closed, record_converted writes
// its "done" line. A journal line or a copy that cannot be written is a
// backup that cannot be made: the file is not opened, and stays untouched.
//
// Group commit: told which files the run opens next (expect), the step
// prepares them in a batch before the first of them is opened: for each file
// that is new to the job, or whose history asks only for a begin line and a
// copy the job already holds or may make from the file as it is, its bytes
// are kept for its copy (staged in the store) and its begin line held; then
// one sync makes the batch's lines durable and one more its copies, written
// under their names (see journal.h for why that is enough). A store that
// cannot stage copies (Windows') has no batches. A file the batch left out
// (one that cannot be opened for writing, one to refuse or to leave as it
// is, one whose conversion was cut short) is opened one by one as above when
// its turn comes. A batch ends before a second DOS path of a file already in
// it, so that the first is converted, and its done line taken, before the
// second is looked at. A prepared file's open is closed with
// sys_close_keeping, so that a backend that can keep it open (the host's)
// hands it, still locked, to the file's own open when its turn comes, once
// it finds that the path still names it; the files kept and never opened
// again are released when the next batch is prepared. A prepared file
// found changed when its turn comes (its size, date or time) is refused as
// kChangedSince. A file's facts are read through its handle where the
// backend tells them (file_location, file_attributes).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dos/backup_store.h"
#include "dos/wrap/dos_wrapper.h"
#include "job/job_clock.h"
#include "job/journal.h"
#include "job/sha256.h"

namespace hueshift::job {

// What a run's observer is told of a file that from_copy() is true of.
inline constexpr const char* kFromCopyNote = "converted again from its copy";

class JobDos final : public dos::DosWrapper {
 public:
  enum class Verdict {
    kNone,              // the open went ahead (or failed in the inner Dos)
    kLeftAsIs,          // already converted by this job: not opened
    kBackupFailed,      // the copy or the journal line could not be made
    kForeignCopy,       // a copy this job did not make is in the folder
    kChangedSince,      // neither the original nor what this job left
    kChangedAfterStop,  // cut short, and holding bytes the conversion could not have left
    kStoppedOnTop,      // a conversion over an earlier one was cut short
    kCopyDamaged,       // the copy to convert again from is missing or altered
    kRestoreCutShort,   // a restore of it was cut short: huerestore finishes it
  };

  // `inner`, `store`, `journal` and `clock` must outlive the step.
  JobDos(dos::Dos& inner, dos::BackupStore& store, Journal& journal, JobClock& clock);
  // The done lines still held are written once `inner` has synced the
  // files they name.
  ~JobDos() override;
  JobDos(const JobDos&) = delete;
  JobDos& operator=(const JobDos&) = delete;

  // The attribute map of the run (256 bytes), before the first open.
  void set_map(const uint8_t* map);

  // The DOS paths the run opens for writing next, in that order, each
  // exactly as it will be opened; replaces the files expected before. Not
  // heeded with a store that cannot stage copies.
  void expect(std::vector<std::string> paths);

  // Opens for reading as `inner` does; for writing as described above.
  int16_t sys_open(const char* path, uint16_t mode) override;
  // Closes as `inner` does; the file last opened for writing is first read
  // through its handle, for its done line.
  int16_t sys_close(int16_t handle) override;
  // Searches are not its business: the walk's hint goes on to `inner`.
  uint16_t sys_find_first_hinted(const char* pattern, uint16_t mask,
                                 const dos::FcbName& files) override {
    return inner().sys_find_first_hinted(pattern, mask, files);
  }

  // After the file `path`, opened for writing, was converted whole and
  // closed: its "done" line. False when it cannot be written.
  bool record_converted(const char* path);

  // What the last open for writing found.
  Verdict verdict() const { return verdict_; }
  // With kLeftAsIs: when the conversion was done ("2026-12-24T20:59:10Z").
  const std::string& converted_at() const { return converted_at_; }
  // The last open converts over a conversion made with another map.
  bool on_top() const { return on_top_; }
  // The last open found a conversion cut short, and wrote the original copy
  // back over it: the file is converted again from its copy.
  bool from_copy() const { return from_copy_; }

 private:
  struct Facts {
    std::string sha256;
    uint32_t size = 0;
    uint16_t attributes = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    dos::FileLocation where;
  };
  enum class Left { kYes, kNo, kFailed };
  // A file of the batch, made ready: its begin line and copy are durable
  // once the batch is committed.
  struct Prepared {
    uint32_t size = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    bool on_top = false;
    std::string place;  // place_key of the file the batch read ("" where not known)
  };
  enum class Preparation { kPrepared, kLeftOut, kBatchEnds };
  // The largest file whose copy is staged in memory; a larger one is
  // copied on its own.
  static constexpr std::size_t kMaxStaged = std::size_t{16} << 20;

  int16_t refuse(int16_t handle, Verdict verdict);
  void note_met(const char* path);
  Left could_have_left(int16_t handle, const FileHistory& history,
                       const std::vector<uint8_t>& copy);
  int16_t open_for_writing(const char* path, uint16_t mode);
  int16_t open_one(const char* path, uint16_t mode);
  int16_t open_prepared(const char* path, uint16_t mode, const Prepared& prepared);
  void prepare_from(std::size_t first);
  Preparation prepare_one(const char* path, Prepared& prepared,
                          std::unordered_set<std::string>& places);
  bool stage_copy_of(const char* path, int16_t handle, const Facts& facts,
                     const std::string& original);
  bool copy_intact(const char* path, const FileHistory& history);
  // With `through` (a handle open on the file) the bytes are read there,
  // from the start, and it is left at offset 0; facts.where is then the
  // caller's. With `bytes` they are kept there too (at most kMaxStaged).
  bool read_facts(const char* path, int16_t handle, Facts& facts, bool copy, int16_t through = -1,
                  std::vector<uint8_t>* bytes = nullptr);
  // With `durable`, appended and synced; otherwise held, to be made durable
  // with its batch.
  bool write_begin(const char* path, const Facts& facts, const std::string& before,
                   const std::string& copy_sha256, bool durable = true);
  // The hash of the first `size` bytes (all when negative) of the file
  // open at `handle`, read through it from the start.
  bool hash_through(int16_t handle, std::string& hex, int32_t size);
  bool keep_copy(const char* path, const Facts& facts, const FileHistory& history);
  Verdict check_copy(const char* path, const Facts& facts, const FileHistory& history,
                     std::vector<uint8_t>& bytes);
  bool write_over(int16_t handle, const std::vector<uint8_t>& bytes);

  dos::BackupStore& store_;
  Journal& journal_;
  JobClock& clock_;
  std::string map_;
  std::string map_bytes_;
  Verdict verdict_ = Verdict::kNone;
  std::string converted_at_;
  bool on_top_ = false;
  std::vector<std::string> expected_;
  std::size_t next_expected_ = 0;  // where the next open is looked for
  std::size_t batch_end_ = 0;      // the expected files before it had their batch
  std::unordered_map<std::string, Prepared> prepared_;  // by journal key
  int16_t written_ = -1;                                // the handle last opened for writing
  int32_t written_size_ = -1;                           // its size when known
  std::string written_path_;
  std::string closed_path_;  // the file last closed from written_, and its hash
  std::string closed_sha256_;
  bool batch_failed_ = false;  // the last batch could not be committed
  bool from_copy_ = false;
  std::array<uint8_t, 32768> buffer_{};
};

}  // namespace hueshift::job
