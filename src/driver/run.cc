#include "driver/run.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "colour/attribute_map.h"
#include "colour/colour_table.h"
#include "dos/wrap/backup_dos.h"
#include "driver/run_state.h"
#include "driver/usage.h"
#include "job/job_dos.h"
#include "menufile/converter.h"
#include "select/file_spec.h"
#include "select/help_texts.h"
#include "select/selection_state.h"
#include "select/walker.h"
#include "work/convert_error.h"
#include "work/page_buffer.h"
#include "work/run_buffer.h"
#include "work/work_file.h"

namespace hueshift::driver {

namespace {

using work::kBackupFailed;
using work::kBadFileSpecification;
using work::kCannotOpen;
using work::kDirectoryPathTooLong;
using work::kDirectoryTooDeep;
using work::kFileNotFound;
using work::kInterrupted;
using work::kMaxPathText;
using work::kOk;

// Everything one run owns. The buffers are fixed, but for the run buffer,
// which grows with the files it is given.
class Run {
 public:
  Run(dos::Dos& dos, dos::Output& out, const RunHooks& hooks)
      : job_(hooks.backup != nullptr && hooks.journal != nullptr && hooks.clock != nullptr
                 ? std::optional<job::JobDos>(std::in_place, dos, *hooks.backup, *hooks.journal,
                                              *hooks.clock)
                 : std::optional<job::JobDos>()),
        backup_(hooks.backup != nullptr && !job_
                    ? std::optional<dos::BackupDos>(std::in_place, dos, *hooks.backup)
                    : std::optional<dos::BackupDos>()),
        dos_(job_      ? static_cast<dos::Dos&>(*job_)
             : backup_ ? *backup_
                       : dos),
        out_(out),
        observer_(hooks.observer),
        go_on_(hooks.go_on_after_a_failed_file),
        batch_files_(job_ ? hooks.job_batch_files : 0),
        batch_bytes_(hooks.job_batch_bytes),
        run_buffer_(hooks.run_buffer_limit),
        converter_(dos_, out, work_, state_.find_record, map_, page_),
        walker_(dos_, work_.current_path.data(), work_.current_path_length, state_.find_record) {
    converter_.set_run_buffer(&run_buffer_);
  }

  int main(int argc, const char* const* argv);

 private:
  // Every end of the run passes here: the work file is closed first.
  int close_and_exit(int status) {
    work::close_work_file(dos_, work_);
    out_.flush();
    return status;
  }
  int show_usage() {
    print_usage(out_);
    return close_and_exit(kStatusUsage);
  }
  int report_error(uint16_t code) {
    out_.print("\n");
    out_.print("%s: %s\n", work_.current_path.data(), work::convert_error_message(code));
    if (code == kBadFileSpecification) {
      select::print_spec_help(out_, state_.allow_directory_order);
    }
    return close_and_exit(kStatusError);
  }
  // The converter's results are walk statuses: kOk goes on, any failure
  // stops the walk.
  static_assert(kOk == select::kWalkGoOn);
  static uint16_t on_file(void* context) { return static_cast<Run*>(context)->select_file(); }
  static uint16_t on_refused(void* context) {
    Run& run = *static_cast<Run*>(context);
    // The files selected before it are done with before its line.
    const uint16_t code = run.convert_pending();
    return code != kOk ? code : run.report_refused_directory();
  }
  // A file selected by the walk, and its directory as the walk left it.
  struct Selected {
    std::string directory;
    std::string name;
  };
  uint16_t select_file();
  uint16_t convert_pending();
  uint16_t convert_one_file(const Selected* selected = nullptr);
  uint16_t report_refused_directory();

  uint16_t job_refusal() const;

  // The job step, or without a journal the backup step, in front of the
  // Dos the run was given, when there is a backup folder.
  std::optional<job::JobDos> job_;
  std::optional<dos::BackupDos> backup_;
  dos::Dos& dos_;
  dos::Output& out_;
  RunObserver* observer_;
  bool go_on_;  // past a failed file (RunHooks::go_on_after_a_failed_file)
  // With the job's batches: the files selected and not yet converted.
  std::size_t batch_files_;
  uint64_t batch_bytes_;
  std::vector<Selected> pending_;
  uint64_t pending_bytes_ = 0;
  bool backup_refused_ = false;       // the last failure is the backup's
  uint16_t file_code_ = kOk;          // how the last file ended, as the run counts it
  uint32_t directories_refused_ = 0;  // sub-directories reported as not searched
  RunState state_;
  work::WorkFile work_;
  work::PageBuffer page_{};
  work::RunBuffer run_buffer_;  // whole files, or pages in runs, move through it
  colour::AttributeMap map_ = colour::default_attribute_map();
  menufile::Converter converter_;
  select::SelectionState selection_;
  select::Walker walker_;
};

// The walk's file: converted now, or with the job's batches kept until a
// batch is full.
uint16_t Run::select_file() {
  if (batch_files_ == 0) return convert_one_file();
  pending_.push_back(Selected{std::string(work_.current_path.data(), work_.current_path_length),
                              state_.find_record.name.data()});
  pending_bytes_ += state_.find_record.file_size();
  if (pending_.size() < batch_files_ && pending_bytes_ < batch_bytes_) return kOk;
  return convert_pending();
}

// Converts the files kept, in the order selected, telling the job step
// which come. The walk's directory in current_path is put back after them.
uint16_t Run::convert_pending() {
  if (pending_.empty()) return kOk;
  const std::string walk_path(work_.current_path.data());
  const uint16_t walk_length = work_.current_path_length;
  std::vector<std::string> paths;
  paths.reserve(pending_.size());
  for (const Selected& selected : pending_) {
    std::string path = selected.directory + selected.name;
    if (path.size() > kMaxPathText) path.resize(kMaxPathText);
    paths.push_back(std::move(path));
  }
  job_->expect(std::move(paths));
  uint16_t code = kOk;
  for (const Selected& selected : pending_) {
    code = convert_one_file(&selected);
    if (code != kOk) break;
  }
  pending_.clear();
  pending_bytes_ = 0;
  job_->expect({});
  // After a failure current_path names the failing file, as without batches.
  if (code == kOk) {
    work::set_current_path(work_, walk_path.c_str());
    work_.current_path_length = walk_length;
  }
  return code;
}

// The converter, and the backup step's refusal in its own words.
uint16_t Run::convert_one_file(const Selected* selected) {
  uint16_t code = selected != nullptr ? converter_.convert_named_file(selected->directory.c_str(),
                                                                      selected->name.c_str())
                                      : converter_.convert_file();
  if (code == kCannotOpen && backup_ && backup_->copy_refused()) {
    backup_refused_ = true;
    code = kBackupFailed;
  }
  if (job_) {
    if (code == kCannotOpen && job_->verdict() == job::JobDos::Verdict::kLeftAsIs) {
      const std::string line = "converted by this job on " +
                               job::readable_moment(job_->converted_at()) + ": left as it is";
      out_.print("Already %s\n", line.c_str());
      if (observer_ != nullptr) observer_->on_job_note(line.c_str(), true);
      code = kOk;
    } else if (code == kOk && job_->from_copy() && observer_ != nullptr) {
      observer_->on_job_note(job::kFromCopyNote, false);
    } else if (code == kOk && job_->on_top() && observer_ != nullptr) {
      observer_->on_job_note(
          "converted by this job before with another colour table: this one applies on top of "
          "it",
          false);
    }
    if (code == kCannotOpen) {
      code = job_refusal();
    } else if (code == kOk && job_->verdict() != job::JobDos::Verdict::kLeftAsIs &&
               !job_->record_converted(work_.current_path.data())) {
      code = work::kJournalFailed;
    }
  }
  file_code_ = code;
  if (observer_ != nullptr && code != kInterrupted) {
    observer_->on_file_done(work_.current_path.data(), code);
  }
  if (go_on_ && code != kOk && code != kInterrupted) {
    work::close_work_file(dos_, work_);
    backup_refused_ = false;
    file_code_ = kOk;
    return kOk;
  }
  return code;
}

// Why the job step refused the file just opened (kCannotOpen when it did
// not: the file itself could not be opened).
uint16_t Run::job_refusal() const {
  using Verdict = job::JobDos::Verdict;
  switch (job_->verdict()) {
    case Verdict::kBackupFailed:
      return kBackupFailed;
    case Verdict::kForeignCopy:
      return work::kForeignCopy;
    case Verdict::kChangedSince:
      return work::kChangedSince;
    case Verdict::kStoppedOnTop:
      return work::kStoppedOnTop;
    case Verdict::kCopyDamaged:
      return work::kCopyDamaged;
    case Verdict::kNone:
    case Verdict::kLeftAsIs:
      break;
  }
  return kCannotOpen;
}

// A sub-directory that the walk cannot enter: its path and the reason on a
// line of their own, and the walk goes on. The run's status then says that
// the job was not done completely.
uint16_t Run::report_refused_directory() {
  auto& path = work_.current_path;
  const std::size_t start = std::min<std::size_t>(work_.current_path_length, kMaxPathText);
  const auto& name = state_.find_record.name;
  std::size_t n = 0;
  while (n < name.size() && name[n] != '\0' && start + n < kMaxPathText) {
    path[start + n] = name[n];
    ++n;
  }
  path[start + n] = '\0';
  const uint16_t code =
      walker_.refusal() == select::Refusal::kTooDeep ? kDirectoryTooDeep : kDirectoryPathTooLong;
  out_.print("\n");
  out_.print("%s: %s\n", path.data(), work::convert_error_message(code));
  ++directories_refused_;
  if (observer_ != nullptr) observer_->on_directory_refused(path.data(), code);
  return select::kWalkGoOn;
}

int Run::main(int argc, const char* const* argv) {
  // The two GNU options, each alone on the command line; every other
  // argument keeps its DOS meaning.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    print_version(out_);
    return close_and_exit(kStatusOk);
  }
  print_banner(out_);
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    print_usage(out_);
    print_help_pointer(out_);
    return close_and_exit(kStatusOk);
  }

  // The arguments after the program's name; `first` may be shortened in
  // place of the vector, which stays untouched.
  int count = argc > 0 ? argc - 1 : 0;
  const char* const* args = argv + 1;
  const char* first = count > 0 ? args[0] : nullptr;
  auto drop_first = [&] {
    --count;
    ++args;
    first = count > 0 ? args[0] : nullptr;
  };

  if (count > 0 && std::strcmp(first, "//") == 0) {
    state_.verbose = true;
    converter_.set_verbose(true);
    drop_first();
  }

  bool table_name_too_long = false;
  if (count > 0 && first[0] == '-') {
    ++first;
    if (first[0] == '-') {
      // "--NAME" names the file "-NAME": option handling ends here.
    } else if (first[0] == '\0') {
      return show_usage();
    } else {
      colour::reset_attribute_map(map_);
      table_name_too_long = std::strlen(first) > kMaxPathText;
      work::set_current_path(work_, first);
      drop_first();
    }
  }

  if (count == 0) return show_usage();

  state_.error_code = kOk;
  dos_.sys_set_transfer_area(&state_.find_record);

  if (work_.current_path[0] != '\0') {
    if (table_name_too_long) {
      // No such name can be opened (and its first characters may name another
      // file): it is reported by those characters without an attempt.
      colour::announce_color_table(out_, work_.current_path.data());
      state_.error_code = kCannotOpen;
    } else {
      state_.error_code = colour::load_color_table(dos_, out_, work_, page_, map_, state_.verbose);
      if (work::reported_by_loader(state_.error_code)) {
        // The loader has printed the entry-error line itself.
        return close_and_exit(kStatusError);
      }
    }
  }

  // The journal names the map every file is converted with.
  if (job_) job_->set_map(map_.data());

  select::WalkHandlers handlers;
  handlers.on_file = select::Handler{&Run::on_file, this};
  handlers.on_refused = select::Handler{&Run::on_refused, this};

  for (int i = 0; i < count && state_.error_code == kOk; ++i) {
    if (dos_.stop_requested() != 0) {
      state_.error_code = kInterrupted;
      break;
    }
    const char* argument = i == 0 ? first : args[i];
    work::set_current_path(work_, argument);
    const bool too_long = std::strlen(argument) > kMaxPathText;
    const int16_t spec_code =
        too_long ? int16_t{select::kSpecOk}
                 : select::parse_file_spec(dos_, state_.find_record, state_.allow_directory_order,
                                           work_.current_path.data(), selection_);
    if (too_long || spec_code != select::kSpecOk) {
      state_.error_code = kBadFileSpecification;
      if (observer_ != nullptr) observer_->on_bad_specification(argument, spec_code);
      break;
    }
    work_.current_path_length = selection_.prefix_length;
    // The walk ends at the converter's first failure, which it keeps.
    file_code_ = kOk;
    walker_.walk_selection(selection_, handlers);
    if (file_code_ == kOk) convert_pending();
    pending_.clear();
    state_.error_code = file_code_;
    if (state_.error_code == kCannotOpen && backup_refused_) state_.error_code = kBackupFailed;
  }

  if (state_.error_code == kOk && dos_.stop_requested() != 0) {
    // Stopped during a walk that had no file open.
    state_.error_code = kInterrupted;
  }
  if (state_.error_code == kInterrupted) {
    // Nothing more is printed: the converter has stopped between two pages
    // and closed its file.
    return close_and_exit(kStatusSignalBase + dos_.stop_requested());
  }
  if (state_.error_code != kOk) return report_error(state_.error_code);
  if (converter_.files_selected() == 0) return report_error(kFileNotFound);
  // Every sub-directory not searched has had its line.
  if (directories_refused_ != 0) return close_and_exit(kStatusError);
  return close_and_exit(kStatusOk);
}

}  // namespace

int run(int argc, const char* const* argv, dos::Dos& dos, dos::Output& out, const RunHooks& hooks) {
  Run the_run(dos, out, hooks);
  return the_run.main(argc, argv);
}

}  // namespace hueshift::driver
