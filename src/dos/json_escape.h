// The one-letter escapes of a JSON string, read once for the two JSON
// texts hueshift reads: the job journal and qemu-img's answers.
#pragma once

#include <string>

namespace hueshift::dos {

// Appends what the escape "\e" stands for ('"', '\\', '/', b, f, n, r, t)
// and returns true; false for any other `e` (\u is the caller's to read).
bool append_json_escape(char e, std::string& out);

}  // namespace hueshift::dos
