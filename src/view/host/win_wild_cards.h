// hueview.exe's file arguments with their wild cards expanded. cmd hands
// a program `*.MEN` as it was typed, and a Windows program expands its own
// wild cards; hueview.exe does it here, for its file arguments only (a
// dry run's arguments are hueshift's, whose specifications stay as typed).
#pragma once

#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/find_record.h"

namespace hueshift::view {

// `arguments` (OEM code page) with every one whose last part holds `*` or
// `?` replaced by the files it matches (folders left out), in the order
// they are found, each written with the folders typed before it; one that
// matches nothing stays as it is. A name with a drive (`C:\APP\*.MEN`) is
// searched as hueshift searches it, through `drives` with the DOS rules
// (normal files, 8.3 names), and `area` is the search's transfer area; any
// other is a host name, searched by Windows, each match by its long name
// where the console's code page holds it, else by its short name.
std::vector<std::string> expand_wild_cards(const std::vector<std::string>& arguments,
                                           dos::Dos& drives, dos::FindRecord& area);

}  // namespace hueshift::view
