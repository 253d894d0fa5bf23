// Test set-up shared by the parser's tests: current drive C at \WORK\MENUS,
// which holds the file MAIN.MEN and the directory OLD; C:\WORK holds the
// directory HELP; drive A stands at its root; there is no drive Q.
#pragma once

#include "dos/testing/memory_dos.h"

namespace hueshift::testkit {

inline void set_up_parser_drives(dos::MemoryDos& dos) {
  dos.add_directory("C:\\WORK\\MENUS");
  dos.add_file("C:\\WORK\\MENUS\\MAIN.MEN", {0x00});
  dos.add_directory("C:\\WORK\\MENUS\\OLD");
  dos.add_directory("C:\\WORK\\HELP");
  dos.set_current_drive('C');
  dos.set_current_directory('C', "\\WORK\\MENUS");
  dos.add_drive('A');
}

}  // namespace hueshift::testkit
