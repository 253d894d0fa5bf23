// The safety of a backup folder on a Windows host. Its copies are the only
// originals a user has, so the folder and everything below it must be the
// user's alone, and nothing below it may lead elsewhere. The POSIX build's
// owner and mode bits have no Windows form; their equal here is the owner
// and the access control list of each entry: owned by the user (or by
// SYSTEM or the Administrators, who own what an elevated program makes),
// with no entry of the list that lets anybody else write it. Every entry
// under the folder must also be a plain folder or file, never a reparse
// point (a junction or symbolic link would let a copy be read from, or
// written to, a place outside the folder). Temporary copies that a killed
// run left behind are removed by the next run that holds the folder's
// journal.
#pragma once

#include <string>

namespace hueshift::dos {

// Checks every entry below `folder` (a full host path, "\\?\" form, final
// backslash), opening each folder relative to the one above it and never
// through a reparse point, and the folder itself. False, with one line
// naming the offending path (`shown` for the folder, then "\NAME"...) in
// `error`, when an entry belongs to another user ("belongs to another
// user"), may be written by others ("can be written by others than its
// owner"), is a reparse point or neither a folder nor a file, or cannot be
// read.
bool check_win_backup_folder(const std::wstring& folder, const std::string& shown,
                             std::string& error);

// Removes the temporary copies (".hueshift-*.tmp") below `folder`. Call
// only while holding its journal.
void remove_win_stale_copies(const std::wstring& folder);

}  // namespace hueshift::dos
