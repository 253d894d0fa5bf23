// The safety of a backup folder on the host. Its copies are the only
// originals a user has, so the folder, and every folder and copy under it,
// must belong to the user running the program and be writable by nobody
// else (as ssh asks of its files); a copy planted by another user would be
// taken for the original. Temporary copies that a killed run left behind
// are removed by the next run that holds the folder's journal.
#pragma once

#include <string>

namespace hueshift::dos {

// Checks `folder` and everything below it, without following symbolic
// links. False, with one line naming the offending path in `error`, when an
// entry belongs to another user, may be written by its group or others, or
// is neither a folder nor a regular file. The name of the folder alone is
// checked when `whole_tree` is false.
bool check_backup_folder(const std::string& folder, bool whole_tree, std::string& error);

// Removes the temporary copies (".hueshift-*.tmp") below `folder`. Call
// only while holding its journal.
void remove_stale_copies(const std::string& folder);

}  // namespace hueshift::dos
