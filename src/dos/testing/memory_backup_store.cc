/*
 * Keeps backup copies in maps in memory and makes chosen steps fail on demand. A streamed copy
 * goes through begin_copy, append_copy and then finish_copy or replace_copy, and joins the kept
 * copies only at that last step. A staged copy arrives whole and waits until commit_copies moves
 * it over. Both paths ask the same table of faults, which holds one countdown per step.
 */
#include "dos/testing/memory_backup_store.h"

#include <algorithm>

namespace hueshift::dos {

void MemoryBackupStore::fail_step(Step step, int nth, int64_t stored) {
  faults_[step] = Fault{nth, stored};
}

bool MemoryBackupStore::fails(Step step) {
  // With nth 2 the first call counts down to 1 and passes, the second reaches 0 and fails, and
  // later calls pass because 0 means no fault.
  auto it = faults_.find(step);
  if (it == faults_.end() || it->second.countdown == 0) return false;
  return --it->second.countdown == 0;
}

BackupStore::Lookup MemoryBackupStore::find_copy(const char* dos_path) {
  if (fails(Step::kFind)) return Lookup::kFailed;
  return copies_.count(dos_path) != 0 ? Lookup::kPresent : Lookup::kAbsent;
}

bool MemoryBackupStore::begin_copy(const char* dos_path) {
  if (in_progress_ || fails(Step::kBegin)) return false;
  in_progress_ = true;
  pending_path_ = dos_path;
  pending_.clear();
  return true;
}

bool MemoryBackupStore::can_begin_copy(const char*) {
  // Only looks at the countdown, so asking does not use up the fault; 1 means the next begin_copy
  // would fail.
  const auto it = faults_.find(Step::kBegin);
  return !in_progress_ && (it == faults_.end() || it->second.countdown != 1);
}

bool MemoryBackupStore::append_copy(const void* data, std::size_t size) {
  if (!in_progress_) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (fails(Step::kAppend)) {
    const int64_t stored = faults_[Step::kAppend].stored;
    // With stored 5 and size 8, five bytes are kept and the call still fails; the copy stays in
    // progress until it is ended or abandoned.
    if (stored > 0) {
      pending_.insert(pending_.end(), bytes,
                      bytes + std::min<std::size_t>(size, static_cast<std::size_t>(stored)));
    }
    return false;
  }
  pending_.insert(pending_.end(), bytes, bytes + size);
  return true;
}

bool MemoryBackupStore::end_copy(bool replace) {
  if (!in_progress_) return false;
  if (fails(Step::kFinish)) {
    // A failed finish drops the pending bytes and counts in abandoned().
    abandon_copy();
    return false;
  }
  in_progress_ = false;
  if (replace) {
    copies_[pending_path_] = std::move(pending_);
  } else {
    // A copy already there is never replaced.
    copies_.emplace(pending_path_, std::move(pending_));
  }
  pending_.clear();
  return true;
}

bool MemoryBackupStore::stage_copy(const char* dos_path, std::vector<uint8_t>& bytes) {
  if (fails(Step::kFinish)) return false;
  staged_.emplace(dos_path, std::move(bytes));
  return true;
}

bool MemoryBackupStore::replace_copy() { return end_copy(true); }

bool MemoryBackupStore::commit_copies() {
  // A copy already there is never replaced.
  for (auto& [path, bytes] : staged_) copies_.emplace(path, std::move(bytes));
  staged_.clear();
  return true;
}

bool MemoryBackupStore::finish_copy() { return end_copy(false); }

void MemoryBackupStore::abandon_copy() {
  if (!in_progress_) return;
  in_progress_ = false;
  pending_.clear();
  ++abandoned_;
}

std::string MemoryBackupStore::copy_name(const char* dos_path) {
  std::string name = dos_path;
  if (name.size() < 3 || name[1] != ':') return "";
  // Dropping the colon turns C:\WORK\F into C/WORK/F.
  name.erase(1, 1);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

bool MemoryBackupStore::read_copy(const char* dos_path, std::vector<uint8_t>& bytes) {
  const auto found = copies_.find(dos_path);
  if (found == copies_.end()) return false;
  bytes = found->second;
  return true;
}

}  // namespace hueshift::dos
