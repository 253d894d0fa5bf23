// The text of HUESHIFT_DRIVES: which host folder or disk image each drive
// letter stands for.
//
// Items are separated by ';': a letter, '=', a host path, for a disk image
// optionally ':' and its format (container_format.h: "D=vm/disk.img:qcow2")
// and for a partitioned one '@' and a partition number, as in
// "A=disks/boot.img;C=.;D=vm/hd.img@1;E=vm/dos.vdi:vdi@2". Blanks around an item are dropped,
// and so are empty items. This is the syntax alone; host_drives.h opens
// what the items name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hueshift::dos {

struct DriveItem {
  std::string text;                   // the item as written (blanks around it dropped)
  char letter = 0;                    // 'A' to 'Z'
  std::string path;                   // the whole host path after '='
  int partition = 0;                  // the number after a final '@', 0 when there is none
  std::string path_before_partition;  // the path without "@N" (= path without it)
  const char* format = nullptr;       // the format after a final ':', nullptr when none
  std::string path_before_format;     // path_before_partition without ":FORMAT"
};

struct DriveMappingError {
  std::string item;  // the item that is wrong
  std::string why;
};

// Parses `text` into its items, in order. False with `error` at the first
// item that is not LETTER=PATH[:FORMAT][@N] or that maps a letter already mapped.
bool parse_drive_mapping(std::string_view text, std::vector<DriveItem>& items,
                         DriveMappingError& error);

}  // namespace hueshift::dos
