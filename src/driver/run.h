// One run of hueshift, from the banner to the exit status.
//
// `run` is the whole program but for the process itself: it reads the
// command line, loads the colour table, hands every file specification to
// the file-selection module with the converter in its on_file slot, and
// reports the first failure once. It returns the exit status instead of
// ending the process: kStatusOk (at least one file selected, nothing
// failed), kStatusUsage (usage shown), kStatusError (an error ended the
// run, or a sub-directory could not be searched), or kStatusSignalBase +
// the signal's number when dos.stop_requested() stopped the run between two
// pages (or before a file argument); nothing is printed for such a stop.
// "--help" or "--version" as the only argument prints the usage or the
// version and returns kStatusOk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/backup_store.h"
#include "dos/dos.h"
#include "dos/output.h"
#include "job/job_clock.h"
#include "job/journal.h"
#include "work/run_buffer.h"

namespace hueshift::driver {

// The exit statuses of a run.
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusUsage = 1;
inline constexpr int kStatusError = 2;
// A run stopped by a signal ends with the status a shell gives a process
// that the signal ended: 128 plus its number.
inline constexpr int kStatusSignalBase = 128;

// What a run can tell an onlooker besides its output; hueview's dry run
// uses it. Each call is made where the run does what it names, and none
// changes the run.
class RunObserver {
 public:
  RunObserver() = default;
  RunObserver(const RunObserver&) = delete;
  RunObserver& operator=(const RunObserver&) = delete;
  virtual ~RunObserver() = default;

  // A file argument was refused as a bad file specification: `argument` as
  // typed, `spec_code` the parser's SpecError code, or 0 when the argument
  // was too long to be parsed at all.
  virtual void on_bad_specification(const char* argument, int16_t spec_code) = 0;
  // A sub-directory was not entered: its DOS path, and kDirectoryTooDeep or
  // kDirectoryPathTooLong.
  virtual void on_directory_refused(const char* path, uint16_t code) = 0;
  // A selected file is done with: its DOS path and the ConvertError it
  // ended with (0 when converted).
  virtual void on_file_done(const char* path, uint16_t code) = 0;
  // With a job journal, just before on_file_done: what the journal made of
  // the file, with `left_as_is` when the file is not converted because this
  // job converted it already.
  virtual void on_job_note(const char* /*note*/, bool /*left_as_is*/) {}
};

struct RunHooks {
  // When set, the original of every file is copied there before the file
  // is opened for rewriting (see dos/backup_dos.h); a copy that cannot be
  // made ends the run with kBackupFailed.
  dos::BackupStore* backup = nullptr;
  // With `backup`: the job's journal, and the clock of its lines. Every file
  // is then converted once per job (see job/job_dos.h); a file the journal
  // shows converted as it is now gets its "File:" line and one more, and is
  // left as it is.
  job::Journal* journal = nullptr;
  job::JobClock* clock = nullptr;
  RunObserver* observer = nullptr;
  // hueview's dry run, looking for every file that would stop a run: a file
  // that fails is told to the observer and closed, and the walk goes on
  // with the next one. What such a run prints, and its status, tell
  // nothing.
  bool go_on_after_a_failed_file = false;
  // With a journal: the selected files are converted in batches of at most
  // this many files and bytes, each batch's copies and begin lines made
  // durable together before the first of them is written (see
  // job/job_dos.h). 0 files: one by one, each made durable on its own (the
  // dry run, which watches every open). The output is the same either way.
  std::size_t job_batch_files = 4096;
  uint64_t job_batch_bytes = uint64_t{64} << 20;
  // The most the converter's run buffer grows to: files up to this size are
  // read whole, larger ones record by record in runs of pages.
  std::size_t run_buffer_limit = work::kRunBufferLimit;
};

// Runs hueshift with `argc`/`argv` (argv[0] is not used) against `dos`,
// printing to `out`. Returns the exit status. The work file is closed on
// every way out.
int run(int argc, const char* const* argv, dos::Dos& dos, dos::Output& out,
        const RunHooks& hooks = {});

}  // namespace hueshift::driver
