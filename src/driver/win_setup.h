// The host side of a hueshift run on Windows: open_run_setup
// (run_setup.h) over Windows' own drives and those HUESHIFT_DRIVES maps,
// with the backup folder of HUESHIFT_BACKUP: the store that keeps the
// copies, the folder hidden from every host backend of the run, so that no
// copy is ever selected and rewritten; and the job of the folder, its
// journal locked for the run, which huerestore opens too.
#pragma once

#include <memory>
#include <string>

#include "dos/drives/host_drives.h"
#include "dos/win/win_backup_store.h"
#include "dos/win/win_journal_file.h"
#include "driver/job_setup.h"
#include "driver/run_setup.h"
#include "job/job_clock.h"
#include "job/journal.h"

namespace hueshift::driver {

// The backup folder `folder` (the variable's value; null or empty: none)
// for `drives`. Null when there is none, and when the folder is not there
// or no folder, or a drive lies inside it (a mapped folder below it, or the
// folder is the root of a drive of Windows' own): `error` then holds one
// line, and the run must not start.
std::unique_ptr<dos::WinBackupStore> make_win_backup(dos::HostDrives& drives, const wchar_t* folder,
                                                     std::string& error);

// `folder` (any form Windows takes) as the full path the backup store and
// the journal take; false when it is no folder name.
bool win_backup_path(const wchar_t* folder, std::wstring& full);

// The job of a backup folder: its journal, locked for as long as this
// lives, and read.
struct WinJob {
  dos::WinJournalFile file;
  // The dry run's: the journal's text, and every line it adds, in memory.
  std::unique_ptr<dos::MemoryJournalFile> probe;
  std::unique_ptr<job::Journal> journal;
  job::SystemJobClock clock;
};

// Opens the job of the backup folder `full` (win_backup_path's), named
// `shown` in the lines it prints, before anything is touched: the folder
// must be there, the journal is locked ("the backup folder is in use by
// another run" when another process holds it), nothing below the folder
// may be a junction or symbolic link, temporary copies a killed run left
// are removed (kWrite), and the journal is read. False with one line in
// `error`; the run must not start.
bool open_win_job(const std::wstring& full, const std::string& shown, JobAccess access, WinJob& job,
                  std::string& error);

// huerestore's set-up: the job of `folder` (its own UTF-16 name, as the
// command line gives it; `shown` in the lines it prints) opened first, as
// open_win_job opens it (a run that holds it is at work on these files),
// then the drives hueshift.exe sees, for writing, and the store of the
// copies there. False with one line in `error`; nothing is restored.
bool open_restore_setup(const wchar_t* folder, const std::string& shown, JobAccess access,
                        RunSetup& setup, std::string& error);

}  // namespace hueshift::driver
