// The job journal on a Windows host: a file at the top of the backup
// folder, opened relative to the folder and never through a reparse point,
// and locked whole with LockFileEx for as long as it is open, so that one
// run or restore at a time works with a backup folder. Under Wine the lock
// is a POSIX record lock underneath, which the POSIX build's locks see.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "dos/journal_file.h"

namespace hueshift::dos {

class WinJournalFile final : public JournalFile {
 public:
  enum class Open { kOk, kInUse, kMissingFolder, kNotFolder, kMissing, kFailed };

  WinJournalFile() = default;
  ~WinJournalFile() override;

  // Opens `name` in `folder` (a full host path, "\\?\" form, final
  // backslash). `exclusive` (a run or a restore): locked for writing, and a
  // torn last line cut off; otherwise (a dry run) read-locked. With
  // `create` (a run) a journal not there is made, or for a dry run reads as
  // empty; without it (huerestore) it is kMissing. A file with another link
  // is refused (journal_file_refusal) before anything is locked, cut or
  // appended. kInUse when another process holds the journal, kMissingFolder
  // when the folder is not there, kNotFolder when it is no folder, kFailed
  // with `error` (the host's reason) otherwise.
  Open open(const std::wstring& folder, const wchar_t* name, bool exclusive, bool create,
            std::string& error);

  bool read_all(std::string& text) override;
  // Closing a journal opened `exclusive` and `create` (a run's) that holds
  // no line removes it: only a run that records something leaves one.
  // Written at the end of the file; with `durable`, FlushFileBuffers before
  // it returns. Lines appended without it are flushed at close.
  bool append(const std::string& line, bool durable) override;
  // FlushFileBuffers, when lines were appended without `durable`.
  bool sync() override;

 private:
  void close();

  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool removes_empty_ = false;  // a run's: an empty journal is removed at close
  uint64_t size_ = 0;
  bool unsynced_ = false;
};

}  // namespace hueshift::dos
