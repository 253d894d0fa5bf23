// The 8.3 form of a host path, as the host keeps it: on Windows the short
// names that "dir /x" shows (GetShortPathNameW), by which a long name or
// one with spaces can be typed in a DOS file specification. The dry run
// names it where it refuses the long form. POSIX hosts keep none.
#pragma once

#include <string>

namespace hueshift::driver {

// The short form of `path` (OEM code page, relative ones from the current
// directory), or false when the host keeps none, the path is not there, or
// the short form is the path itself.
bool host_short_path(const std::string& path, std::string& short_path);

}  // namespace hueshift::driver
