// The restore of a job: every original that the journal names put back
// where it was, through the run's own Dos (so on host folders and inside
// disk images alike), with its bytes, DOS attributes, date and time.
//
// A file is restored when it still holds what the job left (the bytes of
// its last conversion, or, for a conversion that was cut short, anything:
// those bytes are the job's own), or already holds the original; otherwise
// it has changed since and is refused unless `force`. A copy whose hash is
// not the journal's is never used. Files go back in batches: before the
// first of a batch is written, a "restoring" line for each file whose bytes
// go back is made durable (so that one cut short by a crash is restored
// again, whatever it holds), and after the batch its "restored" lines, so
// that a new run converts the files again. A dry run checks all of this
// and writes nothing.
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
  // Files, and bytes of their originals, restored with one pair of syncs.
  static constexpr std::size_t kBatchFiles = 1024;
  static constexpr std::size_t kBatchBytes = std::size_t{64} << 20;
  // One file of a batch: whether it goes back, or why not.
  struct Planned {
    std::string path;
    const FileHistory* history = nullptr;
    bool ok = false;
    bool is_original = false;    // it holds the original's bytes already
    std::vector<uint8_t> bytes;  // the original, checked
    std::string line;            // why it is refused
  };
  void restore_batch(std::vector<Planned>& batch, const RestoreOptions& options,
                     RestoreCount& count);
  bool check_file(Planned& planned, const RestoreOptions& options);
  bool write_back(Planned& planned);
  JournalEntry entry(JournalEntry::Event event, const Planned& planned);
  bool hash_file(int16_t handle, std::string& hex, int32_t& size);

  dos::Dos& dos_;
  dos::BackupStore& store_;
  Journal& journal_;
  JobClock& clock_;
  dos::Output& out_;
  std::array<uint8_t, 32768> buffer_{};
};

}  // namespace hueshift::job
