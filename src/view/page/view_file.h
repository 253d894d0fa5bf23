// Reading one of hueview's files into a PageOutput: the file named by a
// host path, or by a DOS path on a drive that HUESHIFT_DRIVES maps, read
// by the record reader; the pages that -m/-p choose, each with the colour
// map applied; and what the reading found.
#pragma once

#include <string>

#include "colour/attribute_map.h"
#include "dos/dos.h"
#include "view/page/menu_scan.h"
#include "view/page/page_output.h"

namespace hueshift::view {

// The pages a mode wants: 0 for every menu or page.
struct PageChoice {
  unsigned menu = 0;
  unsigned page = 0;
};

struct FileReading {
  Verdict verdict;
  int open_error = 0;       // errno of a host file that could not be opened
  bool page_found = false;  // a chosen page was read
  // The line saying that the menu or page asked for is not in the file, or
  // "" when it is (or when the file could not be read far enough to tell).
  std::string missing;
};

// Reads `file` (a "D:..." name on a drive that `drives` maps, else a host
// path; `drives` may be null) and hands its records and chosen pages to
// `output`, each page mapped through `map` when it is not null. `page` is
// the reader's buffer.
FileReading read_view_file(const std::string& file, dos::Dos* drives, PageChoice choice,
                           const colour::AttributeMap* map, PageOutput& output, PageBytes& page);

// The same for the file that `dos` finds at `path` (no open_error).
FileReading read_dos_file(dos::Dos& dos, const char* path, PageChoice choice,
                          const colour::AttributeMap* map, PageOutput& output, PageBytes& page);

}  // namespace hueshift::view
