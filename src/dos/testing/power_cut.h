// Power cuts, for tests. The doubles below record every write and every
// sync that a run makes through the seams (the files of a Dos, a disk
// image, the job's journal, the backup folder) in one log, in the order
// made. PowerCutLog::state_at then gives a state the disks may hold after
// the power failed at any point of that log: every write that a completed
// sync covered, and of the others before the cut a subset (none, all, or
// one drawn at random), as a file system that keeps some unsynced writes
// and loses others would leave them. An append lost before one kept comes
// back as zeros; a name given to a file whose bytes were lost names what
// of them was kept; a file renamed takes its attributes and date along.
//
// Files are named in the log: "tree:" and the DOS path for the files of a
// Dos, "new:N" for a file made to replace one of them and not yet named,
// "image" for a disk image, "journal", "bak/tmp/N" for a copy not yet
// named and "copy:" and the DOS path for a copy under its name. A sync
// covers every earlier write whose domain begins with its own: "journal"
// (the journal's fdatasync), "bak/tmp/N" (one copy's fsync), "bak/dir/F"
// (the fsync of the copies' folder F) or "bak/" (a syncfs of the backup
// folder's file system), "tree:" (Dos::sync_writes) or "image" (the
// image's sync). A write to a Dos or an image is recorded in pieces of at
// most 512 bytes, each kept or lost on its own, as a disk writes sectors.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dos/backup_store.h"
#include "dos/disk_image.h"
#include "dos/journal_file.h"
#include "dos/wrap/dos_wrapper.h"

namespace hueshift::dos {

// The most bytes a recorded write to a Dos or an image holds.
inline constexpr std::size_t kPowerCutSector = 512;

// What a disk may hold: files by their log names, with the DOS attributes
// and date and time of the files of a Dos.
struct PowerCutState {
  struct Stamp {
    uint16_t attributes = 0;
    uint16_t date = 0;
    uint16_t time = 0;
  };
  std::map<std::string, std::vector<uint8_t>> files;
  std::map<std::string, Stamp> stamps;  // "tree:" files
};

class PowerCutLog {
 public:
  enum class Kept { kNone, kAll, kRandom };

  struct Op {
    enum class Kind { kWrite, kAppend, kCreate, kRename, kAttributes, kDateTime, kSync };
    Kind kind = Kind::kWrite;
    std::string domain;  // what a sync must cover to make it durable
    std::string file;
    std::string target;  // kRename: the new name, replacing one there only with `a` 1
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
    // kAppend: only to a file there (its creation, kCreate, may be lost).
    bool needs_file = false;
    uint16_t a = 0;  // kAttributes: the attributes; kDateTime: the date
    uint16_t b = 0;  // kDateTime: the time
  };

  // The state before the first op.
  PowerCutState initial;

  void add(Op op) { ops_.push_back(std::move(op)); }
  std::size_t size() const { return ops_.size(); }
  // The state after a cut before op `cut` (0 to size()).
  PowerCutState state_at(std::size_t cut, Kept kept, std::mt19937& random) const;

 private:
  std::vector<Op> ops_;
};

// A Dos whose writes, attributes and dates are recorded as "tree:" files.
// It replaces files whole as the host does (posix_replace.h): a
// replacement's new file is written unnamed ("new:N", in the domain
// "tree:"), and at sync_writes the new files are synced, each renamed over
// its name (and then written to the Dos underneath), and the tree synced.
class PowerCutDos final : public DosWrapper {
 public:
  PowerCutDos(Dos& inner, PowerCutLog& log) : DosWrapper(inner), log_(log) {}

  int16_t sys_open(const char* path, uint16_t mode) override;
  int32_t sys_write(int16_t handle, const void* buffer, uint32_t count) override;
  int16_t sys_set_attributes(const char* path, uint16_t attributes) override;
  int16_t sys_set_date_time(int16_t handle, uint16_t date, uint16_t time) override;
  // A file of the same size, that an open for writing reaches.
  int16_t sys_replace_file(const char* path, const void* data, uint32_t size, uint16_t attributes,
                           uint16_t date, uint16_t time, FileLocation* where) override;
  // The replacements staged put in place, and a sync of every "tree:" file.
  bool sync_writes() override;
  uint16_t sys_find_first_hinted(const char* pattern, uint16_t mask,
                                 const FcbName& files) override {
    return inner().sys_find_first_hinted(pattern, mask, files);
  }

 private:
  struct Staged {
    std::string path;  // the DOS path
    std::string file;  // the new file's name in the log
    std::vector<uint8_t> bytes;
    uint16_t attributes = 0;
    uint16_t date = 0;
    uint16_t time = 0;
  };
  // An op on `file` (in `domain`, or its own).
  void stamp(PowerCutLog::Op::Kind kind, const std::string& file, uint16_t a, uint16_t b,
             const std::string& domain = "");

  PowerCutLog& log_;
  std::map<int16_t, std::string> names_;  // by open handle
  std::vector<Staged> staged_;
  unsigned serial_ = 0;
};

// A disk image whose writes are recorded as the file "image".
class PowerCutImage final : public DiskImage {
 public:
  PowerCutImage(DiskImage& inner, PowerCutLog& log) : inner_(inner), log_(log) {}

  uint64_t size() const override { return inner_.size(); }
  bool writable() const override { return inner_.writable(); }
  bool read(uint64_t offset, void* buffer, std::size_t count) override {
    return inner_.read(offset, buffer, count);
  }
  bool write(uint64_t offset, const void* buffer, std::size_t count) override;
  // A sync of "image".
  bool sync() override;

 private:
  DiskImage& inner_;
  PowerCutLog& log_;
};

// A journal in memory whose appends and syncs are recorded as "journal".
class PowerCutJournalFile final : public JournalFile {
 public:
  PowerCutJournalFile(std::string text, PowerCutLog& log) : text_(std::move(text)), log_(log) {}

  bool read_all(std::string& text) override {
    text = text_;
    return true;
  }
  bool append(const std::string& line, bool durable) override;
  bool sync() override;

 private:
  std::string text_;
  PowerCutLog& log_;
};

// A backup folder in memory that makes copies as the host's does: one
// finished is a "bak/tmp/N" file, synced, then given its name ("copy:" and
// its DOS path; the name's folder is the domain of the rename), and the
// folder synced; one staged is written at commit_copies straight under its
// name (its creation in the folder's domain, its bytes in "bak/data/"),
// and the whole folder synced ("bak/").
class PowerCutBackupStore final : public BackupStore {
 public:
  // `copies` by DOS path, as a state holds them under "copy:".
  PowerCutBackupStore(std::map<std::string, std::vector<uint8_t>> copies, PowerCutLog& log)
      : copies_(std::move(copies)), log_(log) {}

  Lookup find_copy(const char* dos_path) override;
  bool begin_copy(const char* dos_path) override;
  bool append_copy(const void* data, std::size_t size) override;
  bool finish_copy() override;
  void abandon_copy() override { begun_ = false; }
  bool can_stage() const override { return true; }
  bool stage_copy(const char* dos_path, std::vector<uint8_t>& bytes) override;
  bool commit_copies() override;
  void abandon_staged() override { staged_.clear(); }
  bool replace_copy() override;
  std::string copy_name(const char* dos_path) override { return copy_path_name(dos_path); }
  bool read_copy(const char* dos_path, std::vector<uint8_t>& bytes) override;
  bool can_begin_copy(const char* dos_path) override { return split_ok(dos_path); }

 private:
  struct Copy {
    std::string path;  // the DOS path, upper case
    std::string temporary;
    std::vector<uint8_t> bytes;
  };
  static bool split_ok(const char* dos_path);
  bool end_copy(bool replace);

  std::map<std::string, std::vector<uint8_t>> copies_;
  PowerCutLog& log_;
  bool begun_ = false;
  Copy copy_;
  std::vector<Copy> staged_;
  unsigned serial_ = 0;
};

// The DOS path upper case, as the stores key their copies.
std::string power_cut_key(const char* dos_path);

}  // namespace hueshift::dos
