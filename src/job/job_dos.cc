#include "job/job_dos.h"

#include <algorithm>

namespace hueshift::job {

using Event = JournalEntry::Event;

JobDos::JobDos(dos::Dos& inner, dos::BackupStore& store, Journal& journal, JobClock& clock)
    : DosWrapper(inner), store_(store), journal_(journal), clock_(clock) {
  std::array<uint8_t, 256> identity{};
  for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<uint8_t>(i);
  set_map(identity.data());
}

void JobDos::set_map(const uint8_t* map) { map_ = digest_hex(sha256(map, 256)); }

int16_t JobDos::refuse(int16_t handle, Verdict verdict) {
  inner().sys_close(handle);
  verdict_ = verdict;
  return -1;
}

int16_t JobDos::sys_open(const char* path, uint16_t mode) {
  if ((mode & 0x07) == dos::kOpenRead) return inner().sys_open(path, mode);
  verdict_ = Verdict::kNone;
  on_top_ = false;
  from_copy_ = false;
  // The file is opened first: one that cannot be written (read-only, say)
  // fails as it would without the job, and is neither read nor copied.
  const int16_t handle = inner().sys_open(path, mode);
  if (handle < 0) return handle;
  const FileHistory* history = journal_.find(path);
  Facts facts;
  if (history == nullptr) {
    // The same file under another DOS path (a hard link, one folder under
    // two letters), converted by this job and as that left it: as above.
    dos::FileLocation where;
    const FileHistory* other =
        inner().file_location(handle, where) ? journal_.find_place(path, where) : nullptr;
    if (other != nullptr && other->last.event == Event::kDone && other->last.map == map_) {
      if (!read_facts(path, handle, facts, false)) return refuse(handle, Verdict::kBackupFailed);
      if (facts.sha256 == other->last.sha256) {
        converted_at_ = other->last.at;
        return refuse(handle, Verdict::kLeftAsIs);
      }
    }
    // A copy is begun while the file is read, and put in place once the
    // begin line is durable.
    switch (store_.find_copy(path)) {
      case dos::BackupStore::Lookup::kPresent:
        return refuse(handle, Verdict::kForeignCopy);
      case dos::BackupStore::Lookup::kFailed:
        return refuse(handle, Verdict::kBackupFailed);
      case dos::BackupStore::Lookup::kAbsent:
        break;
    }
    if (!read_facts(path, handle, facts, true)) return refuse(handle, Verdict::kBackupFailed);
    if (!write_begin(path, facts, facts.sha256, facts.sha256) || !store_.finish_copy()) {
      store_.abandon_copy();
      return refuse(handle, Verdict::kBackupFailed);
    }
    return handle;
  }
  if (!read_facts(path, handle, facts, false)) return refuse(handle, Verdict::kBackupFailed);
  const std::string& original = history->first_begin.copy_sha256;
  const JournalEntry& last = history->last;
  switch (last.event) {
    case Event::kDone:
      if (facts.sha256 == last.sha256) {
        if (last.map == map_) {
          converted_at_ = last.at;
          return refuse(handle, Verdict::kLeftAsIs);
        }
        on_top_ = true;
      } else if (facts.sha256 != original) {
        return refuse(handle, Verdict::kChangedSince);
      }
      break;
    case Event::kBegin: {
      if (facts.sha256 == last.sha256) break;  // begun, not yet written
      if (last.sha256 != original) return refuse(handle, Verdict::kStoppedOnTop);
      // Cut short while converting the original: from the copy again.
      std::vector<uint8_t> bytes;
      if (const Verdict bad = check_copy(path, facts, *history, bytes); bad != Verdict::kNone) {
        return refuse(handle, bad);
      }
      if (!write_begin(path, facts, original, original) || !write_over(handle, bytes)) {
        return refuse(handle, Verdict::kBackupFailed);
      }
      from_copy_ = true;
      return handle;
    }
    case Event::kRestored:
      if (facts.sha256 != original) return refuse(handle, Verdict::kChangedSince);
      break;
  }
  if (!write_begin(path, facts, facts.sha256, original)) {
    return refuse(handle, Verdict::kBackupFailed);
  }
  if (!keep_copy(path, facts, *history)) return refuse(handle, Verdict::kBackupFailed);
  return handle;
}

// The file's hash, size, attributes, date, time and place, read through a
// handle of its own; with `copy`, its bytes also go to a copy begun in the
// store (not yet finished).
bool JobDos::read_facts(const char* path, int16_t handle, Facts& facts, bool copy) {
  const int32_t attributes = inner().sys_get_attributes(path);
  facts.attributes = attributes >= 0 ? static_cast<uint16_t>(attributes) : 0;
  if (inner().sys_get_date_time(handle, facts.date, facts.time) != 0) facts.date = facts.time = 0;
  if (!inner().file_location(handle, facts.where)) facts.where = dos::FileLocation{};
  const int16_t source = inner().sys_open(path, dos::kOpenRead);
  if (source < 0) return false;
  bool ok = !copy || store_.begin_copy(path);
  const bool begun = copy && ok;
  // The whole file, as large as it is when the reading starts.
  const int32_t size = ok ? inner().sys_seek(source, 0, dos::kSeekFromEnd) : -1;
  ok = size >= 0 && inner().sys_seek(source, 0, dos::kSeekFromStart) == 0;
  Sha256 hash;
  int64_t left = size;
  while (ok && left > 0) {
    const auto want = static_cast<uint16_t>(std::min<int64_t>(left, buffer_.size()));
    const int32_t got = inner().sys_read(source, buffer_.data(), want);
    ok = got == want && (!copy || store_.append_copy(buffer_.data(), want));
    if (ok) hash.update(buffer_.data(), want);
    left -= want;
  }
  if (inner().sys_close(source) != 0) ok = false;
  if (!ok && begun) store_.abandon_copy();
  facts.size = static_cast<uint32_t>(std::max<int32_t>(size, 0));
  facts.sha256 = digest_hex(hash.finish());
  return ok;
}

bool JobDos::write_begin(const char* path, const Facts& facts, const std::string& before,
                         const std::string& copy_sha256) {
  JournalEntry entry;
  entry.event = Event::kBegin;
  entry.at = clock_.now();
  entry.path = journal_key(path);
  entry.host = facts.where.host_path;
  entry.device = facts.where.device;
  entry.inode = facts.where.inode;
  entry.image = facts.where.image_path;
  entry.partition = facts.where.partition;
  entry.entry = facts.where.entry_offset;
  entry.size = facts.size;
  entry.attributes = facts.attributes;
  entry.date = facts.date;
  entry.time = facts.time;
  entry.sha256 = before;
  entry.map = map_;
  entry.copy = store_.copy_name(path);
  entry.copy_sha256 = copy_sha256;
  return journal_.append(entry);
}

// The copy this job made stays; one lost since is made again while the
// file still holds the original.
bool JobDos::keep_copy(const char* path, const Facts& facts, const FileHistory& history) {
  switch (store_.find_copy(path)) {
    case dos::BackupStore::Lookup::kPresent:
      return true;
    case dos::BackupStore::Lookup::kFailed:
      return false;
    case dos::BackupStore::Lookup::kAbsent:
      break;
  }
  if (facts.sha256 != history.first_begin.copy_sha256) return false;
  Facts again;
  const int16_t none = -1;
  if (!read_facts(path, none, again, true)) return false;
  if (again.sha256 != facts.sha256) {
    store_.abandon_copy();
    return false;
  }
  return store_.finish_copy();
}

// The copy to convert again from, when it is the job's original. A
// conversion never changes a file's size: one of another size than its copy
// has been changed since.
JobDos::Verdict JobDos::check_copy(const char* path, const Facts& facts, const FileHistory& history,
                                   std::vector<uint8_t>& bytes) {
  if (!store_.read_copy(path, bytes) ||
      digest_hex(sha256(bytes.data(), bytes.size())) != history.first_begin.copy_sha256) {
    return Verdict::kCopyDamaged;
  }
  return bytes.size() == facts.size ? Verdict::kNone : Verdict::kChangedSince;
}

bool JobDos::write_over(int16_t handle, const std::vector<uint8_t>& bytes) {
  if (inner().sys_seek(handle, 0, dos::kSeekFromStart) != 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto piece = static_cast<uint16_t>(std::min<std::size_t>(bytes.size() - done, 32768));
    if (inner().sys_write(handle, bytes.data() + done, piece) != piece) return false;
    done += piece;
  }
  return inner().sys_seek(handle, 0, dos::kSeekFromStart) == 0;
}

bool JobDos::record_converted(const char* path) {
  const int16_t source = inner().sys_open(path, dos::kOpenRead);
  if (source < 0) return false;
  Sha256 hash;
  bool ok = true;
  for (;;) {
    const int32_t got = inner().sys_read(source, buffer_.data(), buffer_.size());
    if (got < 0) ok = false;
    if (got <= 0) break;
    hash.update(buffer_.data(), static_cast<std::size_t>(got));
  }
  if (inner().sys_close(source) != 0) ok = false;
  if (!ok) return false;
  JournalEntry entry;
  entry.event = Event::kDone;
  entry.at = clock_.now();
  entry.path = journal_key(path);
  entry.sha256 = digest_hex(hash.finish());
  entry.map = map_;
  return journal_.append(entry, false);
}

}  // namespace hueshift::job
