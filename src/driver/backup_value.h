// The value of HUESHIFT_BACKUP as it was typed, before it is taken for a
// folder's name: in cmd, set HUESHIFT_BACKUP="C:\My Backup" keeps the
// quotes in the value, which then names no folder. Both hosts refuse such
// a value with a line that says what to type instead.
#pragma once

#include <string>

namespace hueshift::driver {

// The line that refuses `value` when it begins or ends with a quote (" or
// '): "HUESHIFT_BACKUP: "C:\My Backup": the quotes are part of the value
// ...", naming the value without them; "" for any other value.
std::string quoted_backup_error(const std::string& value);

}  // namespace hueshift::driver
