/*
 * Records each write and sync passing through the doubles as an op in one shared log, and replays
 * that log into the files a disk could hold after a cut. The doubles also carry out each
 * operation, on the object they wrap or in their own memory, so a run behaves normally while it is
 * logged. Ops are tied to syncs by domain, a string prefix, so the order in which a double logs
 * its writes, syncs and renames decides which states a replay can produce. The log is held by
 * reference and must outlive the doubles.
 */
#include "dos/testing/power_cut.h"

#include <algorithm>

namespace hueshift::dos {
namespace {

using Kind = PowerCutLog::Op::Kind;

// A text shorter than the prefix compares unequal, and an empty prefix matches every text.
bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A sync of every write whose domain begins with `domain`.
void add_sync(PowerCutLog& log, const std::string& domain) {
  PowerCutLog::Op op;
  op.kind = Kind::kSync;
  op.domain = domain;
  log.add(std::move(op));
}

// Writes of `count` bytes at `offset` of `file`, in sector-sized pieces
// (aligned, as a disk writes them).
void add_writes(PowerCutLog& log, const std::string& file, uint64_t offset, const void* buffer,
                std::size_t count, const std::string& domain = "") {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    // The first piece runs only to the next sector boundary: 600 bytes at offset 500 become pieces
    // of 12, 512 and 76 bytes, at offsets 500, 512 and 1024.
    const std::size_t piece =
        std::min<std::size_t>(count, kPowerCutSector - offset % kPowerCutSector);
    PowerCutLog::Op op;
    op.kind = Kind::kWrite;
    op.file = file;
    op.domain = domain.empty() ? file : domain;
    op.offset = offset;
    op.bytes.assign(bytes, bytes + piece);
    log.add(std::move(op));
    bytes += piece;
    offset += piece;
    count -= piece;
  }
}

// The folder of a copy's name, as its rename's domain: "bak/dir/C/MENUS".
std::string folder_domain(const std::string& dos_path) {
  // A name with no slash is kept whole, as rfind then gives npos.
  const std::string name = copy_path_name(dos_path.c_str());
  return "bak/dir/" + name.substr(0, name.rfind('/'));
}

}  // namespace

// Slashes are folded as well as case, so "c:/menus/a.dat" and "C:\MENUS\A.DAT" share the key
// "C:\MENUS\A.DAT". Only ASCII letters change.
std::string power_cut_key(const char* dos_path) {
  std::string key = dos_path;
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
  }
  return key;
}

PowerCutState PowerCutLog::state_at(std::size_t cut, Kept kept, std::mt19937& random) const {
  cut = std::min(cut, ops_.size());
  // An op is durable when a sync after it, before the cut, covers it.
  std::vector<bool> durable(cut, false);
  std::vector<std::string> syncs;
  // Walking back from the cut, `syncs` holds just the syncs that come after op i. In a log of
  // append, sync, append on "journal" cut at 3, the first append is durable and the last is not;
  // cut at 1, neither is.
  for (std::size_t i = cut; i-- > 0;) {
    const Op& op = ops_[i];
    if (op.kind == Kind::kSync) {
      syncs.push_back(op.domain);
      continue;
    }
    for (const std::string& sync : syncs) {
      if (starts_with(op.domain, sync)) durable[i] = true;
    }
  }
  PowerCutState state = initial;
  std::map<std::string, std::size_t> lost_tail;  // appended bytes lost, by file
  for (std::size_t i = 0; i < cut; ++i) {
    const Op& op = ops_[i];
    if (op.kind == Kind::kSync) continue;
    // The generator is drawn from only for an op that is not durable, and only with kRandom, so
    // the same log, cut and seed give the same state.
    const bool keep =
        durable[i] || kept == Kept::kAll || (kept == Kept::kRandom && (random() & 1) != 0);
    if (!keep) {
      // The lost length is remembered because a later append that is kept still lands at its own
      // place: 10 bytes lost and then 5 kept give 15 bytes, the first 10 zero. With no later
      // append the file just ends short.
      if (op.kind == Kind::kAppend) lost_tail[op.file] += op.bytes.size();
      continue;
    }
    // Bytes of a file whose name was lost are nowhere to be found.
    if (op.needs_file && state.files.count(op.file) == 0) continue;
    // Looking the file up creates it empty if it is absent. This is all that kCreate needs, and it
    // lets a rename whose file lost every write still give an empty file its name.
    std::vector<uint8_t>& file = state.files[op.file];
    switch (op.kind) {
      case Kind::kWrite:
        // Growing the file fills the gap with zeros, which is how a lost sector shows when a later
        // one past the old end was kept.
        if (file.size() < op.offset + op.bytes.size()) file.resize(op.offset + op.bytes.size());
        std::copy(op.bytes.begin(), op.bytes.end(), file.begin() + static_cast<long>(op.offset));
        break;
      case Kind::kAppend:
        file.resize(file.size() + lost_tail[op.file], 0);
        lost_tail[op.file] = 0;
        file.insert(file.end(), op.bytes.begin(), op.bytes.end());
        break;
      case Kind::kCreate:
        break;  // made empty above, or there already
      case Kind::kRename:
        // `file` refers to the map's own entry, so its bytes are copied to the target before the
        // erase ends that reference. Without `a`, a target already there wins and the file stays
        // under its old name, its stamp unmoved.
        if (op.a != 0) {
          state.files[op.target] = file;
          state.files.erase(op.file);
        } else if (state.files.try_emplace(op.target, file).second) {
          state.files.erase(op.file);
        } else {
          break;
        }
        // A file's attributes and date go with it.
        if (const auto stamp = state.stamps.find(op.file); stamp != state.stamps.end()) {
          const PowerCutState::Stamp moved = stamp->second;
          state.stamps.erase(stamp);
          state.stamps[op.target] = moved;
        }
        break;
      case Kind::kAttributes:
        state.stamps[op.file].attributes = op.a;
        break;
      case Kind::kDateTime:
        state.stamps[op.file].date = op.a;
        state.stamps[op.file].time = op.b;
        break;
      case Kind::kSync:
        break;
    }
  }
  return state;
}

int16_t PowerCutDos::sys_open(const char* path, uint16_t mode) {
  const int16_t handle = inner().sys_open(path, mode);
  // A handle number given out again takes the name of the newest open.
  if (handle >= 0) names_[handle] = "tree:" + power_cut_key(path);
  return handle;
}

int32_t PowerCutDos::sys_write(int16_t handle, const void* buffer, uint32_t count) {
  // The position is taken before the write moves it. Only the bytes reported written are logged,
  // so a short write leaves a short record.
  const int32_t at = inner().sys_seek(handle, 0, kSeekFromCurrent);
  const int32_t written = inner().sys_write(handle, buffer, count);
  if (written > 0 && at >= 0) {
    add_writes(log_, names_[handle], static_cast<uint64_t>(at), buffer,
               static_cast<std::size_t>(written));
  }
  return written;
}

int16_t PowerCutDos::sys_replace_file(const char* path, const void* data, uint32_t size,
                                      uint16_t attributes, uint16_t date, uint16_t time,
                                      FileLocation* where) {
  // A file that an open for writing reaches, of the same size.
  const int16_t handle = inner().sys_open(path, kOpenReadWrite);
  if (handle < 0) return -1;
  const int32_t now = inner().sys_seek(handle, 0, kSeekFromEnd);
  inner().sys_close(handle);
  if (now != static_cast<int32_t>(size)) return -1;
  // The data is copied, as the wrapped Dos gets it only at sync_writes; until then the path still
  // reads as the old file there.
  Staged staged;
  staged.path = path;
  staged.file = "new:" + std::to_string(++serial_);
  const auto* bytes = static_cast<const uint8_t*>(data);
  staged.bytes.assign(bytes, bytes + size);
  staged.attributes = attributes;
  staged.date = date;
  staged.time = time;
  PowerCutLog::Op create;
  create.kind = Kind::kCreate;
  create.domain = "tree:";
  create.file = staged.file;
  log_.add(create);
  // The domain is given because the default, the file's own "new:N", would not be covered by a
  // sync of "tree:".
  add_writes(log_, staged.file, 0, data, size, "tree:");
  stamp(Kind::kAttributes, staged.file, attributes, 0, "tree:");
  stamp(Kind::kDateTime, staged.file, date, time, "tree:");
  staged_.push_back(std::move(staged));
  if (where != nullptr) *where = FileLocation{};
  return 0;
}

bool PowerCutDos::sync_writes() {
  bool ok = true;
  if (!staged_.empty()) {
    add_sync(log_, "tree:");  // the new files durable before any is named
    for (const Staged& staged : staged_) {
      PowerCutLog::Op op;
      op.kind = Kind::kRename;
      op.domain = "tree:";
      op.file = staged.file;
      op.target = "tree:" + power_cut_key(staged.path.c_str());
      op.a = 1;
      log_.add(std::move(op));
      // What the tree holds from now on.
      const int16_t handle = inner().sys_open(staged.path.c_str(), kOpenReadWrite);
      const auto size = static_cast<uint32_t>(staged.bytes.size());
      // `ok` stands last so that an earlier failure does not skip this file's write through
      // short-circuiting.
      ok = handle >= 0 &&
           inner().sys_write(handle, staged.bytes.data(), size) == static_cast<int32_t>(size) &&
           inner().sys_set_date_time(handle, staged.date, staged.time) == 0 && ok;
      if (handle >= 0 && inner().sys_close(handle) != 0) ok = false;
      if (inner().sys_set_attributes(staged.path.c_str(), staged.attributes) != 0) ok = false;
    }
    staged_.clear();
  }
  add_sync(log_, "tree:");
  // The wrapped sync comes first for the same reason: it runs even when a replacement failed.
  return inner().sync_writes() && ok;
}

void PowerCutDos::stamp(Kind kind, const std::string& file, uint16_t a, uint16_t b,
                        const std::string& domain) {
  PowerCutLog::Op op;
  op.kind = kind;
  op.file = file;
  op.domain = domain.empty() ? file : domain;
  op.a = a;
  op.b = b;
  log_.add(std::move(op));
}

int16_t PowerCutDos::sys_set_attributes(const char* path, uint16_t attributes) {
  const int16_t result = inner().sys_set_attributes(path, attributes);
  if (result == 0) stamp(Kind::kAttributes, "tree:" + power_cut_key(path), attributes, 0);
  return result;
}

int16_t PowerCutDos::sys_set_date_time(int16_t handle, uint16_t date, uint16_t time) {
  const int16_t result = inner().sys_set_date_time(handle, date, time);
  if (result == 0) stamp(Kind::kDateTime, names_[handle], date, time);
  return result;
}

bool PowerCutImage::write(uint64_t offset, const void* buffer, std::size_t count) {
  // A failed write leaves no op in the log.
  if (!inner_.write(offset, buffer, count)) return false;
  add_writes(log_, "image", offset, buffer, count);
  return true;
}

bool PowerCutImage::sync() {
  add_sync(log_, "image");
  return inner_.sync();
}

bool PowerCutJournalFile::append(const std::string& line, bool durable) {
  text_ += line;
  PowerCutLog::Op op;
  op.kind = Kind::kAppend;
  op.domain = op.file = "journal";
  op.bytes.assign(line.begin(), line.end());
  // The op is logged before the sync below, since a sync covers only what precedes it. An append
  // that is not durable stays at risk until a later sync.
  log_.add(std::move(op));
  return !durable || sync();
}

bool PowerCutJournalFile::sync() {
  add_sync(log_, "journal");
  return true;
}

bool PowerCutBackupStore::split_ok(const char* dos_path) {
  std::vector<std::string> parts;
  return split_copy_path(dos_path, parts);
}

// Staged copies are not found here until commit_copies moves them into copies_.
BackupStore::Lookup PowerCutBackupStore::find_copy(const char* dos_path) {
  if (!split_ok(dos_path)) return Lookup::kFailed;
  return copies_.count(power_cut_key(dos_path)) != 0 ? Lookup::kPresent : Lookup::kAbsent;
}

bool PowerCutBackupStore::begin_copy(const char* dos_path) {
  if (!split_ok(dos_path)) return false;
  begun_ = true;
  // A fresh number for each copy keeps the appends of an abandoned one, which stay in the log,
  // apart from those of the next.
  copy_ = Copy{power_cut_key(dos_path), "bak/tmp/" + std::to_string(++serial_), {}};
  return true;
}

bool PowerCutBackupStore::append_copy(const void* data, std::size_t size) {
  if (!begun_) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  copy_.bytes.insert(copy_.bytes.end(), bytes, bytes + size);
  PowerCutLog::Op op;
  op.kind = Kind::kAppend;
  op.domain = op.file = copy_.temporary;
  op.bytes.assign(bytes, bytes + size);
  log_.add(std::move(op));
  return true;
}

bool PowerCutBackupStore::end_copy(bool replace) {
  if (!begun_) return false;
  // Cleared first, so a second finish without a new begin_copy fails.
  begun_ = false;
  // Syncing the bytes before the rename is logged means that no cut can leave the final name on a
  // partial copy. The sync after the rename then makes the name itself durable.
  add_sync(log_, copy_.temporary);
  PowerCutLog::Op op;
  op.kind = Kind::kRename;
  op.domain = folder_domain(copy_.path);
  op.file = copy_.temporary;
  op.target = "copy:" + copy_.path;
  op.a = replace ? 1 : 0;
  log_.add(op);
  add_sync(log_, folder_domain(copy_.path));
  if (replace) {
    copies_[copy_.path] = copy_.bytes;
  } else {
    // An existing copy is left as it is, matching the rename logged with `a` 0, and the call still
    // succeeds.
    copies_.emplace(copy_.path, copy_.bytes);
  }
  return true;
}

bool PowerCutBackupStore::finish_copy() { return end_copy(false); }

bool PowerCutBackupStore::replace_copy() { return end_copy(true); }

bool PowerCutBackupStore::stage_copy(const char* dos_path, std::vector<uint8_t>& bytes) {
  if (!split_ok(dos_path)) return false;
  staged_.push_back(Copy{power_cut_key(dos_path), "", std::move(bytes)});
  return true;
}

bool PowerCutBackupStore::commit_copies() {
  for (const Copy& copy : staged_) {
    // A copy already there is never replaced.
    if (!copies_.emplace(copy.path, copy.bytes).second) continue;
    // Creation and bytes are separate ops in separate domains, so a cut before the sync below may
    // keep the name and lose the bytes, leaving an empty copy. The one sync of "bak/" covers both
    // domains for all the copies.
    PowerCutLog::Op op;
    op.kind = Kind::kCreate;
    op.domain = folder_domain(copy.path);
    op.file = "copy:" + copy.path;
    log_.add(op);
    op.kind = Kind::kAppend;
    op.domain = "bak/data/" + copy.path;
    // Without this, bytes kept after their creation was lost would bring the file into being under
    // its name.
    op.needs_file = true;
    op.bytes = copy.bytes;
    log_.add(op);
  }
  staged_.clear();
  add_sync(log_, "bak/");
  return true;
}

bool PowerCutBackupStore::read_copy(const char* dos_path, std::vector<uint8_t>& bytes) {
  const auto found = copies_.find(power_cut_key(dos_path));
  // On a miss `bytes` is left untouched.
  if (found == copies_.end()) return false;
  bytes = found->second;
  return true;
}

}  // namespace hueshift::dos
