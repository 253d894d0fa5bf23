#include "view/dry_run/dry_run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos_name.h"
#include "dos/drives/host_drives.h"
#include "dos/wrap/bytes_file.h"
#include "dos/wrap/cow_dos.h"
#include "dos/wrap/read_only_dos.h"
#include "dos/wrap/routing_dos.h"
#include "driver/run.h"
#include "driver/run_setup.h"
#include "driver/usage.h"
#include "job/job_dos.h"
#include "select/help_texts.h"
#include "view/dry_run/broad_specs.h"
#include "view/dry_run/next_step.h"
#include "view/dry_run/refusal_hints.h"
#include "view/page/listing.h"
#include "view/page/menu_scan.h"
#include "work/convert_error.h"

namespace hueshift::view {

namespace {

// What the run told its observer, in order.
class PlanNotes final : public driver::RunObserver {
 public:
  struct FileDone {
    std::string path;
    uint16_t code = 0;
    std::string note;  // what the job journal made of it
    bool left_as_is = false;
  };
  struct Refused {
    std::string path;
    uint16_t code = 0;
  };

  void on_bad_specification(const char* argument, int16_t code) override {
    bad_argument = argument;
    spec_code = code;
    bad_specification = true;
  }
  void on_directory_refused(const char* path, uint16_t code) override {
    refused.push_back({path, code});
  }
  void on_file_done(const char* path, uint16_t code) override {
    files.push_back({path, code, note, left_as_is});
    note.clear();
    left_as_is = false;
  }
  void on_job_note(const char* text, bool left) override {
    note = text;
    left_as_is = left;
  }

  std::vector<FileDone> files;
  std::vector<Refused> refused;
  bool bad_specification = false;
  std::string bad_argument;
  int16_t spec_code = 0;
  std::string note;  // for the file about to be done
  bool left_as_is = false;
};

// The backup folder as the dry run uses it: asked whether a copy is there,
// and whether one could be begun (the folder is there and may be written),
// but never written. Notes the copies the real run would make.
class ProbeBackupStore final : public dos::BackupStore {
 public:
  explicit ProbeBackupStore(dos::BackupStore& real) : real_(real) {}

  Lookup find_copy(const char* dos_path) override {
    for (const Copy& made : copies) {
      if (made.path == dos_path) return Lookup::kPresent;
    }
    return real_.find_copy(dos_path);
  }
  bool begin_copy(const char* dos_path) override {
    if (!real_.can_begin_copy(dos_path)) return false;
    pending_ = dos_path;
    pending_size_ = 0;
    return true;
  }
  bool append_copy(const void*, std::size_t size) override {
    pending_size_ += size;
    return true;
  }
  bool finish_copy() override {
    copies.push_back({pending_, pending_size_});
    pending_size_ = 0;
    return true;
  }
  void abandon_copy() override {}
  bool can_begin_copy(const char* dos_path) override { return real_.can_begin_copy(dos_path); }
  std::string copy_name(const char* dos_path) override { return real_.copy_name(dos_path); }
  bool read_copy(const char* dos_path, std::vector<uint8_t>& bytes) override {
    return real_.read_copy(dos_path, bytes);
  }

  struct Copy {
    std::string path;
    uint64_t size = 0;
  };
  std::vector<Copy> copies;

 private:
  dos::BackupStore& real_;
  std::string pending_;
  uint64_t pending_size_ = 0;
};

// Collects the record lines of a scan.
class RecordLines final : public ScanVisitor {
 public:
  void on_record(const RecordInfo& record) override { lines.push_back(record_line(record)); }
  void on_page(const RecordInfo&, uint16_t, int32_t, const uint8_t*, uint16_t) override {}
  std::vector<std::string> lines;
};

// A host name as a line can show it: control bytes as '?'.
std::string printable(const std::string& name) {
  std::string shown = name;
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return shown;
}

// True when a part after a "/" of `argument` reads as a name rather than a
// switch: it holds a dot or a backslash, or it is longer than two
// characters and no date switch (D: or B:).
bool looks_like_a_path_after_a_slash(const std::string& argument) {
  for (std::size_t slash = argument.find('/'); slash != std::string::npos;) {
    const std::size_t next = argument.find('/', slash + 1);
    const std::string part = argument.substr(slash + 1, next - slash - 1);
    const bool date = part.size() >= 2 && part[1] == ':' &&
                      std::string("DBdb").find(part[0]) != std::string::npos;
    if (part.find_first_of(".\\") != std::string::npos || (part.size() > 2 && !date)) return true;
    slash = next;
  }
  return false;
}

// Why the parser refused `argument`, in its own words, with a hint at the
// real cause where the host tells it (refusal_hints.h), else at the usual one.
std::string specification_reason(const std::string& argument, int16_t code, dos::Dos& dos,
                                 dos::HiddenEntryQuery* hidden) {
  if (code == 0) return "longer than 255 characters";
  if (code == select::kSpecEmpty) return "empty specification";
  std::string reason = select::spec_error_message(code);
  const std::string hint = refusal_hint(argument, code, dos, hidden);
  if (!hint.empty()) {
    reason += hint;
  } else if (code == select::kSpecSyntax && looks_like_a_path_after_a_slash(argument)) {
    reason += " (a \"/\" starts a switch: directories are separated by \"\\\")";
  } else if (code == select::kSpecYearRange) {
    reason += " (a year of one or two digits is 19yy: write 2026, not 26)";
  } else if (code == select::kSpecInvalidName) {
    reason +=
        " (names are 8.3: up to 8 characters, a dot and up to 3; wild cards only in the last "
        "part; no \"..\" above C:\\)";
  } else if (code == select::kSpecFileNotFound) {
    reason += " (no visible file of that name; see \"Passed over\")";
  }
  return reason;
}

// The verdict of one conversion: the scan's words where the run ended the
// file as the scan foresaw, the run's own message otherwise.
std::string conversion_verdict(const Verdict& verdict, uint16_t run_code) {
  if (verdict.code == run_code) return verdict_line(verdict, 0);
  if (run_code == work::kOk) return "ok";
  return std::string("\"") + work::convert_error_message(run_code) + "\"";
}

// A key that tells files apart by their identity.
std::string identity_key(const dos::FileIdentity& identity) {
  return std::to_string(identity.device) + ":" + std::to_string(identity.inode) + ":" +
         std::to_string(identity.entry);
}

// The key of the file an open reached: its identity where known, else
// its path.
std::string same_file_key(const dos::CowDos::WriteOpen& open) {
  return open.identified ? identity_key(open.identity) : open.path;
}

// What the plan says of conversion `i` of a run over `view`: the records
// of the file as the conversion found it and its verdict. The records and
// the verdict depend on the headers, field tables and sizes alone, which a
// conversion leaves as they were, so a file that the run wrote is scanned
// in the view's copy, without reading it again.
struct PlannedVerdict {
  std::vector<std::string> records;
  const PlanNotes::FileDone* done = nullptr;  // what the run told of it, null: nothing
  bool left_as_is = false;                    // converted by the job already: no verdict
  bool note_in_verdict = false;               // the job's note is the verdict's first words
  uint16_t code = work::kOk;                  // how the run ended it
  std::string text;                           // the verdict line
  // Why its open would be refused: the backend's answer, else what the
  // scan saw (the read-only attribute); kNone when it is not known.
  dos::OpenRefusal refusal = dos::OpenRefusal::kNone;
};

PlannedVerdict planned_verdict(const std::vector<dos::CowDos::WriteOpen>& opens, std::size_t i,
                               const PlanNotes& notes, const dos::CowDos& view, dos::Dos& dos,
                               PageBytes& page) {
  const dos::CowDos::WriteOpen& open = opens[i];
  PlannedVerdict planned;
  RecordLines records;
  Verdict verdict;
  const dos::CowDos::Bytes* bytes =
      open.changed_contents != nullptr ? open.changed_contents.get() : view.changed_file(open);
  if (bytes != nullptr) {
    dos::BytesFile file("C:\\FILE", *bytes);
    dos::ReadOnlyDos contents(file);
    verdict = scan_menu_file(contents, "C:\\FILE", records, page);
  } else {
    verdict = scan_menu_file(dos, open.path.c_str(), records, page);
  }
  planned.records = std::move(records.lines);
  planned.done = i < notes.files.size() ? &notes.files[i] : nullptr;
  planned.code = planned.done != nullptr ? planned.done->code : static_cast<uint16_t>(work::kOk);
  planned.left_as_is = planned.done != nullptr && planned.done->left_as_is;
  planned.text = conversion_verdict(verdict, planned.code);
  planned.refusal = verdict.refusal;
  if (planned.left_as_is) {
    planned.text = planned.done->note;
  } else if (planned.done != nullptr && planned.done->note == job::kFromCopyNote &&
             planned.code == work::kOk && planned.text.rfind("ok", 0) == 0) {
    // A conversion cut short is done again: said in the verdict's place.
    planned.text = planned.done->note + planned.text.substr(2);
    planned.note_in_verdict = true;
  } else if (open.refused && open.refusal != dos::OpenRefusal::kHostError) {
    planned.text = refusal_line(open.refusal, open.refusal_detail);
    planned.refusal = open.refusal;
  }
  return planned;
}

// A file that would stop a run, in the order the run meets them.
struct Blocker {
  std::size_t index = 0;  // its conversion in the run that went on past every failure
  std::string path;
  std::string reason;
  std::string step;
};

// Every file of a run over `view` that would stop a run, in the order the
// run meets them: each that the run failed (one that went on past every
// failure, or that failed none) with its reason and the next step, and the
// file of the first copy for which the backup folder has no `room`. A file
// selected again and failed for the same reason is in the way once: set
// right, it is in the way of neither conversion.
std::vector<Blocker> find_blockers(const dos::CowDos& view, const PlanNotes& run,
                                   const ProbeBackupStore* copies, const driver::BackupRoom* room,
                                   dos::Dos& dos, PageBytes& page) {
  std::vector<Blocker> blockers;
  std::set<std::pair<std::string, std::string>> met;  // same_file_key and reason
  const std::vector<dos::CowDos::WriteOpen>& opens = view.write_opens();
  for (std::size_t i = 0; i < run.files.size() && i < opens.size(); ++i) {
    if (run.files[i].code == work::kOk) continue;
    const PlannedVerdict verdict = planned_verdict(opens, i, run, view, dos, page);
    if (!met.emplace(same_file_key(opens[i]), verdict.text).second) continue;
    blockers.push_back({i, opens[i].path, verdict.text, next_step(verdict.code, verdict.refusal)});
  }
  if (copies != nullptr && room != nullptr) {
    uint64_t needed = 0;
    for (const ProbeBackupStore::Copy& copy : copies->copies) {
      needed += (copy.size + room->block_size - 1) / room->block_size * room->block_size;
      if (needed <= room->free_bytes) continue;
      // The conversion whose copy it is: the first of that path not
      // stopped otherwise.
      std::size_t at = 0;
      while (at < run.files.size() &&
             (run.files[at].path != copy.path || run.files[at].code != work::kOk)) {
        ++at;
      }
      blockers.push_back({at, copy.path,
                          "\"" + std::string(work::convert_error_message(work::kBackupFailed)) +
                              "\": no room left in the backup folder for its copy",
                          "make room in the backup folder (the copies need " +
                              std::to_string(needed) + " bytes so far; it has room for " +
                              std::to_string(room->free_bytes) + "), then run again"});
      break;
    }
  }
  std::stable_sort(blockers.begin(), blockers.end(),
                   [](const Blocker& a, const Blocker& b) { return a.index < b.index; });
  return blockers;
}

// Shows conversion `i` of `opens` to `planned`: the file as it found it,
// and as the next conversion of the same file finds it, or as the run
// left it when none follows.
void show_planned(const std::vector<dos::CowDos::WriteOpen>& opens, std::size_t i, dos::Dos& dos,
                  dos::CowDos& view, const std::string& verdict, PlannedFiles& planned) {
  const dos::CowDos::WriteOpen& open = opens[i];
  const auto bytes_of = [](const dos::CowDos::Bytes* bytes) {
    return bytes != nullptr ? std::span<const uint8_t>(*bytes) : std::span<const uint8_t>();
  };
  dos::BytesFile before_file("C:\\FILE", bytes_of(open.changed_contents.get()));
  dos::ReadOnlyDos before(before_file);
  dos::Dos& before_dos = open.changed_contents != nullptr ? static_cast<dos::Dos&>(before) : dos;
  const char* before_path = open.changed_contents != nullptr ? "C:\\FILE" : open.path.c_str();
  const dos::CowDos::Bytes* later = nullptr;
  for (std::size_t k = i + 1; k < opens.size() && later == nullptr; ++k) {
    if (same_file_key(opens[k]) == same_file_key(open)) later = opens[k].changed_contents.get();
  }
  dos::BytesFile after_file("C:\\FILE", bytes_of(later));
  dos::ReadOnlyDos after(after_file);
  planned.on_planned_file(i + 1, open.path, before_dos, before_path,
                          later != nullptr ? static_cast<dos::Dos&>(after) : view,
                          later != nullptr ? "C:\\FILE" : open.path.c_str(), verdict,
                          open.identified ? &open.identity : nullptr);
}

}  // namespace

int refused_dry_run(const std::string& error, dos::Output& out) {
  driver::print_banner(out);
  out.print("\n%s\n", error.c_str());
  out.print("\n");
  out.print("Dry run (nothing was written). hueshift would touch no file.\n");
  out.print("hueshift would end with status %d.\n", driver::kStatusError);
  return kDryRunNotClean;
}

int dry_run(const std::vector<std::string>& args, dos::Dos& dos, dos::Output& out,
            const DryRunHooks& hooks) {
  dos::HiddenEntryQuery* const hidden = hooks.hidden;
  dos::BackupStore* const backup = hooks.backup;
  PlannedFiles* const planned = hooks.planned;
  job::Journal* const journal = hooks.journal;
  job::JobClock* const clock = hooks.clock;
  const driver::BackupRoom* const backup_room = hooks.backup_room;
  dos::CowDos view(dos);
  std::optional<ProbeBackupStore> probe;
  if (backup != nullptr) probe.emplace(*backup);
  // The journal as the job left it, for a second run.
  std::optional<job::Journal> journal_before;
  if (journal != nullptr) journal_before.emplace(*journal);
  PlanNotes notes;
  dos::StringOutput run_text;
  std::vector<const char*> argv = {"hueshift"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  const int status = driver::run(static_cast<int>(argv.size()), argv.data(), view, run_text,
                                 {.backup = probe ? &*probe : nullptr,
                                  .journal = journal,
                                  .clock = clock,
                                  .observer = &notes,
                                  // Every open as the run makes it, one by one.
                                  .job_batch_files = 0});
  // A run that stops at a file is run once more over a view of its own,
  // going on past every file that fails, to find every later file that
  // would stop a run too. Its output is not shown.
  const bool stopped_at_file = status == driver::kStatusError && !notes.files.empty() &&
                               notes.files.back().code != work::kOk;
  std::optional<dos::CowDos> full_view;
  std::optional<ProbeBackupStore> full_probe;
  PlanNotes full_notes;
  if (stopped_at_file) {
    full_view.emplace(dos);
    if (backup != nullptr) full_probe.emplace(*backup);
    dos::StringOutput unshown;
    driver::run(static_cast<int>(argv.size()), argv.data(), *full_view, unshown,
                {.backup = full_probe ? &*full_probe : nullptr,
                 .journal = journal_before ? &*journal_before : nullptr,
                 .clock = clock,
                 .observer = &full_notes,
                 .go_on_after_a_failed_file = true,
                 .job_batch_files = 0});
  }

  // (a) What hueshift prints.
  out.write(run_text.text().data(), run_text.text().size());

  // (b) The plan.
  out.print("\n");
  out.print("Dry run (nothing was written). What hueshift would do:\n");
  const std::vector<std::string> broad = broad_spec_lines(args, view);
  if (!broad.empty()) {
    out.print("Specifications that select every file of a folder:\n");
    for (const std::string& line : broad) out.print("%s\n", line.c_str());
  }
  out.print("Files, in the order hueshift would convert them:\n");
  const std::vector<dos::CowDos::WriteOpen>& opens = view.write_opens();
  auto page = std::make_unique<PageBytes>();
  // Selections are counted by the file itself: a hard link or a second
  // drive letter on one host folder reaches the same file under another
  // path, and hueshift converts it once under each.
  struct Selections {
    int count = 0;
    std::vector<std::string> paths;  // each once, in the order first selected
  };
  std::map<std::string, Selections> times;
  std::vector<std::string> order;
  if (opens.empty()) out.print("  none\n");
  if (planned != nullptr) planned->on_files_opened(view.opened_files());
  for (std::size_t i = 0; i < opens.size(); ++i) {
    const dos::CowDos::WriteOpen& open = opens[i];
    const std::string key = same_file_key(open);
    Selections& selected = times[key];
    if (selected.count == 0) order.push_back(key);
    const int time = ++selected.count;
    if (std::find(selected.paths.begin(), selected.paths.end(), open.path) ==
        selected.paths.end()) {
      selected.paths.push_back(open.path);
    }
    out.print("  %llu. %s%s\n", static_cast<unsigned long long>(i) + 1, open.path.c_str(),
              time > 1 ? " (again, as the earlier conversion left it)" : "");
    const PlannedVerdict verdict = planned_verdict(opens, i, notes, view, dos, *page);
    for (const std::string& line : verdict.records) out.print("       %s\n", line.c_str());
    if (verdict.done != nullptr && !verdict.done->note.empty() && !verdict.note_in_verdict) {
      out.print("       %s\n", verdict.done->note.c_str());
    }
    const std::string& verdict_text = verdict.text;
    if (!verdict.left_as_is) out.print("       %s\n", verdict_text.c_str());
    if (planned != nullptr) show_planned(opens, i, dos, view, verdict_text, *planned);
  }

  // Every file that would stop a run: from the run that went on past each,
  // or where none failed, from the run itself.
  const std::vector<Blocker> blockers =
      full_view ? find_blockers(*full_view, full_notes, full_probe ? &*full_probe : nullptr,
                                backup_room, dos, *page)
                : find_blockers(view, notes, probe ? &*probe : nullptr, backup_room, dos, *page);
  if (!blockers.empty()) {
    out.print("Files that would stop a run, in order (hueshift stops at the first):\n");
    for (const Blocker& blocker : blockers) {
      out.print("  %s: %s\n", blocker.path.c_str(), blocker.reason.c_str());
      if (!blocker.step.empty()) out.print("    next: %s\n", blocker.step.c_str());
    }
  }

  out.print("Selected more than once:\n");
  bool twice = false;
  for (const std::string& key : order) {
    const Selections& selected = times[key];
    if (selected.count < 2) continue;
    twice = true;
    std::string paths;
    for (const std::string& path : selected.paths) {
      paths += (paths.empty() ? "" : " and ") + path;
    }
    out.print("  %s%s: %d times, converted each time\n", paths.c_str(),
              selected.paths.size() > 1 ? " (one file)" : "", selected.count);
  }
  if (!twice) out.print("  none\n");

  out.print("Passed over:\n");
  bool passed_over = false;
  if (hidden != nullptr) {
    std::vector<dos::HiddenEntry> entries;
    for (const std::string& directory : view.searched_directories()) {
      if (!hidden->hidden_entries(directory.c_str(), entries)) continue;
      for (const dos::HiddenEntry& entry : entries) {
        passed_over = true;
        std::string why = dos::hidden_reason_text(entry.reason);
        if (entry.reason == dos::HiddenReason::kShadowed) {
          why += " (" + printable(entry.shadowed_by) + ")";
        }
        out.print("  %s%s: %s\n", directory.c_str(), printable(entry.host_name).c_str(),
                  why.c_str());
      }
    }
  }
  // Hidden and system entries that a search passed over because its mask
  // lacked their bits: hueshift says nothing of them. One that another
  // specification selected (with /H, say) was not passed over after all.
  bool skipped_hidden = false;
  std::set<std::string> converted;
  for (const dos::CowDos::WriteOpen& open : opens) converted.insert(open.path);
  for (const dos::CowDos::PassedOver& entry : view.passed_over()) {
    if (converted.count(entry.directory + entry.name) != 0) continue;
    passed_over = true;
    skipped_hidden = true;
    const char* why = entry.bits == (dos::kAttrHidden | dos::kAttrSystem)
                          ? "hidden and system: add /H/Y"
                      : entry.bits == dos::kAttrHidden ? "hidden: add /H"
                                                       : "system: add /Y";
    out.print("  %s%s: %s\n", entry.directory.c_str(), entry.name.c_str(), why);
  }
  for (const PlanNotes::Refused& refused : notes.refused) {
    passed_over = true;
    out.print("  %s: %s\n", refused.path.c_str(),
              refused.code == work::kDirectoryTooDeep ? "a directory too deep for the walk"
                                                      : "a directory whose path is too long");
  }
  if (!passed_over) out.print("  none\n");
  if (status != 0 && opens.empty() && !notes.bad_specification && skipped_hidden) {
    out.print(
        "Nothing was selected (\"file not found\"): hidden and system files are passed over "
        "unless /H or /Y asks for them (see \"Passed over\").\n");
  }

  bool no_room = false;
  if (probe) {
    out.print("Backup copies it would make:\n");
    uint64_t needed = 0;
    for (const ProbeBackupStore::Copy& copy : probe->copies) {
      const uint64_t block = backup_room != nullptr ? backup_room->block_size : 1;
      needed += (copy.size + block - 1) / block * block;
      const bool fits = backup_room == nullptr || needed <= backup_room->free_bytes;
      out.print("  %s%s\n", copy.path.c_str(),
                fits || no_room ? ""
                                : " (no room left for it: hueshift would stop here, \"cannot "
                                  "make a backup copy\")");
      no_room = no_room || !fits;
    }
    if (probe->copies.empty()) out.print("  none\n");
    if (no_room) {
      out.print("The copies need %llu bytes; the backup folder has room for %llu.\n",
                static_cast<unsigned long long>(needed),
                static_cast<unsigned long long>(backup_room->free_bytes));
    }
  }
  if (hooks.host_files != nullptr && !hooks.host_files->empty()) {
    out.print("Host files of the virtual machine disks:\n");
    for (const std::string& line : *hooks.host_files) out.print("  %s\n", line.c_str());
  }
  if (notes.bad_specification) {
    const std::string reason =
        specification_reason(notes.bad_argument, notes.spec_code, view, hidden);
    out.print("Bad file specification: %s: %s\n", notes.bad_argument.c_str(), reason.c_str());
    if (planned != nullptr) planned->on_bad_specification(notes.bad_argument, reason);
  }
  out.print("hueshift would end with status %d.\n", status);
  return status == 0 && !twice && !no_room ? kDryRunClean : kDryRunNotClean;
}

int dry_run_on_host(const std::vector<std::string>& args, dos::Output& out, PlannedFiles* planned) {
  driver::RunSetup setup;
  std::string error;
  if (!driver::open_run_setup(driver::SetupFor::kDryRun, setup, error)) {
    return refused_dry_run(error, out);
  }
  dos::DriveHiddenEntries hidden(setup.drives);
  const std::vector<std::string> host_files =
      dos::container_file_lines(setup.drives, dos::DriveAccess::kReadWrite);
  return dry_run(args, setup.dos(), out,
                 {.hidden = &hidden,
                  .backup = setup.backup,
                  .planned = planned,
                  .journal = setup.journal,
                  .clock = setup.clock,
                  .backup_room = setup.backup_room ? &*setup.backup_room : nullptr,
                  .host_files = &host_files});
}

}  // namespace hueshift::view
