#include "job/job_dos.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "job/cut_short.h"

namespace hueshift::job {

using Event = JournalEntry::Event;

JobDos::JobDos(dos::Dos& inner, dos::BackupStore& store, Journal& journal, JobClock& clock)
    : DosWrapper(inner), store_(store), journal_(journal), clock_(clock) {
  std::array<uint8_t, 256> identity{};
  for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<uint8_t>(i);
  set_map(identity.data());
}

void JobDos::set_map(const uint8_t* map) {
  map_ = digest_hex(sha256(map, 256));
  map_bytes_ = map_bytes_hex(map);
}

int16_t JobDos::refuse(int16_t handle, Verdict verdict) {
  inner().sys_close(handle);
  verdict_ = verdict;
  return -1;
}

JobDos::~JobDos() {
  inner().release_kept();
  // The done lines held, once the files they name are durable; lost
  // otherwise, which only makes the next run convert those files again
  // from their copies.
  if (!journal_.holds()) return;
  if (inner().sync_writes()) {
    journal_.write_held();
  } else {
    journal_.drop_held();
  }
}

void JobDos::expect(std::vector<std::string> paths) {
  // A store that cannot stage copies (Windows') makes each durable on its
  // own, after its begin line: every file is then opened one by one.
  if (!store_.can_stage()) paths.clear();
  inner().release_kept();
  expected_ = std::move(paths);
  next_expected_ = 0;
  batch_end_ = 0;
  prepared_.clear();
}

int16_t JobDos::sys_open(const char* path, uint16_t mode) {
  if ((mode & 0x07) == dos::kOpenRead) return inner().sys_open(path, mode);
  written_size_ = -1;
  const int16_t handle = open_for_writing(path, mode);
  written_ = handle;
  written_path_ = path;
  closed_path_.clear();
  return handle;
}

int16_t JobDos::sys_close(int16_t handle) {
  if (handle >= 0 && handle == written_) {
    written_ = -1;
    if (hash_through(handle, closed_sha256_, written_size_)) closed_path_ = written_path_;
  }
  return inner().sys_close(handle);
}

bool JobDos::hash_through(int16_t handle, std::string& hex, int32_t size) {
  if (size < 0) size = inner().sys_seek(handle, 0, dos::kSeekFromEnd);
  if (size < 0 || inner().sys_seek(handle, 0, dos::kSeekFromStart) != 0) return false;
  Sha256 hash;
  for (int64_t left = size; left > 0;) {
    const auto want = static_cast<uint16_t>(std::min<int64_t>(left, buffer_.size()));
    if (inner().sys_read(handle, buffer_.data(), want) != want) return false;
    hash.update(buffer_.data(), want);
    left -= want;
  }
  hex = digest_hex(hash.finish());
  return true;
}

int16_t JobDos::open_for_writing(const char* path, uint16_t mode) {
  verdict_ = Verdict::kNone;
  on_top_ = false;
  from_copy_ = false;
  std::size_t at = next_expected_;
  while (at < expected_.size() && expected_[at] != path) ++at;
  if (at < expected_.size()) {
    next_expected_ = at + 1;
    if (at >= batch_end_) prepare_from(at);
    const auto found = prepared_.find(journal_key(path));
    if (found != prepared_.end()) {
      const Prepared prepared = std::move(found->second);
      prepared_.erase(found);
      return open_prepared(path, mode, prepared);
    }
  }
  return open_one(path, mode);
}

// Prepares the expected files from `first` on, up to the end of the list
// or to a second path of a file already prepared, then commits the batch.
void JobDos::prepare_from(std::size_t first) {
  // The files of the batch before that were kept and never opened again.
  inner().release_kept();
  prepared_.clear();
  batch_failed_ = false;
  std::unordered_set<std::string> places;
  std::size_t at = first;
  for (; at < expected_.size() && inner().stop_requested() == 0; ++at) {
    Prepared prepared;
    const Preparation result = prepare_one(expected_[at].c_str(), prepared, places);
    if (result == Preparation::kBatchEnds) break;
    if (result == Preparation::kPrepared) prepared_[journal_key(expected_[at])] = prepared;
  }
  // At least the first file is looked at, so that a batch always moves on.
  batch_end_ = std::max(at, first + 1);
  if (prepared_.empty()) return;
  // The begin lines are durable before any copy is written: a copy never
  // stands in the folder without this job's line for it (and one that a
  // power cut left incomplete is told by the line's hash). The done lines
  // of the batch before go with them, once the files they name are
  // durable, so that no line says a file is converted that a power cut
  // leaves half written.
  if (!inner().sync_writes()) {
    journal_.drop_held();
    store_.abandon_staged();
    batch_failed_ = true;
    return;
  }
  if (!journal_.sync()) {
    store_.abandon_staged();
    batch_failed_ = true;
    return;
  }
  batch_failed_ = !store_.commit_copies();
}

// One file of a batch: its copy staged and its begin line appended, or
// left out for open_one. `places` holds where the files looked at in this
// batch live; a second path of one of them ends the batch.
JobDos::Preparation JobDos::prepare_one(const char* path, Prepared& prepared,
                                        std::unordered_set<std::string>& places) {
  // Opened for writing as the conversion will: one that cannot be is left
  // to fail at its turn, neither read nor copied.
  const int16_t handle = inner().sys_open(path, dos::kOpenReadWrite);
  if (handle < 0) return Preparation::kLeftOut;
  Facts facts;
  if (!inner().file_location(handle, facts.where)) facts.where = dos::FileLocation{};
  const std::string place = place_key(facts.where);
  if (!place.empty() && !places.insert(place).second) {
    inner().sys_close(handle);
    return Preparation::kBatchEnds;
  }
  const FileHistory* history = journal_.find(path);
  bool ok = false;
  if (history == nullptr) {
    // Maybe to be left as it is, as converted under another path: open_one
    // tells.
    const FileHistory* other = place.empty() ? nullptr : journal_.find_place(path, facts.where);
    const bool maybe_left =
        other != nullptr && other->last.event == Event::kDone && other->last.map == map_;
    std::vector<uint8_t> bytes;
    ok = !maybe_left && store_.can_stage() &&
         store_.find_copy(path) == dos::BackupStore::Lookup::kAbsent &&
         read_facts(path, handle, facts, false, handle, &bytes);
    if (ok) {
      write_begin(path, facts, facts.sha256, facts.sha256, false);
      ok = store_.stage_copy(path, bytes);
    }
  } else if (read_facts(path, handle, facts, false, handle)) {
    const std::string& original = history->first_begin.copy_sha256;
    const JournalEntry& last = history->last;
    switch (last.event) {
      case Event::kDone:
        prepared.on_top = facts.sha256 == last.sha256;
        ok = (prepared.on_top && last.map != map_) || facts.sha256 == original;
        break;
      case Event::kBegin:
        ok = facts.sha256 == last.sha256;  // begun, not yet written
        break;
      case Event::kRestored:
      case Event::kRestoring:
        ok = facts.sha256 == original;
        break;
      case Event::kMet:  // never a history's last line
        break;
    }
    if (ok) {
      switch (store_.find_copy(path)) {
        case dos::BackupStore::Lookup::kPresent:
          // One whose batch a power cut stopped is made again by open_one.
          ok = last.event != Event::kBegin || copy_intact(path, *history);
          if (ok) write_begin(path, facts, facts.sha256, original, false);
          break;
        case dos::BackupStore::Lookup::kFailed:
          ok = false;
          break;
        case dos::BackupStore::Lookup::kAbsent:
          // Made again while the file still holds the original.
          ok = facts.sha256 == original && store_.can_stage() &&
               stage_copy_of(path, handle, facts, original);
          break;
      }
    }
  }
  // A prepared file's open may be kept, locks and all, for its conversion
  // to take over (checked as a fresh open is).
  if (ok) {
    inner().sys_close_keeping(handle);
  } else {
    inner().sys_close(handle);
  }
  prepared.size = facts.size;
  prepared.date = facts.date;
  prepared.time = facts.time;
  prepared.place = place;
  return ok ? Preparation::kPrepared : Preparation::kLeftOut;
}

// A copy of the file as it is, staged with its begin line when it still
// holds `facts`' bytes.
bool JobDos::stage_copy_of(const char* path, int16_t handle, const Facts& facts,
                           const std::string& original) {
  Facts again;
  std::vector<uint8_t> bytes;
  if (!read_facts(path, handle, again, false, handle, &bytes) || again.sha256 != facts.sha256) {
    return false;
  }
  write_begin(path, facts, facts.sha256, original, false);
  return store_.stage_copy(path, bytes);
}

// Whether the copy in the folder holds the bytes of the job's original.
bool JobDos::copy_intact(const char* path, const FileHistory& history) {
  std::vector<uint8_t> bytes;
  return store_.read_copy(path, bytes) &&
         digest_hex(sha256(bytes.data(), bytes.size())) == history.first_begin.copy_sha256;
}

int16_t JobDos::open_prepared(const char* path, uint16_t mode, const Prepared& prepared) {
  if (batch_failed_) {
    verdict_ = Verdict::kBackupFailed;
    return -1;
  }
  const int16_t handle = inner().sys_open(path, mode);
  if (handle < 0) return handle;
  // Changed since the batch read it, or another file in its place (of the
  // same size and date): neither its copy nor its begin line says what it
  // holds now.
  uint16_t date = 0;
  uint16_t time = 0;
  if (inner().sys_get_date_time(handle, date, time) != 0) date = time = 0;
  const int32_t size = inner().sys_seek(handle, 0, dos::kSeekFromEnd);
  dos::FileLocation where;
  if (inner().sys_seek(handle, 0, dos::kSeekFromStart) != 0 || size < 0 ||
      static_cast<uint32_t>(size) != prepared.size || date != prepared.date ||
      time != prepared.time ||
      (!prepared.place.empty() &&
       (!inner().file_location(handle, where) || place_key(where) != prepared.place))) {
    return refuse(handle, Verdict::kChangedSince);
  }
  on_top_ = prepared.on_top;
  written_size_ = size;
  return handle;
}

// One file, on its own: its begin line and copy are durable before this
// returns.
int16_t JobDos::open_one(const char* path, uint16_t mode) {
  // The file is opened first: one that cannot be written (read-only, say)
  // fails as it would without the job, and is neither read nor copied.
  const int16_t handle = inner().sys_open(path, mode);
  if (handle < 0) {
    note_met(path);
    return handle;
  }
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
      // Cut short: what the file holds must be what the job could have
      // left, or it is the user's.
      std::vector<uint8_t> bytes;
      if (const Verdict bad = check_copy(path, facts, *history, bytes); bad != Verdict::kNone) {
        return refuse(handle, bad);
      }
      switch (could_have_left(handle, *history, bytes)) {
        case Left::kYes:
          break;
        case Left::kNo:
          return refuse(handle, Verdict::kChangedAfterStop);
        case Left::kFailed:
          return refuse(handle, Verdict::kBackupFailed);
      }
      if (last.sha256 != original) return refuse(handle, Verdict::kStoppedOnTop);
      // Cut short while converting the original: from the copy again.
      if (!write_begin(path, facts, original, original) || !write_over(handle, bytes)) {
        return refuse(handle, Verdict::kBackupFailed);
      }
      from_copy_ = true;
      return handle;
    }
    case Event::kRestoring:
      // A restore cut short: huerestore finishes it; once it holds the
      // original, it is as restored.
      if (facts.sha256 != original) return refuse(handle, Verdict::kRestoreCutShort);
      break;
    case Event::kRestored:
    case Event::kMet:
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
bool JobDos::read_facts(const char* path, int16_t handle, Facts& facts, bool copy, int16_t through,
                        std::vector<uint8_t>* bytes) {
  // The attributes as the open found them, else as the path gives them.
  int32_t attributes = inner().file_attributes(handle);
  if (attributes < 0) attributes = inner().sys_get_attributes(path);
  facts.attributes = attributes >= 0 ? static_cast<uint16_t>(attributes) : 0;
  if (inner().sys_get_date_time(handle, facts.date, facts.time) != 0) facts.date = facts.time = 0;
  if (through < 0 && !inner().file_location(handle, facts.where)) facts.where = dos::FileLocation{};
  const int16_t source = through >= 0 ? through : inner().sys_open(path, dos::kOpenRead);
  if (source < 0) return false;
  bool ok = !copy || store_.begin_copy(path);
  const bool begun = copy && ok;
  // The whole file, as large as it is when the reading starts.
  const int32_t size = ok ? inner().sys_seek(source, 0, dos::kSeekFromEnd) : -1;
  ok = size >= 0 && inner().sys_seek(source, 0, dos::kSeekFromStart) == 0;
  Sha256 hash;
  int64_t left = size;
  if (ok && bytes != nullptr) {
    // Whole, with one read, to be staged: a file too large for that is
    // copied on its own.
    ok = static_cast<std::size_t>(size) <= kMaxStaged;
    if (ok) bytes->resize(static_cast<std::size_t>(size));
    ok = ok && (size == 0 ||
                inner().sys_read(source, bytes->data(), static_cast<uint32_t>(size)) == size);
    if (ok) hash.update(bytes->data(), bytes->size());
    left = 0;
  }
  while (ok && left > 0) {
    const auto want = static_cast<uint16_t>(std::min<int64_t>(left, buffer_.size()));
    const int32_t got = inner().sys_read(source, buffer_.data(), want);
    ok = got == want && (!copy || store_.append_copy(buffer_.data(), want));
    if (ok) hash.update(buffer_.data(), want);
    left -= want;
  }
  if (through >= 0) {
    if (inner().sys_seek(source, 0, dos::kSeekFromStart) != 0) ok = false;
  } else if (inner().sys_close(source) != 0) {
    ok = false;
  }
  if (!ok && begun) store_.abandon_copy();
  facts.size = static_cast<uint32_t>(std::max<int32_t>(size, 0));
  facts.sha256 = digest_hex(hash.finish());
  return ok;
}

bool JobDos::write_begin(const char* path, const Facts& facts, const std::string& before,
                         const std::string& copy_sha256, bool durable) {
  JournalEntry entry;
  entry.event = Event::kBegin;
  entry.at = clock_.now();
  entry.path = journal_key(path);
  set_place(entry, facts.where);
  entry.size = facts.size;
  entry.attributes = facts.attributes;
  entry.date = facts.date;
  entry.time = facts.time;
  entry.sha256 = before;
  entry.map = map_;
  entry.copy = store_.copy_name(path);
  entry.copy_sha256 = copy_sha256;
  entry.map_bytes = map_bytes_;
  if (durable) {
    // The done lines held go with it: the files they name first.
    if (journal_.holds() && !inner().sync_writes()) journal_.drop_held();
    return journal_.append(std::move(entry));
  }
  journal_.hold(std::move(entry));
  return true;
}

// A file the job knows nothing of, and could not open for writing: its
// attributes before the job, so that a restore gives them back after the
// user has changed them to let the job in. Nothing is noted of a file that
// is not there; a note that cannot be written only loses that.
void JobDos::note_met(const char* path) {
  if (journal_.met(path)) return;
  const int32_t attributes = inner().sys_get_attributes(path);
  if (attributes < 0 || (attributes & dos::kAttrDirectory) != 0) return;
  JournalEntry entry;
  entry.event = Event::kMet;
  entry.at = clock_.now();
  entry.path = journal_key(path);
  entry.attributes = static_cast<uint16_t>(attributes);
  const int16_t source = inner().sys_open(path, dos::kOpenRead);
  if (source >= 0) {
    dos::FileLocation where;
    if (inner().file_location(source, where)) set_place(entry, where);
    if (inner().sys_get_date_time(source, entry.date, entry.time) != 0) entry.date = entry.time = 0;
    const int32_t size = inner().sys_seek(source, 0, dos::kSeekFromEnd);
    entry.size = static_cast<uint32_t>(std::max<int32_t>(size, 0));
    inner().sys_close(source);
  }
  // Ahead of the done lines held, which wait for the files they name to be
  // synced (Journal::append would write them now).
  journal_.append_ahead(std::move(entry));
}

// Whether the file open at `handle` holds what the job's conversions since
// the original could have left of `copy` (cut_short.h), read in pieces.
JobDos::Left JobDos::could_have_left(int16_t handle, const FileHistory& history,
                                     const std::vector<uint8_t>& copy) {
  // An older journal's begin has only its map's hash: the map is known
  // when it is this run's.
  std::vector<std::string> maps = history.maps;
  for (std::size_t i = 0; i < maps.size() && i < history.map_hashes.size(); ++i) {
    if (maps[i].empty() && history.map_hashes[i] == map_) maps[i] = map_bytes_;
  }
  const CutShortCheck check(maps);
  if (inner().sys_seek(handle, 0, dos::kSeekFromStart) != 0) return Left::kFailed;
  std::size_t done = 0;
  while (done < copy.size()) {
    const auto want = static_cast<uint32_t>(std::min(copy.size() - done, buffer_.size()));
    if (inner().sys_read(handle, buffer_.data(), want) != static_cast<int32_t>(want)) {
      return Left::kFailed;
    }
    if (!check.allows(copy.data() + done, buffer_.data(), want)) return Left::kNo;
    done += want;
  }
  return inner().sys_seek(handle, 0, dos::kSeekFromStart) == 0 ? Left::kYes : Left::kFailed;
}

// The copy this job made stays; one lost since is made again while the
// file still holds the original, and so is one that a power cut left
// incomplete (written in a batch whose commit it stopped: the file was
// not written then, and its last line is that begin).
bool JobDos::keep_copy(const char* path, const Facts& facts, const FileHistory& history) {
  bool replace = false;
  switch (store_.find_copy(path)) {
    case dos::BackupStore::Lookup::kPresent:
      if (history.last.event != Event::kBegin || copy_intact(path, history)) return true;
      replace = true;
      break;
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
  return replace ? store_.replace_copy() : store_.finish_copy();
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
  return bytes.size() == facts.size ? Verdict::kNone : Verdict::kChangedAfterStop;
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
  JournalEntry entry;
  if (closed_path_ == path) {
    entry.sha256 = closed_sha256_;
  } else {
    const int16_t source = inner().sys_open(path, dos::kOpenRead);
    if (source < 0) return false;
    const bool hashed = hash_through(source, entry.sha256, -1);
    if (inner().sys_close(source) != 0 || !hashed) return false;
  }
  entry.event = Event::kDone;
  entry.at = clock_.now();
  entry.path = journal_key(path);
  entry.map = map_;
  // Written with the next batch or at the end; one lost to a crash only
  // makes the next run convert the file again from its copy.
  journal_.hold(std::move(entry));
  return true;
}

}  // namespace hueshift::job
