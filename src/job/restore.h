// The restore of a job: every original that the journal names put back
// where it was, through the run's own Dos (so on host folders and inside
// disk images alike), with its bytes, DOS attributes (those it had when
// the job first met it), date and time.
//
// Only where the job took it: the file the path reaches now must be the
// one the journal names (the same host path, device and inode; the same
// image, partition and directory entry), or it is refused with the job's
// place named, `force` or not; `moved` (a tree moved or copied on purpose)
// leaves that out and goes by the contents alone. A file is restored when
// it still holds what the job left (the bytes of its last conversion, or,
// for a conversion or a restore that was cut short, bytes that the job
// could have left: journal.h), or already holds the original; otherwise it
// has changed since and is refused unless `force`, which first keeps what
// it holds in the backup folder (beside the copy, ".KEPT-" and the moment)
// and says where. A copy whose hash is not the journal's is never used.
//
// Files go back in batches: before the first of a batch is written, a
// "restoring" line for each file whose bytes go back is made durable, so
// that the next restore finishes one cut short; after the batch, once its
// files are synced (Dos::sync_writes), its "restored" lines (with the
// file's new inode where it was replaced), so that a new run converts the
// files again. Where the Dos replaces a file whole (Dos::sys_replace_file:
// a host file with no other link, in place by the batch's sync, its bytes,
// attributes and date at once) the file is at every moment the original
// or what it was (the line names its host path: a file there that holds
// the original is the one it put in place, if its new inode never reached
// the journal); elsewhere it is written in place. A dry run checks all of
// this and writes nothing.
#pragma once

#include <cstdint>
#include <map>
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
  bool moved = false;  // files no longer where the job took them: by contents alone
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

  // huerestore --list: for each file that `specs` choose, its state as the
  // journal and its bytes now tell, where the job took it and when, and a
  // count at the end; writes nothing. `count.refused` counts the files not
  // found where the job took them.
  RestoreCount list(const std::vector<std::string>& specs, const RestoreOptions& options);

 private:
  // What a file of the job holds now.
  enum class Holds {
    kOriginal,         // its original
    kAsLeft,           // what the job left (converted, or cut short)
    kChanged,          // neither
    kChangedAfterCut,  // a conversion was cut short, and bytes it could not have written
  };
  struct Opened {
    int16_t handle = -1;
    std::string why;  // the refusal, when handle < 0
    // Not where the journal last saw it, but where a restore cut short may
    // have replaced it: the refusal unless it holds the original.
    std::string unless_original;
  };
  // The files `specs` choose, each handed to `each`, then `done()`, then
  // the lines of the specifications that chose none.
  template <typename Each, typename Done>
  void for_chosen(const std::vector<std::string>& specs,
                  const std::map<std::string, FileHistory>& files, RestoreCount& count, Each each,
                  Done done);
  // Opens `path` with `mode` where the job took it, or says why not.
  Opened open_where_taken(const std::string& path, const FileHistory& history, uint16_t mode,
                          const RestoreOptions& options);
  // Reads the open file and its copy; false with `why` when either fails.
  bool judge(int16_t handle, const FileHistory& history, std::vector<uint8_t>& copy,
             std::vector<uint8_t>& now, Holds& holds, std::string& why);
  bool keep_overwritten(const std::string& path, const std::vector<uint8_t>& now,
                        std::string& kept);
  // Files, and bytes of their originals, restored with one pair of syncs.
  static constexpr std::size_t kBatchFiles = 4096;
  static constexpr std::size_t kBatchBytes = std::size_t{64} << 20;
  // One file of a batch: whether it goes back, or why not.
  struct Planned {
    std::string path;
    const FileHistory* history = nullptr;
    bool ok = false;
    bool is_original = false;    // it holds the original's bytes already
    bool changed = false;        // changed since, restored by force
    std::vector<uint8_t> bytes;  // the original, checked
    std::string kept;            // where what it held was kept (force)
    std::string line;            // why it is refused
    dos::FileLocation where;     // where it lives once restored
  };
  void restore_batch(std::vector<Planned>& batch, const RestoreOptions& options,
                     RestoreCount& count);
  bool check_file(Planned& planned, const RestoreOptions& options);
  bool write_back(Planned& planned);
  JournalEntry entry(JournalEntry::Event event, const Planned& planned);

  dos::Dos& dos_;
  dos::BackupStore& store_;
  Journal& journal_;
  JobClock& clock_;
  dos::Output& out_;
};

}  // namespace hueshift::job
