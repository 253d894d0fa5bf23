// The backup folder on the host: copies under DIR/<drive>/<directories>/
// <name>, in the DOS names' upper case. A copy is written to a temporary
// file beside its place, flushed to the disk, and then given its name
// without replacing anything there; a failure removes the temporary file.
// Nothing is followed through a symbolic link below DIR.
#pragma once

#include <string>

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
  bool can_begin_copy(const char* dos_path) override;
  std::string copy_name(const char* dos_path) override;
  bool read_copy(const char* dos_path, std::vector<uint8_t>& bytes) override;

 private:
  std::string folder_;
  UniqueFd directory_;  // the folder of the copy begun
  UniqueFd file_;       // its temporary file
  std::string temporary_name_;
  std::string name_;
  unsigned serial_ = 0;
};

}  // namespace hueshift::dos
