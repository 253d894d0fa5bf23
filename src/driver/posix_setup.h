// The host side of a hueshift run, as the environment asks for it: the
// host backend rooted at the starting directory and, with HUESHIFT_BACKUP
// set, the backup folder, which the backend then hides from every search.
// hueshift and hueview's dry run set up the host alike through this.
#pragma once

#include <memory>
#include <string>

#include "dos/drives/host_drives.h"
#include "dos/posix/posix_backup_store.h"
#include "dos/posix/posix_dos.h"
#include "dos/posix/posix_journal_file.h"
#include "driver/job_setup.h"
#include "job/job_clock.h"
#include "job/journal.h"

namespace hueshift::driver {

struct HostSetup {
  std::unique_ptr<dos::HostDos> dos;
  std::unique_ptr<dos::HostBackupStore> backup;  // null without a backup folder
  // Not empty when the backup folder is missing, no folder, not writable,
  // or is drive C: or holds it: one line, and the run must not start.
  std::string error;
};

// `root` becomes C:\. `backup_folder` is the value of HUESHIFT_BACKUP (null
// or empty: none), a host path, relative ones from the working directory.
HostSetup make_host_setup(const std::string& root, const char* backup_folder);

// The backup folder for the drives of HUESHIFT_DRIVES: copies of the files
// of every drive under DIR/<letter>/..., and the folder hidden from every
// mapped host folder (images cannot hold it). Null when `backup_folder` is
// null or empty, and when a mapped host folder is the backup folder or lies
// inside it, or when the folder is missing, no folder or not writable:
// `error` then holds one line, and the run must not start.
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

}  // namespace hueshift::driver
