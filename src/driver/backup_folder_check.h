// The backup folder of HUESHIFT_BACKUP, checked before a run touches any
// file: it must be there, be a folder and be writable, or every first copy
// would fail (and the failure would show only at the first file). The dry
// run also asks how much room it has, for every copy the run would make.
#pragma once

#include <cstdint>
#include <string>

namespace hueshift::driver {

// Empty when `folder` (a host path) is a folder this process may write;
// otherwise one line, "HUESHIFT_BACKUP: bak: no such folder" (or "not a
// folder", or "cannot be written: " and the host's reason, or that the
// value is in quotes: quoted_backup_error).
std::string check_backup_folder(const std::string& folder);

// What the file system of `folder` has free for this user: bytes, and the
// block each file's size is rounded up to.
struct BackupRoom {
  uint64_t free_bytes = 0;
  uint64_t block_size = 1;
};
// False when that cannot be told.
bool backup_folder_room(const std::string& folder, BackupRoom& room);

}  // namespace hueshift::driver
