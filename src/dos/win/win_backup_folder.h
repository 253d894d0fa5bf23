// The safety of a backup folder on a Windows host. Its copies are the only
// originals a user has, so nothing below the folder may lead elsewhere:
// every entry under it must be a plain folder or file, never a reparse
// point (a junction or symbolic link would let a copy be read from, or
// written to, a place outside the folder). Owners and permission bits, which
// the POSIX build checks, have no direct form here (access is by ACL,
// inherited from the folder above), so that check is not made. Temporary
// copies that a killed run left behind are removed by the next run that
// holds the folder's journal.
#pragma once

#include <string>

namespace hueshift::dos {

// Checks every entry below `folder` (a full host path, "\\?\" form, final
// backslash), opening each folder relative to the one above it and never
// through a reparse point. False, with one line naming the offending path
// (`shown` for the folder, then "\NAME"...) in `error`, when an entry is a
// reparse point or neither a folder nor a file, or a folder cannot be read.
bool check_win_backup_folder(const std::wstring& folder, const std::string& shown,
                             std::string& error);

// Removes the temporary copies (".hueshift-*.tmp") below `folder`. Call
// only while holding its journal.
void remove_win_stale_copies(const std::wstring& folder);

}  // namespace hueshift::dos
