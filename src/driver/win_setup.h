// The backup folder of a hueshift run on Windows (HUESHIFT_BACKUP): the
// store that keeps the copies, with the folder hidden from every host
// backend of the run, so that no copy is ever selected and rewritten.
#pragma once

#include <memory>
#include <string>

#include "dos/backup_store.h"
#include "dos/drives/host_drives.h"

namespace hueshift::driver {

// The backup folder `folder` (the variable's value; null or empty: none)
// for `drives`. Null when there is none, and when a drive lies inside the
// folder (a mapped folder below it, or the folder is the root of a drive
// of Windows' own): `error` then holds one line, and the run must not
// start.
std::unique_ptr<dos::BackupStore> make_win_backup(dos::HostDrives& drives, const wchar_t* folder,
                                                  std::string& error);

}  // namespace hueshift::driver
