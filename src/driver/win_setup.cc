#include "driver/win_setup.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "dos/win/win_backup_folder.h"
#include "dos/win/win_names.h"
#include "dos/win/win_open.h"
#include "driver/backup_value.h"

namespace hueshift::driver {
namespace {

std::string inside_error(char letter) {
  return std::string("HUESHIFT_BACKUP: drive ") + letter + ": lies inside the backup folder";
}

// A set-up line (UTF-8, as the drives give it) in the console's code page,
// as the programs print it.
std::string oem_line(const std::string& text) {
  std::string line;
  const std::wstring wide = dos::wide_from_utf8(text);
  if (!dos::oem_from_wide(wide, line)) line = dos::oem_argument(wide.c_str());
  return line;
}

// What the set-up of a run keeps: the backup store and the job.
struct WinHeld final : RunSetup::Held {
  std::unique_ptr<dos::WinBackupStore> backup;
  WinJob job;
};

}  // namespace

bool win_backup_path(const wchar_t* folder, std::wstring& full) {
  if (!dos::win_full_folder_path(folder, full)) return false;
  full = dos::win_long_folder_path(full);
  return true;
}

std::unique_ptr<dos::WinBackupStore> make_win_backup(dos::HostDrives& drives, const wchar_t* folder,
                                                     std::string& error) {
  if (folder == nullptr || folder[0] == L'\0') return nullptr;
  std::wstring full;
  std::string text;
  if (!win_backup_path(folder, full) || !dos::utf8_from_wide(full, text)) {
    error = "HUESHIFT_BACKUP: not a folder name";
    return nullptr;
  }
  const std::string typed = dos::oem_argument(folder);
  error = quoted_backup_error(typed);
  if (!error.empty()) return nullptr;
  // Checked before a run touches any file: every first copy would fail.
  // The entry itself, without the backslash that a folder's path ends
  // with here (through which a file is not found at all).
  std::wstring entry = full;
  if (entry.size() > 7 && entry.back() == L'\\') entry.pop_back();
  const DWORD attributes = GetFileAttributesW(entry.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = "HUESHIFT_BACKUP: " + typed + ": ";
    error +=
        attributes == INVALID_FILE_ATTRIBUTES ? "no such folder (make it first)" : "not a folder";
    return nullptr;
  }
  // "\\?\X:\": the folder is drive X: itself, which holds the drive when
  // X: is one of Windows' own.
  const bool drive_root = full.size() == 7 && full[5] == L':';
  wchar_t root = drive_root ? full[4] : L'\0';
  if (root >= L'a' && root <= L'z') root = static_cast<wchar_t>(root - L'a' + L'A');
  const char root_letter = static_cast<char>(root);
  // A mapped folder inside it is said first (as on POSIX hosts), then the
  // root of one of Windows' drives, which holds every drive of that letter.
  std::string mapped_inside;
  std::string own_inside;
  std::vector<dos::HostFolder*> hidden;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    dos::HostFolder* backend = drives.folder(letter);
    if (backend == nullptr) continue;
    if (std::find(hidden.begin(), hidden.end(), backend) == hidden.end()) {
      backend->hide_directory(text);
      hidden.push_back(backend);
    }
    std::string& inside =
        drives.rooted[static_cast<std::size_t>(letter - 'A')] ? mapped_inside : own_inside;
    if (inside.empty() && backend->root_within(text)) inside = inside_error(letter);
  }
  if (!mapped_inside.empty()) {
    error = mapped_inside;
  } else if (drive_root && drives.folder(root_letter) != nullptr &&
             !drives.rooted[static_cast<std::size_t>(root_letter - 'A')]) {
    error = "HUESHIFT_BACKUP: " + typed + ": the root of drive " + root_letter +
            ":, which a backup folder must not be (make a folder for it)";
  } else {
    error = own_inside;
  }
  if (!error.empty()) return nullptr;
  return std::make_unique<dos::WinBackupStore>(full);
}

bool open_win_job(const std::wstring& full, const std::string& shown, JobAccess access, WinJob& job,
                  std::string& error) {
  const std::string prefix = std::string(kBackupVariable) + ": ";
  const std::string journal_path = shown + "\\" + job::kJournalName;
  const bool write = access == JobAccess::kWrite;
  std::string reason;
  const std::wstring name = dos::wide_from_utf8(job::kJournalName);
  // Opening comes first, so a job in use is reported before the folder is checked or cleaned.
  switch (job.file.open(full, name.c_str(), write, reason)) {
    case dos::WinJournalFile::Open::kOk:
      break;
    case dos::WinJournalFile::Open::kInUse:
      error = job_in_use_error();
      return false;
    case dos::WinJournalFile::Open::kMissingFolder:
      error = prefix + shown + ": No such file or directory";
      return false;
    case dos::WinJournalFile::Open::kNotFolder:
      error = prefix + shown + ": Not a directory";
      return false;
    case dos::WinJournalFile::Open::kFailed:
      error = prefix + journal_path + ": " + reason;
      return false;
  }
  if (!dos::check_win_backup_folder(full, shown, error)) {
    error = prefix + error;
    return false;
  }
  // Only a writing run removes leftovers, and only with the journal open, so a probe changes
  // nothing here.
  if (write) dos::remove_win_stale_copies(full);
  return load_job(job.file, access, journal_path, job.probe, job.journal, error);
}

bool open_run_setup(SetupFor purpose, RunSetup& setup, std::string& error) {
  const bool dry = purpose == SetupFor::kDryRun;
  // A mapping that cannot be opened whole ends the run before any file is
  // touched. Its text travels in UTF-8; the console shows OEM bytes. The
  // dry run opens the drives as the run does, for writing: an open for
  // writing is checked in them (FileQuery) before its copy-on-write view
  // takes it, so a read-only file or one another program writes is refused
  // as in the real run. Nothing is written: the view keeps every write.
  if (!dos::open_drives_from_environment(
          dry ? dos::DriveAccess::kDryRun : dos::DriveAccess::kReadWrite, setup.drives, error)) {
    error = oem_line(error);
    return false;
  }
  // Copies of the files of every drive go to the backup folder, under their
  // drive letters; no drive shows it. Its journal makes every file
  // converted once per job, however many runs it takes; the dry run's is
  // read-locked, its new lines kept in memory, so that a file this job
  // converted already is planned as the run would leave it.
  const wchar_t* backup_folder = _wgetenv(L"HUESHIFT_BACKUP");
  auto held = std::make_unique<WinHeld>();
  held->backup = make_win_backup(setup.drives, backup_folder, error);
  if (error.empty() && held->backup != nullptr) {
    open_win_job(held->backup->folder(), dos::oem_argument(backup_folder),
                 dry ? JobAccess::kProbe : JobAccess::kWrite, held->job, error);
  }
  if (!error.empty()) return false;
  if (dry) {
    // The searches note what they pass over, for the plan.
    setup.drives.note_hidden_entries();
    // What the folder has free, for every copy the dry run plans.
    BackupRoom room;
    std::string folder;
    if (held->backup != nullptr && dos::utf8_from_wide(backup_folder, folder) &&
        backup_folder_room(folder, room)) {
      setup.backup_room = room;
    }
  }
  setup.keep(std::move(held));
  return true;
}

bool open_restore_setup(const wchar_t* folder, const std::string& shown, JobAccess access,
                        RunSetup& setup, std::string& error) {
  std::wstring full;
  if (!win_backup_path(folder, full)) {
    error = "HUESHIFT_BACKUP: not a folder name";
    return false;
  }
  auto held = std::make_unique<WinHeld>();
  if (!open_win_job(full, shown, access, held->job, error)) return false;
  if (!dos::open_drives_from_environment(dos::DriveAccess::kReadWrite, setup.drives, error)) {
    error = oem_line(error);
    return false;
  }
  held->backup = std::make_unique<dos::WinBackupStore>(full);
  setup.keep(std::move(held));
  return true;
}

}  // namespace hueshift::driver
