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
//   write): the original copy is written back first, so that the file ends
//   as if converted once;
// - converted with another map: converted again, on top (on_top());
// - anything else: refused as changed since (kChangedSince), or, where a
//   conversion on top of another was cut short, kStoppedOnTop.
// After a file has been converted whole and closed, record_converted writes
// its "done" line. A journal line or a copy that cannot be written is a
// backup that cannot be made: the file is not opened, and stays untouched.
#pragma once

#include <array>
#include <cstdint>
#include <string>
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
    kNone,          // the open went ahead (or failed in the inner Dos)
    kLeftAsIs,      // already converted by this job: not opened
    kBackupFailed,  // the copy or the journal line could not be made
    kForeignCopy,   // a copy this job did not make is in the folder
    kChangedSince,  // neither the original nor what this job left
    kStoppedOnTop,  // a conversion over an earlier one was cut short
    kCopyDamaged,   // the copy to convert again from is missing or altered
  };

  // `inner`, `store`, `journal` and `clock` must outlive the step.
  JobDos(dos::Dos& inner, dos::BackupStore& store, Journal& journal, JobClock& clock);

  // The attribute map of the run (256 bytes), before the first open.
  void set_map(const uint8_t* map);

  // Opens for reading as `inner` does; for writing as described above.
  int16_t sys_open(const char* path, uint16_t mode) override;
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
  int16_t refuse(int16_t handle, Verdict verdict);
  bool read_facts(const char* path, int16_t handle, Facts& facts, bool copy);
  bool write_begin(const char* path, const Facts& facts, const std::string& before,
                   const std::string& copy_sha256);
  bool keep_copy(const char* path, const Facts& facts, const FileHistory& history);
  Verdict check_copy(const char* path, const Facts& facts, const FileHistory& history,
                     std::vector<uint8_t>& bytes);
  bool write_over(int16_t handle, const std::vector<uint8_t>& bytes);

  dos::BackupStore& store_;
  Journal& journal_;
  JobClock& clock_;
  std::string map_;
  Verdict verdict_ = Verdict::kNone;
  std::string converted_at_;
  bool on_top_ = false;
  bool from_copy_ = false;
  std::array<uint8_t, 32768> buffer_{};
};

}  // namespace hueshift::job
