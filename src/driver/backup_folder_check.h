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
// folder", or "cannot be written: " and the host's reason).
std::string check_backup_folder(const std::string& folder);

// The bytes that the file system of `folder` has free for this user; false
// when that cannot be told.
bool backup_folder_room(const std::string& folder, uint64_t& bytes);

}  // namespace hueshift::driver
