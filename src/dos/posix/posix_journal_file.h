// The job journal on the host: a file at the top of the backup folder,
// locked for as long as it is open, so that one run or restore at a time
// works with a backup folder. Both kinds of lock are taken (flock and an
// open-file-description lock), so holders of either kind are seen.
#pragma once

#include <string>

#include "dos/journal_file.h"
#include "dos/posix/posix_fd.h"

namespace hueshift::dos {

class HostJournalFile final : public JournalFile {
 public:
  enum class Open { kOk, kInUse, kMissing, kFailed };

  // Opens `folder`/`name`. `exclusive` (a run or a restore): locked for
  // writing, and a torn last line cut off; otherwise (a dry run)
  // read-locked. With `create` (a run) a journal not there is made (for the
  // owner alone), or for a dry run reads as empty; without it (huerestore)
  // it is kMissing. Before anything is locked, cut or appended, the file
  // must be a regular file with no other link, the user's, and writable by
  // nobody else (journal_file_refusal). kInUse when another process holds
  // a lock that excludes this one; kFailed with `error` (the host's reason
  // or the refusal) otherwise.
  Open open(const std::string& folder, const char* name, bool exclusive, bool create,
            std::string& error);

  bool read_all(std::string& text) override;
  bool append(const std::string& line, bool durable) override;
  bool sync() override;
  // Lines appended without `durable` are synced before the file is closed.
  // A journal opened `exclusive` and `create` (a run's) that holds no line
  // is then removed: only a run that records something leaves one.
  ~HostJournalFile() override;

 private:
  UniqueFd fd_;
  UniqueFd dir_;  // a run's: the folder, to remove an empty journal
  std::string name_;
  bool unsynced_ = false;
};

}  // namespace hueshift::dos
