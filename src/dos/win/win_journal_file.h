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
  enum class Open { kOk, kInUse, kMissingFolder, kNotFolder, kFailed };

  WinJournalFile() = default;
  ~WinJournalFile() override;

  // Opens `name` in `folder` (a full host path, "\\?\" form, final
  // backslash). `exclusive` (a run or a restore): made when it is not
  // there, locked for writing, and a torn last line cut off; otherwise (a
  // dry run) read-locked, and a journal not there reads as empty. kInUse
  // when another process holds the journal, kMissingFolder when the folder
  // is not there, kNotFolder when it is no folder, kFailed with `error` (the host's
  // reason) otherwise.
  Open open(const std::wstring& folder, const wchar_t* name, bool exclusive, std::string& error);

  bool read_all(std::string& text) override;
  // Written at the end of the file; with `durable`, FlushFileBuffers before
  // it returns. Lines appended without it are flushed at close.
  bool append(const std::string& line, bool durable) override;
  // FlushFileBuffers, when lines were appended without `durable`.
  bool sync() override;

 private:
  void close();

  HANDLE file_ = INVALID_HANDLE_VALUE;
  uint64_t size_ = 0;
  bool unsynced_ = false;
};

}  // namespace hueshift::dos
