// The host side of a hueshift run on POSIX hosts: open_run_setup
// (run_setup.h) over the drives of HUESHIFT_DRIVES, or the starting
// directory as drive C:, with HUESHIFT_BACKUP's folder hidden in every host
// folder of them; and the job of a backup folder, which huerestore opens
// too.
#pragma once

#include <memory>
#include <string>

#include "dos/drives/host_drives.h"
#include "dos/posix/posix_backup_store.h"
#include "dos/posix/posix_journal_file.h"
#include "driver/job_setup.h"
#include "driver/run_setup.h"
#include "job/job_clock.h"
#include "job/journal.h"

namespace hueshift::driver {

// The backup folder for `drives` (those of HUESHIFT_DRIVES, or drive C:
// alone): copies of the files of every drive under DIR/<letter>/..., and
// the folder hidden from every host folder (images cannot hold it). Null
// when `backup_folder` is null or empty, and when a host folder is the
// backup folder or lies inside it, or when the folder is missing, no
// folder or not writable: `error` then holds one line, and the run must
// not start.
std::unique_ptr<dos::HostBackupStore> make_drives_backup(dos::HostDrives& drives,
                                                         const char* backup_folder,
                                                         std::string& error);

// The job of a backup folder: its journal, locked for as long as this
// lives, and read.
struct HostJob {
  dos::HostJournalFile file;
  // The dry run's: the journal's text, and every line it adds, in memory.
  std::unique_ptr<dos::MemoryJournalFile> probe;
  std::unique_ptr<job::Journal> journal;
  job::SystemJobClock clock;
};

// Opens the job of `backup_folder` (not null or empty) before anything is
// touched: the folder and everything under it must be the user's alone, the
// journal is locked ("the backup folder is in use by another run" when
// another process holds it), temporary copies a killed run left are
// removed (kWrite), and the journal is read. False with one line in
// `error`; the run must not start.
bool open_host_job(const char* backup_folder, JobAccess access, HostJob& job, std::string& error);

// huerestore's set-up: the job of `backup_folder` (not null or empty, as
// its command line names it) opened first, as open_host_job opens it (a run
// that holds it is at work on these files), then the drives of
// HUESHIFT_DRIVES for writing, and the store of the copies there. False
// with one line in `error`; nothing is restored.
bool open_restore_setup(const char* backup_folder, JobAccess access, RunSetup& setup,
                        std::string& error);

}  // namespace hueshift::driver
