// A backup folder held in memory, for tests: the copies by DOS path, and
// faults at any step of making one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dos/backup_store.h"

namespace hueshift::dos {

class MemoryBackupStore final : public BackupStore {
 public:
  enum class Step { kFind, kBegin, kAppend, kFinish };

  // --- Inspection ----------------------------------------------------------
  // The copies kept, by the DOS path they were made for.
  const std::map<std::string, std::vector<uint8_t>>& copies() const { return copies_; }
  bool copy_in_progress() const { return in_progress_; }
  int abandoned() const { return abandoned_; }
  // Puts a copy in place, as an earlier run would have left it.
  void add_copy(const std::string& dos_path, std::vector<uint8_t> bytes) {
    copies_[dos_path] = std::move(bytes);
  }

  // --- Faults --------------------------------------------------------------
  // The `nth` (1-based, counted from now) call of `step` fails: find_copy
  // with kFailed, the others with false. With `stored` >= 0 a failing
  // append stores that many bytes first (a full disk).
  void fail_step(Step step, int nth, int64_t stored = -1);

  // --- BackupStore ---------------------------------------------------------
  Lookup find_copy(const char* dos_path) override;
  bool begin_copy(const char* dos_path) override;
  bool append_copy(const void* data, std::size_t size) override;
  bool finish_copy() override;
  void abandon_copy() override;
  bool can_stage() const override { return true; }
  // A kFinish fault fails it as it fails finish_copy.
  bool stage_copy(const char* dos_path, std::vector<uint8_t>& bytes) override;
  bool commit_copies() override;
  bool replace_copy() override;
  void abandon_staged() override { staged_.clear(); }
  // Copies staged, not yet committed.
  std::size_t staged() const { return staged_.size(); }
  // False while a kBegin fault is pending for the next begin_copy.
  bool can_begin_copy(const char* dos_path) override;
  std::string copy_name(const char* dos_path) override;
  bool read_copy(const char* dos_path, std::vector<uint8_t>& bytes) override;

 private:
  struct Fault {
    int countdown = 0;  // 0: none
    int64_t stored = -1;
  };
  bool fails(Step step);
  // Ends the copy in progress; with `replace` in place of one there.
  bool end_copy(bool replace);

  std::map<std::string, std::vector<uint8_t>> copies_;
  std::map<Step, Fault> faults_;
  bool in_progress_ = false;
  std::string pending_path_;
  std::vector<uint8_t> pending_;
  std::map<std::string, std::vector<uint8_t>> staged_;
  int abandoned_ = 0;
};

}  // namespace hueshift::dos
