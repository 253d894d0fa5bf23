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
  enum class Open { kOk, kInUse, kFailed };

  // Opens `folder`/`name`. `exclusive` (a run or a restore): made when it is
  // not there (for the owner alone), locked for writing, and a torn last
  // line cut off; otherwise (a dry run) read-locked, and a journal not there
  // reads as empty. kInUse when another process holds a lock that excludes
  // this one; kFailed with `error` (the host's reason) otherwise.
  Open open(const std::string& folder, const char* name, bool exclusive, std::string& error);

  bool read_all(std::string& text) override;
  bool append(const std::string& line, bool durable) override;
  bool sync() override;
  // Lines appended without `durable` are synced before the file is closed.
  ~HostJournalFile() override;

 private:
  UniqueFd fd_;
  bool unsynced_ = false;
};

}  // namespace hueshift::dos
