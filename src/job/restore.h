// The restore of a job: every original that the journal names put back
// where it was, through the run's own Dos (so on host folders and inside
// disk images alike), with its bytes, DOS attributes, date and time.
//
// A file is restored when it still holds what the job left (the bytes of
// its last conversion, or, for a conversion that was cut short, anything:
// those bytes are the job's own), or already holds the original; otherwise
// it has changed since and is refused unless `force`. A copy whose hash is
// not the journal's is never used. After each restore a "restored" line is
// written, so that a new run converts the file again. A dry run checks all
// of this and writes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/backup_store.h"
#include "dos/dos.h"
#include "dos/output.h"
#include "job/job_clock.h"
#include "job/journal.h"

namespace hueshift::job {

struct RestoreOptions {
  bool dry_run = false;
  bool force = false;
};

// What a restore ended with.
struct RestoreCount {
  unsigned restored = 0;
  unsigned refused = 0;
  unsigned unmatched_specs = 0;  // specifications that chose no file of the job
};

// True when the DOS file specification `spec` ("[d:][path\]name[/S]", with
// '?' and '*'; a relative path from the root, no drive: C:) chooses the
// DOS path `path`. False, with `valid` cleared, for a specification that
// cannot be read.
bool spec_chooses(const std::string& spec, const std::string& path, bool& valid);

class Restorer {
 public:
  // All references must outlive the restorer.
  Restorer(dos::Dos& dos, dos::BackupStore& store, Journal& journal, JobClock& clock,
           dos::Output& out);

  // Restores the files that `specs` choose (every file of the journal when
  // empty), printing one line for each and a count at the end.
  RestoreCount restore(const std::vector<std::string>& specs, const RestoreOptions& options);

 private:
  // Restores one file; prints its line. True when it is (or would be) back.
  bool restore_file(const std::string& path, const FileHistory& history,
                    const RestoreOptions& options);
  bool hash_file(int16_t handle, std::string& hex, int32_t& size);

  dos::Dos& dos_;
  dos::BackupStore& store_;
  Journal& journal_;
  JobClock& clock_;
  dos::Output& out_;
  std::array<uint8_t, 32768> buffer_{};
};

}  // namespace hueshift::job
