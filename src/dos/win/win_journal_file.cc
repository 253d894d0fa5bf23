/*
 * Holds one journal file open under a whole-file lock and reads and writes it at explicit offsets.
 * open() comes first: it takes the lock, sets size_ and, for an exclusive open, uses read_all() to
 * find and cut a torn tail. append() then writes at size_ and moves it on, while unsynced_ tells
 * sync() and close() whether lines still wait for a flush. Without a file, read_all() gives empty
 * text and append() and sync() return false.
 */
#include "dos/win/win_journal_file.h"

#include "dos/win/win_error_text.h"
#include "dos/win/win_open.h"

namespace hueshift::dos {
namespace {

// These codes mean absence, not failure: for the folder they lead to a second look at the path,
// for a journal opened without `exclusive` to an empty one.
bool missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_DIRECTORY;
}

// Loops because WriteFile counts in a DWORD and may write less than asked; a write of zero bytes
// fails, so the loop cannot spin. An offset of 0x100000005 is split into OffsetHigh 1 and Offset
// 5.
bool write_at(HANDLE h, const char* data, std::size_t size, uint64_t at) {
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at + done);
    where.OffsetHigh = static_cast<DWORD>((at + done) >> 32);
    const std::size_t left = size - done;
    DWORD n = 0;
    if (!WriteFile(h, data + done, static_cast<DWORD>(left > (1u << 30) ? (1u << 30) : left), &n,
                   &where) ||
        n == 0) {
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace

WinJournalFile::~WinJournalFile() { close(); }

void WinJournalFile::close() {
  if (file_ == INVALID_HANDLE_VALUE) return;
  if (unsynced_) FlushFileBuffers(file_);
  CloseHandle(file_);  // the lock goes with the handle
  file_ = INVALID_HANDLE_VALUE;
  unsynced_ = false;
}

WinJournalFile::Open WinJournalFile::open(const std::wstring& folder, const wchar_t* name,
                                          bool exclusive, std::string& error) {
  close();
  HANDLE dir = open_folder(folder);
  if (dir == INVALID_HANDLE_VALUE) {
    const DWORD why = GetLastError();
    if (!missing(why)) {
      error = win_error_text(why);
      return Open::kFailed;
    }
    // "FILE\" is missing to Windows when FILE is a file.
    std::wstring bare = folder;
    while (bare.size() > 1 && bare.back() == L'\\') bare.pop_back();
    const DWORD attributes = GetFileAttributesW(bare.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0
               ? Open::kNotFolder
               : Open::kMissingFolder;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(dir, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(dir);
    return Open::kNotFolder;
  }
  // Readers and writers are shared in: the lock, not the share mode, tells
  // who holds the journal, as on POSIX hosts.
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE h = open_entry_at(dir, name, WinEntryKind::kFile,
                           exclusive ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, kShare,
                           exclusive ? kWinOpenOrCreate : kWinOpenExisting);
  // Read before CloseHandle(dir), which may replace the thread's last error.
  const DWORD open_error = GetLastError();
  CloseHandle(dir);
  if (h == INVALID_HANDLE_VALUE) {
    if (!exclusive && missing(open_error)) return Open::kOk;  // nothing done yet
    if (open_error == ERROR_SHARING_VIOLATION) return Open::kInUse;
    // win_error_text() would word this code as a symbolic link loop, so the journal gets its own
    // text.
    error = open_error == ERROR_CANT_ACCESS_FILE ? "the journal is not a regular file"
                                                 : win_error_text(open_error);
    return Open::kFailed;
  }
  OVERLAPPED whole{};
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  // The range runs far past the current end, so lines appended later are locked too; failing
  // immediately turns a held lock into kInUse instead of a wait.
  if (!LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD why = GetLastError();
    CloseHandle(h);
    if (why == ERROR_LOCK_VIOLATION || why == ERROR_SHARING_VIOLATION || why == ERROR_IO_PENDING) {
      return Open::kInUse;
    }
    error = win_error_text(why);
    return Open::kFailed;
  }
  // From here on close() does the cleanup; earlier failures close their handles themselves and
  // leave file_ invalid.
  file_ = h;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file_, &size)) {
    error = win_error_text(GetLastError());
    close();
    return Open::kFailed;
  }
  size_ = static_cast<uint64_t>(size.QuadPart);
  if (exclusive) {
    // A line without its end was torn by a kill: its step never began.
    std::string text;
    if (!read_all(text)) {
      error = win_error_text(GetLastError());
      close();
      return Open::kFailed;
    }
    const std::size_t end = text.rfind('\n');
    // For "a\nb" the last newline is at 1, so 2 of 3 bytes stay; with no newline at all the file
    // is emptied.
    const std::size_t keep = end == std::string::npos ? 0 : end + 1;
    if (keep != text.size()) {
      FILE_END_OF_FILE_INFO cut{};
      cut.EndOfFile.QuadPart = static_cast<LONGLONG>(keep);
      if (!SetFileInformationByHandle(file_, FileEndOfFileInfo, &cut, sizeof cut) ||
          !FlushFileBuffers(file_)) {
        error = win_error_text(GetLastError());
        close();
        return Open::kFailed;
      }
      size_ = keep;
    }
  }
  return Open::kOk;
}

bool WinJournalFile::read_all(std::string& text) {
  text.clear();
  if (file_ == INVALID_HANDLE_VALUE) return true;
  char buffer[65536];
  uint64_t at = 0;
  for (;;) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    if (!ReadFile(file_, buffer, sizeof buffer, &n, &where)) {
      // A read at the end through an OVERLAPPED offset reports this error instead of success with
      // zero bytes; both mean the text is complete.
      if (GetLastError() == ERROR_HANDLE_EOF) return true;
      return false;
    }
    if (n == 0) return true;
    text.append(buffer, n);
    at += n;
  }
}

bool WinJournalFile::sync() {
  if (file_ == INVALID_HANDLE_VALUE) return false;
  if (!unsynced_) return true;
  if (FlushFileBuffers(file_) == 0) return false;
  unsynced_ = false;
  return true;
}

bool WinJournalFile::append(const std::string& line, bool durable) {
  if (file_ == INVALID_HANDLE_VALUE) return false;
  if (!write_at(file_, line.data(), line.size(), size_)) return false;
  size_ += line.size();
  unsynced_ = !durable;
  return !durable || FlushFileBuffers(file_) != 0;
}

}  // namespace hueshift::dos
