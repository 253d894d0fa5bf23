/*
 * Decides for each file of a job whether its original may go back, and writes it back in batches.
 * A file passes through open_where_taken (is this the file the job took?), judge (what do its
 * bytes say?) and check_file (may it be overwritten?), and what passes waits in a batch until
 * restore_batch journals, writes and reports it. The order there is binding: restoring lines
 * durable, files written, files durable, restored lines durable. The listing uses the same opening
 * and judging but writes nothing to files or journal, so both agree on what a file holds.
 */
#include "job/restore.h"

#include <algorithm>

#include "dos/dos_name.h"
#include "job/cut_short.h"
#include "job/sha256.h"

namespace hueshift::job {
namespace {

using Event = JournalEntry::Event;

// Upper case, and '/' as '\\' unless `keep_slashes` (switches).
std::string upper(std::string text, bool keep_slashes = false) {
  // Folds the letters a to z only. A name byte above 0x7F stays as it is, so names that differ in
  // such a byte stay different.
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/' && !keep_slashes) c = '\\';
  }
  return text;
}

// The drive letter, the directory components and the name of a DOS path
// or specification; false when it cannot be split.
struct SplitPath {
  // A text without a drive means drive C; no current drive or directory is consulted.
  char drive = 'C';
  std::vector<std::string> directories;
  std::string name;
};

// Expects text already in upper case with '\\' separators: a lower-case drive letter is refused.
// "C:\MENUS\MAIN.MEN" loses its drive, is cut after the last '\\' and gives drive C, the directory
// MENUS and the name MAIN.MEN. Text ending in '\\' gives an empty name.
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

// Compares drive, directories and name in turn. `valid` speaks of the specification and the result
// of the match, so a good specification that misses this file gives false with `valid` true.
// Callers need both to tell a bad specification from one that chose nothing.
bool spec_chooses(const std::string& spec, const std::string& path, bool& valid) {
  valid = false;
  // The one switch that means something here is /S; the path's separators
  // are '\\'.
  std::string text = upper(spec, true);
  bool subdirectories = false;
  // The switch is taken out wherever it stands, so that what remains can be split as a path.
  for (std::size_t at; (at = text.find("/S")) != std::string::npos;) {
    subdirectories = true;
    text.erase(at, 2);
  }
  if (text.find('/') != std::string::npos) return false;
  SplitPath chosen;
  SplitPath file;
  if (!split(text, chosen) || !split(upper(path), file)) return false;
  // "C:\MENUS\" names a folder and so chooses every file in it.
  if (chosen.name.empty()) chosen.name = "*.*";
  dos::FcbName pattern{};
  dos::FcbName name{};
  if (!dos::to_fcb_name(chosen.name, pattern)) return false;
  valid = true;
  if (!dos::to_fcb_name(file.name, name) || chosen.drive != file.drive) return false;
  // The size test must come first, since std::equal reads as many of the file's directories as the
  // specification has. With /S, "C:\MENUS\*.MEN" also takes C:\MENUS\OLD\A.MEN, whose first
  // directory agrees; without it the counts must be equal.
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

namespace {

// Where the journal says the job took a file, for the lines that name it.
std::string place_text(const dos::FileLocation& place) {
  if (!place.image_path.empty()) {
    std::string text = "image " + place.image_path;
    if (place.partition != 0) text += " partition " + std::to_string(place.partition);
    return text;
  }
  return place.host_path.empty() ? "an unknown place" : place.host_path;
}

// Whether `now` is the place the journal names; true where it names none.
bool same_place(const dos::FileLocation& now, const dos::FileLocation& taken) {
  // In a disk image a file is known by its directory entry, so image, partition and entry offset
  // must all agree.
  if (!taken.image_path.empty()) {
    return now.image_path == taken.image_path && now.partition == taken.partition &&
           now.entry_offset == taken.entry_offset;
  }
  // An inode of 0 means none was recorded, and a place that was not recorded cannot contradict the
  // present one.
  if (taken.inode == 0) return true;
  return now.image_path.empty() && now.device == taken.device && now.inode == taken.inode &&
         (taken.host_path.empty() || now.host_path == taken.host_path);
}

// The moment as a name part: "2026-12-24T20:59:10Z" as "20261224T205910Z".
std::string stamp_of(const std::string& at) {
  // A ':' cannot stand in a DOS or Windows file name, so it has to go.
  std::string stamp;
  for (const char c : at) {
    if (c != '-' && c != ':') stamp += c;
  }
  return stamp;
}

}  // namespace

// Calls `each` once for a chosen file, however many specifications match it, in the order of the
// map's keys. No specifications at all means every file; if all those given are bad, none is
// chosen.
template <typename Each, typename Done>
void Restorer::for_chosen(const std::vector<std::string>& specs,
                          const std::map<std::string, FileHistory>& files, RestoreCount& count,
                          Each each, Done done) {
  std::vector<bool> used(specs.size(), false);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    bool valid = false;
    // The path here is a dummy that always splits, so `valid` depends on the specification alone.
    spec_chooses(specs[i], "C:\\X", valid);
    if (!valid) {
      out_.print("%s: bad file specification\n", specs[i].c_str());
      ++count.unmatched_specs;
      // Marked as used so that the last loop does not report and count it a second time.
      used[i] = true;
    }
  }
  for (const auto& [path, history] : files) {
    bool chosen = specs.empty();
    for (std::size_t i = 0; i < specs.size(); ++i) {
      bool valid = false;
      if (spec_chooses(specs[i], path, valid)) {
        chosen = true;
        used[i] = true;
      }
    }
    if (chosen) each(path, history);
  }
  // Runs before the unmatched specifications are reported: the restore empties its last batch
  // here, so its files are printed first.
  done();
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (!used[i]) {
      out_.print("%s: no file of this job\n", specs[i].c_str());
      ++count.unmatched_specs;
    }
  }
}

// Checks files one by one and hands them on in batches, so that many share a few syncs. Refused
// files join the batch as well, which keeps the report in path order.
RestoreCount Restorer::restore(const std::vector<std::string>& specs,
                               const RestoreOptions& options) {
  RestoreCount count;
  // A copy of the histories, which the batches point into: each restore
  // appends to the journal.
  const std::map<std::string, FileHistory> files = journal_.files();
  std::vector<Planned> batch;
  std::size_t batch_bytes = 0;
  for_chosen(
      specs, files, count,
      [&](const std::string& path, const FileHistory& history) {
        Planned planned;
        planned.path = path;
        // Points into the copy made above, which outlives every batch and still shows the history
        // as it was before this restore added its own lines.
        planned.history = &history;
        planned.ok = check_file(planned, options);
        batch_bytes += planned.bytes.size();
        batch.push_back(std::move(planned));
        // The bytes are counted after the file is added, so a batch may pass the limit by its last
        // file. Files that already hold their original bring no bytes and count toward the number
        // of files alone.
        if (batch.size() >= kBatchFiles || batch_bytes >= kBatchBytes) {
          restore_batch(batch, options, count);
          batch.clear();
          batch_bytes = 0;
        }
      },
      [&] { restore_batch(batch, options, count); });
  out_.print("%u %s, %u refused.\n", count.restored,
             options.dry_run ? "would be restored" : "restored", count.refused);
  return count;
}

// Builds a restoring or restored line. The first is made before the write and can only name the
// place the journal knows; the second names the place write_back found, so it must be made after
// the write.
JournalEntry Restorer::entry(Event event, const Planned& planned) {
  JournalEntry line;
  line.event = event;
  line.at = clock_.now();
  line.path = planned.path;
  // The copy's hash stands for the original in both lines, and it is what judge compares a file
  // with.
  line.sha256 = planned.history->first_begin.copy_sha256;
  line.kept = planned.kept;
  if (event == Event::kRestoring) {
    // A host file may be replaced whole: the next restore knows it by
    // this path if its new inode never reached the journal.
    if (planned.history->place.image_path.empty()) line.host = planned.history->place.host_path;
  } else if (planned.where.image_path.empty()) {
    line.host = planned.where.host_path;
    line.device = planned.where.device;
    line.inode = planned.where.inode;
  }
  return line;
}

// Takes a batch through its journal lines and writes, then reports it. From step to step `ok` says
// whether a file is still on course, and `line` why it is not; a file that drops out is skipped by
// the later steps and reported at the end.
void Restorer::restore_batch(std::vector<Planned>& batch, const RestoreOptions& options,
                             RestoreCount& count) {
  if (!options.dry_run) {
    bool held = false;
    for (const Planned& planned : batch) {
      // A file that holds its original has no bytes to be cut short, so it needs no restoring
      // line; only its date and attributes are set.
      if (planned.ok && !planned.is_original) {
        journal_.hold(entry(Event::kRestoring, planned));
        held = true;
      }
    }
    // With no line held there is nothing to wait for. Otherwise no file may be touched until the
    // sync has succeeded, or a cut would leave half-written files the journal does not explain.
    const bool synced = !held || journal_.sync();
    for (Planned& planned : batch) {
      if (!planned.ok) continue;
      if (!synced) {
        planned.ok = false;
        planned.line = "the journal cannot be written: nothing was written";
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
        planned.line = "write failed (huerestore again finishes it)";
      }
    }
    // When this fails, the files do hold their originals, yet they count as refused: the journal
    // on the disk may still show them as being restored, and the user must hear of it.
    if (!journal_.sync()) {
      for (Planned& planned : batch) {
        if (!planned.ok) continue;
        planned.ok = false;
        planned.line = "its bytes are back, but the journal cannot be written";
      }
    }
  }
  // Files kept for their writes and then not written (the journal failed).
  dos_.release_kept();
  // Printed only now, when the outcome of both syncs is known. In a dry run the steps above were
  // skipped, so `ok` is still the verdict of check_file.
  for (const Planned& planned : batch) {
    if (!planned.ok) {
      out_.print("Refused: %s: %s\n", planned.path.c_str(), planned.line.c_str());
      ++count.refused;
      continue;
    }
    ++count.restored;
    if (options.dry_run) {
      out_.print("Would restore: %s%s\n", planned.path.c_str(),
                 planned.changed ? " (what it holds now would be kept in the backup folder)" : "");
    } else if (planned.kept.empty()) {
      out_.print("Restored: %s\n", planned.path.c_str());
    } else {
      out_.print("Restored: %s (what it held is kept in the backup folder as %s)\n",
                 planned.path.c_str(), planned.kept.c_str());
    }
  }
}

// Returns an open handle, or -1 with the reason in `why`. A handle that comes with
// `unless_original` set is conditional: the caller must judge the contents and turn the file away
// unless it holds the original.
Restorer::Opened Restorer::open_where_taken(const std::string& path, const FileHistory& history,
                                            uint16_t mode, const RestoreOptions& options) {
  Opened opened;
  const std::string taken = "the job took it from " + place_text(history.place);
  char current[80] = {};
  // Drives are numbered from 1, so A is 1 and C is 3; 0 would mean the current drive. Asking for
  // the drive's current directory serves to learn whether the drive is mapped, which gives a
  // clearer message than a failed open.
  const auto drive = static_cast<uint16_t>(path[0] - 'A' + 1);
  if (path.size() < 2 || path[1] != ':' ||
      dos_.sys_current_directory(current, drive) == dos::kErrInvalidDrive) {
    opened.why = std::string("cannot open: drive ") + path[0] + ": is not mapped (" + taken +
                 "; map it with HUESHIFT_DRIVES as the job did)";
    return opened;
  }
  opened.handle = dos_.sys_open(path.c_str(), mode);
  if (opened.handle < 0) {
    // Why not, asked only then.
    opened.why = dos_.sys_get_attributes(path.c_str()) < 0
                     ? "not found here (" + taken +
                           ": run huerestore where the job ran, with its HUESHIFT_DRIVES)"
                     : "cannot open";
    return opened;
  }
  dos::FileLocation now;
  // The place is compared on the open handle, so it is that of the very file that will be read.
  // With --moved, or where the Dos cannot tell the place, the path alone decides.
  if (options.moved || !dos_.file_location(opened.handle, now) || same_place(now, history.place)) {
    return opened;
  }
  const std::string why = "not the file this job converted (" + taken +
                          "; run huerestore there, or give --moved for a tree moved on purpose)";
  // A restore that replaced the file whole may have been cut short before
  // its new inode reached the journal: the file at the same host path is
  // then taken only if it holds the original.
  const JournalEntry& last = history.last;
  // The new file must stand at the path the restoring line names and on the recorded device; only
  // its inode may differ.
  if (last.event == Event::kRestoring && !last.host.empty() && now.image_path.empty() &&
      now.host_path == last.host && now.device == history.place.device) {
    opened.unless_original = why;
    return opened;
  }
  dos_.sys_close(opened.handle);
  opened.handle = -1;
  opened.why = why;
  return opened;
}

// Sorts the contents into one of the `Holds` values. False means no verdict, with the reason in
// `why`. On success `copy` holds the verified original, except for kOriginal, where it is empty.
bool Restorer::judge(int16_t handle, const FileHistory& history, std::vector<uint8_t>& copy,
                     std::vector<uint8_t>& now, Holds& holds, std::string& why) {
  // Seeking to the end gives the size. The pointer is set back to the start before the read and
  // again after it, and a short read counts as a failure.
  const int32_t size = dos_.sys_seek(handle, 0, dos::kSeekFromEnd);
  now.assign(static_cast<std::size_t>(std::max<int32_t>(size, 0)), 0);
  if (size < 0 || dos_.sys_seek(handle, 0, dos::kSeekFromStart) != 0 ||
      (size > 0 && dos_.sys_read(handle, now.data(), static_cast<uint32_t>(size)) != size) ||
      dos_.sys_seek(handle, 0, dos::kSeekFromStart) != 0) {
    why = "read failed";
    return false;
  }
  const JournalEntry& original = history.first_begin;
  const std::string hash = digest_hex(sha256(now.data(), now.size()));
  // The copy is not needed for a file that holds the original (one that a
  // power cut may have left incomplete is then never used).
  if (hash == original.copy_sha256) {
    holds = Holds::kOriginal;
    copy.clear();
    return true;
  }
  // The copy is hashed before use because write_back later writes these very bytes; an altered
  // copy must never reach the file.
  if (!store_.read_copy(original.path.c_str(), copy) ||
      digest_hex(sha256(copy.data(), copy.size())) != original.copy_sha256) {
    why = "its backup copy is missing or altered";
    return false;
  }
  const JournalEntry& last = history.last;
  if (last.event == Event::kDone) {
    // A finished conversion left exactly one content, so a single differing byte makes the file
    // changed.
    holds = hash == last.sha256 ? Holds::kAsLeft : Holds::kChanged;
  } else if (last.event == Event::kBegin || last.event == Event::kRestoring) {
    // Cut short: bytes the job's conversions (or a restore of them) could
    // have left; a forced restore kept what it overwrote.
    const bool left = now.size() == copy.size() &&
                      ((last.event == Event::kRestoring && !last.kept.empty()) ||
                       CutShortCheck(history.maps).allows(copy.data(), now.data(), now.size()));
    // The sizes are compared first, as the check walks both buffers to the same length. When a
    // forced restore was cut short, the file may still hold foreign bytes no map explains; those
    // were kept before the write, so the map check is skipped.
    holds = left ? Holds::kAsLeft : Holds::kChangedAfterCut;
  } else {
    // The last line is "restored": the job left the original there, and that was ruled out above,
    // so someone else changed the file since.
    holds = Holds::kChanged;
  }
  return true;
}

// Stores the file's present bytes in the backup folder and gives the name they got in `kept`,
// which then goes into the journal lines.
bool Restorer::keep_overwritten(const std::string& path, const std::vector<uint8_t>& now,
                                std::string& kept) {
  // Beside the copy, under a name no DOS file can have (two dots).
  std::string name = path + ".KEPT-" + stamp_of(clock_.now());
  // Two restores within one second would give the same name, so a number is added: first the plain
  // stamp, then -2 up to -99, then it gives up rather than overwrite an earlier one.
  for (int n = 2; store_.find_copy(name.c_str()) != dos::BackupStore::Lookup::kAbsent; ++n) {
    if (n > 99) return false;
    name = path + ".KEPT-" + stamp_of(clock_.now()) + "-" + std::to_string(n);
  }
  if (!store_.begin_copy(name.c_str()) || !store_.append_copy(now.data(), now.size()) ||
      !store_.finish_copy()) {
    store_.abandon_copy();
    return false;
  }
  kept = store_.copy_name(name.c_str());
  return true;
}

// Gathers all that can be decided before the journal is touched. On true, `planned` holds the
// bytes to write, or none for a file that holds its original. The only thing it may write is the
// copy of what --force overwrites.
bool Restorer::check_file(Planned& planned, const RestoreOptions& options) {
  const FileHistory& history = *planned.history;
  // Opened for writing where it will be written (read-only where it
  // cannot be) and, once it passes, kept so with its lock for its write
  // (sys_close_keeping): nobody takes the file between its check and its
  // write.
  bool for_writing = !options.dry_run;
  Opened opened = open_where_taken(planned.path, history,
                                   for_writing ? dos::kOpenReadWrite : dos::kOpenRead, options);
  // A read-only file can still be judged, and write_back may yet be able to replace it whole. If
  // this open fails too, its reason is the one reported.
  if (opened.handle < 0 && for_writing) {
    for_writing = false;
    opened = open_where_taken(planned.path, history, dos::kOpenRead, options);
  }
  // Captures `opened` by reference, so it closes whichever handle is current. It also drops the
  // bytes, as a refused file waits in the batch until the report.
  auto refuse = [&](const std::string& why) {
    if (opened.handle >= 0) dos_.sys_close(opened.handle);
    planned.line = why;
    planned.bytes.clear();
    return false;
  };
  if (opened.handle < 0) return refuse(opened.why);
  std::vector<uint8_t> now;
  Holds holds = Holds::kChanged;
  std::string why;
  if (!judge(opened.handle, history, planned.bytes, now, holds, why)) return refuse(why);
  // The file has another inode than the journal knows, and only the original in it shows that a
  // restore put it there. --force does not lift this.
  if (!opened.unless_original.empty() && holds != Holds::kOriginal) {
    return refuse(opened.unless_original);
  }
  planned.is_original = holds == Holds::kOriginal;
  planned.changed = holds == Holds::kChanged || holds == Holds::kChangedAfterCut;
  if (planned.changed && !options.force) {
    return refuse(holds == Holds::kChanged
                      ? "changed since this job converted it: it holds neither its original nor "
                        "what the job left (--force restores it all the same, keeping what it "
                        "holds in the backup folder)"
                      : "changed since this job converted it: its conversion was cut short, "
                        "and it holds bytes the job could not have written (--force restores it "
                        "all the same, keeping what it holds in the backup folder)");
  }
  // Holds even with --force, and stands before the keeping so that a refused file leaves nothing
  // in the backup folder. A file holding its original is exempt, since its `bytes` are empty on
  // purpose.
  if (!planned.is_original && now.size() != planned.bytes.size()) {
    return refuse("its size is no longer the original's");
  }
  // What --force overwrites is kept first, durable before the file's
  // restoring line.
  if (planned.changed && !options.dry_run && !keep_overwritten(planned.path, now, planned.kept)) {
    return refuse("what it holds now cannot be kept in the backup folder: nothing was written");
  }
  // Only a file whose bytes will be written is kept. One that holds its original is closed for
  // good here, and write_back opens it again by path.
  if (for_writing && !planned.is_original) {
    dos_.sys_close_keeping(opened.handle);
  } else {
    dos_.sys_close(opened.handle);
  }
  return true;
}

// Puts back bytes, date, time and attributes and notes in `where` the place for the restored line.
// The batch reads the outcome from `ok` and `line`; the bytes are not yet durable when this
// returns.
bool Restorer::write_back(Planned& planned) {
  const FileHistory& history = *planned.history;
  const JournalEntry& original = history.first_begin;
  const char* path = planned.path.c_str();
  const uint16_t attributes = original_attributes(history);
  // Cleared first, so that each early return below leaves the file marked as failed.
  planned.ok = false;
  const std::vector<uint8_t>& bytes = planned.bytes;
  const auto size = static_cast<uint32_t>(bytes.size());
  // Whole at once where the Dos can (in place by the batch's sync, a new
  // inode), otherwise in place: either way its restoring line lets the
  // next restore finish it.
  if (!planned.is_original &&
      dos_.sys_replace_file(path, bytes.data(), size, attributes, original.date, original.time,
                            &planned.where) == 0) {
    planned.bytes = {};
    planned.ok = true;
    return true;
  }
  const int16_t handle = dos_.sys_open(path, dos::kOpenReadWrite);
  if (handle < 0) {
    planned.line = "cannot open";
    return false;
  }
  // A file that holds its original skips the write and gets only its date and attributes. A write
  // that takes fewer bytes than asked is a failure.
  bool ok = planned.is_original ||
            dos_.sys_write(handle, bytes.data(), size) == static_cast<int32_t>(size);
  // Set after the bytes, since a write gives the file the present time. A packed date of 0 names
  // no day, so it is not set.
  if (ok && original.date != 0)
    ok = dos_.sys_set_date_time(handle, original.date, original.time) == 0;
  // Where it lives: the file written.
  if (!dos_.file_location(handle, planned.where)) planned.where = dos::FileLocation{};
  // A failed close counts like a failed write, because data may be reported lost only then.
  if (dos_.sys_close(handle) != 0) ok = false;
  if (!ok) {
    planned.line = "write failed (huerestore again finishes it)";
    return false;
  }
  // Set last, after the close: the original attributes may include read-only, which would bar an
  // open for writing.
  if (dos_.sys_set_attributes(path, attributes) != 0) {
    planned.line = "its bytes are back, but its attributes cannot be set";
    return false;
  }
  planned.bytes = {};
  planned.ok = true;
  return true;
}

// Prints the state of each chosen file and a summary. Files are opened for reading only, and
// `refused` counts those a restore could not take up at all: not here, or not restorable. A
// changed file is not among them, as --force may still restore it.
RestoreCount Restorer::list(const std::vector<std::string>& specs, const RestoreOptions& options) {
  enum State {
    kConverted,
    kCutShort,
    kRestoreCutShort,
    kChangedSince,
    kRestored,
    kOriginal,
    kNotHere,        // not where the job took it
    kNotRestorable,  // its copy is missing or altered, or it cannot be read
    kStates
  };
  // Indexed by State, so the order must follow the enum.
  static const char* const kNames[kStates] = {
      "converted", "cut short",          "restore cut short", "changed since",
      "restored",  "holds its original", "not here",          "not restorable"};
  RestoreCount count;
  unsigned states[kStates] = {};
  const std::map<std::string, FileHistory> files = journal_.files();
  for_chosen(
      specs, files, count,
      [&](const std::string& path, const FileHistory& history) {
        const JournalEntry& last = history.last;
        const Opened opened = open_where_taken(path, history, dos::kOpenRead, options);
        std::string note;
        // The state until the chain below finds another. The order of its tests matters: place and
        // readability first, then changed contents, then the journal's last event.
        State state = kNotHere;
        std::vector<uint8_t> copy;
        std::vector<uint8_t> now;
        Holds holds = Holds::kChanged;
        if (opened.handle < 0) {
          note = opened.why;
        } else if (!judge(opened.handle, history, copy, now, holds, note)) {
          state = kNotRestorable;
        } else if (!opened.unless_original.empty() && holds != Holds::kOriginal) {
          note = opened.unless_original;
        } else if (holds == Holds::kChanged) {
          state = kChangedSince;
          note = "neither its original nor what the job left";
        } else if (holds == Holds::kChangedAfterCut) {
          state = kChangedSince;
          note = "bytes its conversion cut short could not have written";
        } else if (last.event == Event::kBegin) {
          // Comes before the test for the original: a file whose conversion was cut short before
          // its first changed byte holds the original and is still listed as cut short.
          state = kCutShort;
        } else if (last.event == Event::kRestoring) {
          state = kRestoreCutShort;
        } else if (holds == Holds::kOriginal) {
          // The same bytes have two names: "restored" when the journal says so, "holds its
          // original" when the bytes came back without a restored line, for instance by the user's
          // own hand.
          state = last.event == Event::kRestored ? kRestored : kOriginal;
        } else {
          state = kConverted;
        }
        if (opened.handle >= 0) dos_.sys_close(opened.handle);
        if (state == kNotHere || state == kNotRestorable) ++count.refused;
        ++states[state];
        // Names the journal's last event, which may differ from the state: a file whose last line
        // is done but which was edited since reads "changed since" and "converted".
        const char* what = last.event == Event::kDone        ? "converted"
                           : last.event == Event::kRestored  ? "restored"
                           : last.event == Event::kRestoring ? "restore begun"
                                                             : "conversion begun";
        out_.print("%s: %s%s%s\n  at %s; taken %s, %s %s\n", path.c_str(), kNames[state],
                   note.empty() ? "" : ": ", note.c_str(), place_text(history.place).c_str(),
                   readable_moment(history.first_begin.at).c_str(), what,
                   readable_moment(last.at).c_str());
      },
      [] {});
  // Each chosen file was counted in exactly one state, so the sum is their number. States without
  // files are left out: "3 files of this job: 2 converted, 1 changed since."
  unsigned total = 0;
  for (const unsigned n : states) total += n;
  out_.print("%u %s of this job", total, total == 1 ? "file" : "files");
  const char* separator = ": ";
  for (int i = 0; i < kStates; ++i) {
    if (states[i] == 0) continue;
    out_.print("%s%u %s", separator, states[i], kNames[i]);
    separator = ", ";
  }
  out_.print(".\n");
  return count;
}

}  // namespace hueshift::job
