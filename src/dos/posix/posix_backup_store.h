// The backup folder on the host: copies under DIR/<drive>/<directories>/
// <name>, in the DOS names' upper case. A copy is written to a temporary
// file beside its place, flushed to the disk, and then given its name
// without replacing anything there; a failure removes the temporary file.
// Nothing is followed through a symbolic link below DIR.
//
// Staged copies are written straight under their names (never in place of
// a file there) and made durable with one sync of the whole file system
// (syncfs) where the kernel reports write-back errors to syncfs (Linux 5.8
// on) and every folder of the batch is on the folder's file system;
// otherwise each copy and then each of their folders is fsynced. Folders opened stay open (at
// most kOpenFolders of them), so that copies in one folder cost no walk.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dos/backup_store.h"
#include "dos/posix/posix_fd.h"

namespace hueshift::dos {

class HostBackupStore final : public BackupStore {
 public:
  // `folder` is a host path; it must exist when copies are made (it is
  // never made here), the folders below it are made as needed.
  explicit HostBackupStore(std::string folder);
  ~HostBackupStore() override;

  const std::string& folder() const { return folder_; }

  Lookup find_copy(const char* dos_path) override;
  bool begin_copy(const char* dos_path) override;
  bool append_copy(const void* data, std::size_t size) override;
  bool finish_copy() override;
  void abandon_copy() override;
  bool can_stage() const override { return true; }
  bool stage_copy(const char* dos_path, std::vector<uint8_t>& bytes) override;
  bool commit_copies() override;
  void abandon_staged() override { staged_.clear(); }
  bool replace_copy() override;
  bool can_begin_copy(const char* dos_path) override;
  std::string copy_name(const char* dos_path) override;
  bool read_copy(const char* dos_path, std::vector<uint8_t>& bytes) override;

 private:
  static constexpr std::size_t kOpenFolders = 64;
  struct Staged {
    std::string folder;  // its path below the top, as folders_ keys it
    std::string name;
    std::vector<uint8_t> bytes;
  };
  // The folder of the copy of a path split by split_copy_path, opened (and
  // with `make` made) below the top; -1 when it cannot be, with `missing`
  // set when a folder below the top is not there.
  int open_folder(const std::vector<std::string>& parts, bool make, bool* missing = nullptr);
  // The folder `key` below the top, open; -1 when it cannot be.
  int open_folder_key(const std::string& key, bool make, bool* missing = nullptr);
  // Gives the temporary file in `folder` its name; true when the copy
  // stands there (this one, or an older one already there).
  static bool place(int folder, const std::string& temporary, const std::string& name);
  // finish_copy's end: the copy begun synced and given its name.
  bool end_copy(bool replace);
  // Writes a staged copy under its name; with `sync`, fsynced.
  bool write_staged(const Staged& copy, bool sync);
  // syncfs, where it is to be trusted for every folder open.
  bool by_file_system() const;

  std::string folder_;
  std::map<std::string, UniqueFd> folders_;  // open folders, by their path below the top
  std::set<std::string> missing_;            // folders found missing since one was made
  uint64_t device_ = 0;                      // the top's file system
  bool one_file_system_ = true;              // every open folder is on it
  int directory_ = -1;                       // the folder of the copy begun
  UniqueFd file_;                            // its temporary file
  std::string temporary_name_;
  std::string name_;
  std::vector<Staged> staged_;
  long pid_ = 0;
  unsigned serial_ = 0;
};

}  // namespace hueshift::dos
