// The backup folder: where the original of each file is kept before
// hueshift rewrites it, under its DOS path (C:\MENUS\MAIN.MEN as
// DIR/C/MENUS/MAIN.MEN). A copy is made in steps (begin, append, finish) so
// that one that cannot be made completely never stands under its name: it
// is abandoned, and nothing of it stays.
//
// Copies may also be made in batches: each is staged whole in memory
// (stage_copy), and commit_copies writes every staged copy under its name
// and makes them durable, with as few syncs as the host allows. Until the
// commit returns, a power cut may leave a staged copy under its name
// incomplete: whoever stages copies makes sure that such a copy is never
// taken for an original (the job checks it against its journal's hash, and
// replaces it, replace_copy).
//
// `HostBackupStore` (posix/posix_backup_store.h) keeps the copies in a host
// folder; `MemoryBackupStore` (testing/memory_backup_store.h) in memory,
// with faults, for tests. `BackupDos` (wrap/backup_dos.h) makes the copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hueshift::dos {

class BackupStore {
 public:
  enum class Lookup { kAbsent, kPresent, kFailed };

  BackupStore() = default;
  BackupStore(const BackupStore&) = delete;
  BackupStore& operator=(const BackupStore&) = delete;
  virtual ~BackupStore() = default;

  // Whether a copy of the file `dos_path` (absolute with its drive, e.g.
  // "C:\MENUS\MAIN.MEN") is kept: kFailed when that cannot be told, or when
  // something else than a copy stands under its name.
  virtual Lookup find_copy(const char* dos_path) = 0;
  // Begins a new copy of `dos_path`: makes the missing folders and an empty
  // temporary file. False when that fails (nothing is then begun).
  virtual bool begin_copy(const char* dos_path) = 0;
  // Appends `size` bytes to the copy begun. False unless all are stored.
  virtual bool append_copy(const void* data, std::size_t size) = 0;
  // Makes the copy begun complete and durable under its name, never
  // replacing a copy already there. False when it cannot (the copy is then
  // abandoned).
  virtual bool finish_copy() = 0;
  // Gives up the copy begun; nothing of it stays. No effect when none is.
  virtual void abandon_copy() = 0;
  // Whether copies can be staged; a store that cannot makes each copy
  // durable under its name at finish_copy.
  virtual bool can_stage() const { return false; }
  // Takes `bytes` (leaving it empty) as the copy of `dos_path`, for
  // commit_copies to write under its name. False when it cannot (nothing
  // is then kept).
  virtual bool stage_copy(const char* /*dos_path*/, std::vector<uint8_t>& /*bytes*/) {
    return false;
  }
  // Writes every copy staged since the last commit under its name, never in
  // place of a copy already there, and makes them durable. False when any
  // of them cannot be (none of the staged copies may then be relied on).
  virtual bool commit_copies() { return true; }
  // Gives up every copy staged and not yet committed.
  virtual void abandon_staged() {}
  // Ends the copy begun as finish_copy does, but in place of the copy
  // already under its name (one found altered). False when it cannot (the
  // copy is then abandoned).
  virtual bool replace_copy() {
    abandon_copy();
    return false;
  }
  // The copy's name below the folder ("C/MENUS/MAIN.MEN"); "" for a path of
  // another form.
  virtual std::string copy_name(const char* dos_path) = 0;
  // Reads the whole copy of `dos_path`. False when there is none, or it
  // cannot be read.
  virtual bool read_copy(const char* dos_path, std::vector<uint8_t>& bytes) = 0;
  // Whether begin_copy of `dos_path` would be expected to succeed, without
  // making anything: the folder is there, and it or the deepest of the
  // copy's folders that exists may be written. (A dry run asks this.)
  virtual bool can_begin_copy(const char* dos_path) = 0;
};

// The parts of a copy's absolute DOS path with its drive ("C:\A\B.MEN" gives
// "C", "A", "B.MEN"), upper case, as the stores lay out their folders; false
// for any other form (no drive, an empty, "." or ".." component, a drive
// that is not A-Z, or the drive alone).
bool split_copy_path(const char* dos_path, std::vector<std::string>& parts);

// The name below the folder that the host stores give the copy of
// `dos_path`: its parts (split_copy_path) joined with '/', as in
// "C/MENUS/MAIN.MEN"; "" for a path of another form.
std::string copy_path_name(const char* dos_path);

}  // namespace hueshift::dos
