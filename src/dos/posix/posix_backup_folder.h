// The safety of a backup folder on the host. Its copies are the only
// originals a user has, so the folder, and every folder and copy under it,
// must belong to the user running the program and be writable by nobody
// else (as ssh asks of its files); a copy planted by another user would be
// taken for the original. Temporary copies that a killed run left behind
// are removed by the next run that holds the folder's journal.
#pragma once

#include <string>

namespace hueshift::dos {

// What check_backup_folder does below the folder's own name.
enum class Below {
  kUnchecked,
  kChecked,
  // Checked, and the temporary copies (".hueshift-*.tmp") met removed, each
  // once checked: only while holding the folder's journal.
  kCheckedRemovingStale,
};

// Checks `folder` (and with `below` everything below it, in one walk),
// without following symbolic links. False, with one line naming the
// offending path in `error`, when an entry belongs to another user, may be
// written by its group or others, is neither a folder nor a regular file,
// or is a file with another link.
bool check_backup_folder(const std::string& folder, Below below, std::string& error);

}  // namespace hueshift::dos
