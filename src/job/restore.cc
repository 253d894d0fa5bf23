#include "job/restore.h"

#include <algorithm>

#include "dos/dos_name.h"
#include "job/sha256.h"

namespace hueshift::job {
namespace {

using Event = JournalEntry::Event;

// Upper case, and '/' as '\\' unless `keep_slashes` (switches).
std::string upper(std::string text, bool keep_slashes = false) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/' && !keep_slashes) c = '\\';
  }
  return text;
}

// The drive letter, the directory components and the name of a DOS path
// or specification; false when it cannot be split.
struct SplitPath {
  char drive = 'C';
  std::vector<std::string> directories;
  std::string name;
};

bool split(const std::string& text, SplitPath& out) {
  std::string rest = text;
  out = SplitPath{};
  if (rest.size() >= 2 && rest[1] == ':') {
    if (rest[0] < 'A' || rest[0] > 'Z') return false;
    out.drive = rest[0];
    rest.erase(0, 2);
  }
  const std::size_t last = rest.rfind('\\');
  const std::string directory = last == std::string::npos ? "" : rest.substr(0, last + 1);
  out.name = last == std::string::npos ? rest : rest.substr(last + 1);
  if (!directory.empty()) {
    dos::DosPath split_directory;
    if (!dos::split_dos_path(directory.c_str(), split_directory)) return false;
    for (int i = 0; i < split_directory.count; ++i) {
      out.directories.emplace_back(split_directory.components[static_cast<std::size_t>(i)].data());
    }
  }
  return true;
}

}  // namespace

bool spec_chooses(const std::string& spec, const std::string& path, bool& valid) {
  valid = false;
  // The one switch that means something here is /S; the path's separators
  // are '\\'.
  std::string text = upper(spec, true);
  bool subdirectories = false;
  for (std::size_t at; (at = text.find("/S")) != std::string::npos;) {
    subdirectories = true;
    text.erase(at, 2);
  }
  if (text.find('/') != std::string::npos) return false;
  SplitPath chosen;
  SplitPath file;
  if (!split(text, chosen) || !split(upper(path), file)) return false;
  if (chosen.name.empty()) chosen.name = "*.*";
  dos::FcbName pattern{};
  dos::FcbName name{};
  if (!dos::to_fcb_name(chosen.name, pattern)) return false;
  valid = true;
  if (!dos::to_fcb_name(file.name, name) || chosen.drive != file.drive) return false;
  if (file.directories.size() < chosen.directories.size() ||
      (!subdirectories && file.directories.size() != chosen.directories.size()) ||
      !std::equal(chosen.directories.begin(), chosen.directories.end(), file.directories.begin())) {
    return false;
  }
  return dos::fcb_match(pattern, name);
}

Restorer::Restorer(dos::Dos& dos, dos::BackupStore& store, Journal& journal, JobClock& clock,
                   dos::Output& out)
    : dos_(dos), store_(store), journal_(journal), clock_(clock), out_(out) {}

RestoreCount Restorer::restore(const std::vector<std::string>& specs,
                               const RestoreOptions& options) {
  RestoreCount count;
  std::vector<bool> used(specs.size(), false);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    bool valid = false;
    spec_chooses(specs[i], "C:\\X", valid);
    if (!valid) {
      out_.print("%s: bad file specification\n", specs[i].c_str());
      ++count.unmatched_specs;
      used[i] = true;
    }
  }
  // A copy of the histories: each restore appends to the journal.
  const std::map<std::string, FileHistory> files = journal_.files();
  std::vector<Planned> batch;
  std::size_t batch_bytes = 0;
  for (const auto& [path, history] : files) {
    bool chosen = specs.empty();
    for (std::size_t i = 0; i < specs.size(); ++i) {
      bool valid = false;
      if (spec_chooses(specs[i], path, valid)) {
        chosen = true;
        used[i] = true;
      }
    }
    if (!chosen) continue;
    Planned planned;
    planned.path = path;
    planned.history = &history;
    planned.ok = check_file(planned, options);
    batch_bytes += planned.bytes.size();
    batch.push_back(std::move(planned));
    if (batch.size() >= kBatchFiles || batch_bytes >= kBatchBytes) {
      restore_batch(batch, options, count);
      batch.clear();
      batch_bytes = 0;
    }
  }
  restore_batch(batch, options, count);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (!used[i]) {
      out_.print("%s: no file of this job\n", specs[i].c_str());
      ++count.unmatched_specs;
    }
  }
  out_.print("%u %s, %u refused.\n", count.restored,
             options.dry_run ? "would be restored" : "restored", count.refused);
  return count;
}

// The files of a batch, checked: those whose original goes back over them
// have their restoring lines made durable with one sync first, and the
// restored lines of all with one after. Each file's line is printed then,
// in order.
void Restorer::restore_batch(std::vector<Planned>& batch, const RestoreOptions& options,
                             RestoreCount& count) {
  if (!options.dry_run) {
    bool held = false;
    for (const Planned& planned : batch) {
      if (planned.ok && !planned.is_original) {
        journal_.hold(entry(Event::kRestoring, planned));
        held = true;
      }
    }
    const bool synced = !held || journal_.sync();
    for (Planned& planned : batch) {
      if (!planned.ok) continue;
      if (!synced) {
        planned.ok = false;
        planned.line = "the journal cannot be written";
      } else {
        write_back(planned);
      }
    }
    // The originals durable before the lines that say they are back.
    const bool written = dos_.sync_writes();
    for (Planned& planned : batch) {
      if (!planned.ok) continue;
      if (written) {
        journal_.hold(entry(Event::kRestored, planned));
      } else {
        planned.ok = false;
        planned.line = "write failed";
      }
    }
    if (!journal_.sync()) {
      for (Planned& planned : batch) {
        if (!planned.ok) continue;
        planned.ok = false;
        planned.line = "its bytes are back, but the journal cannot be written";
      }
    }
  }
  for (const Planned& planned : batch) {
    if (planned.ok) {
      out_.print("%s: %s\n", options.dry_run ? "Would restore" : "Restored", planned.path.c_str());
      ++count.restored;
    } else {
      out_.print("Refused: %s: %s\n", planned.path.c_str(), planned.line.c_str());
      ++count.refused;
    }
  }
}

JournalEntry Restorer::entry(Event event, const Planned& planned) {
  JournalEntry line;
  line.event = event;
  line.at = clock_.now();
  line.path = planned.path;
  line.sha256 = planned.history->first_begin.copy_sha256;
  return line;
}

bool Restorer::hash_file(int16_t handle, std::string& hex, int32_t& size) {
  size = dos_.sys_seek(handle, 0, dos::kSeekFromEnd);
  if (size < 0 || dos_.sys_seek(handle, 0, dos::kSeekFromStart) != 0) return false;
  Sha256 hash;
  int64_t left = size;
  while (left > 0) {
    const auto want = static_cast<uint16_t>(std::min<int64_t>(left, buffer_.size()));
    if (dos_.sys_read(handle, buffer_.data(), want) != want) return false;
    hash.update(buffer_.data(), want);
    left -= want;
  }
  hex = digest_hex(hash.finish());
  return dos_.sys_seek(handle, 0, dos::kSeekFromStart) == 0;
}

// Whether the file may be restored, and its original, read and checked;
// otherwise `line` says why not.
bool Restorer::check_file(Planned& planned, const RestoreOptions& options) {
  const JournalEntry& original = planned.history->first_begin;
  const JournalEntry& last = planned.history->last;
  const char* path = planned.path.c_str();
  auto refuse = [&](const char* why) {
    planned.line = why;
    return false;
  };
  const int16_t handle = dos_.sys_open(path, dos::kOpenRead);
  if (handle < 0) return refuse("cannot open");
  std::string now;
  int32_t size = 0;
  const bool hashed = hash_file(handle, now, size);
  dos_.sys_close(handle);
  if (!hashed) return refuse("read failed");
  planned.is_original = now == original.copy_sha256;
  // A conversion or a restore cut short left bytes of the job's own; a
  // finished conversion left those its done line names.
  const bool as_left = (last.event == Event::kDone && now == last.sha256) ||
                       last.event == Event::kBegin || last.event == Event::kRestoring;
  if (!planned.is_original && !as_left && !options.force) {
    return refuse("changed since this job converted it (--force restores it all the same)");
  }
  // The copy is not needed for a file that holds the original (one that a
  // power cut may have left incomplete is then never used).
  if (planned.is_original) return true;
  if (!store_.read_copy(path, planned.bytes) ||
      digest_hex(sha256(planned.bytes.data(), planned.bytes.size())) != original.copy_sha256) {
    planned.bytes.clear();
    return refuse("its backup copy is missing or altered");
  }
  if (static_cast<std::size_t>(size) != planned.bytes.size()) {
    planned.bytes.clear();
    return refuse("its size is no longer the original's");
  }
  return true;
}

// Puts the original back: its bytes (unless the file holds them), date,
// time and attributes. False, with `line`, when it cannot.
bool Restorer::write_back(Planned& planned) {
  const JournalEntry& original = planned.history->first_begin;
  const char* path = planned.path.c_str();
  planned.ok = false;
  const int16_t handle = dos_.sys_open(path, dos::kOpenReadWrite);
  if (handle < 0) {
    planned.line = "cannot open";
    return false;
  }
  const std::vector<uint8_t>& bytes = planned.bytes;
  bool ok = true;
  if (!planned.is_original) {
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
      const auto piece =
          static_cast<uint16_t>(std::min<std::size_t>(bytes.size() - done, buffer_.size()));
      ok = dos_.sys_write(handle, bytes.data() + done, piece) == piece;
      done += piece;
    }
  }
  if (ok && original.date != 0) {
    ok = dos_.sys_set_date_time(handle, original.date, original.time) == 0;
  }
  if (dos_.sys_close(handle) != 0) ok = false;
  if (!ok) {
    planned.line = "write failed";
    return false;
  }
  if (dos_.sys_set_attributes(path, original.attributes) != 0) {
    planned.line = "its bytes are back, but its attributes cannot be set";
    return false;
  }
  planned.bytes = {};
  planned.ok = true;
  return true;
}

}  // namespace hueshift::job
