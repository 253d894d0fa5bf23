// A Windows error code in the words the POSIX build prints for the same
// failure, for the messages that name the host's reason (the job journal,
// hueview's image files).
#pragma once

#include <windows.h>

#include <string>

namespace hueshift::dos {

// The host's reason for `error`, in the words the POSIX build prints for
// the same (strerror's), else "Windows error N".
std::string win_error_text(DWORD error);

}  // namespace hueshift::dos
