/*
 * Turns a few Windows error codes into fixed POSIX-style phrases; a code outside the switch keeps
 * its number, so 5 gives "Permission denied" and 32 gives "Windows error 32".
 */
#include "dos/win/win_error_text.h"

namespace hueshift::dos {

std::string win_error_text(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_CANT_ACCESS_FILE:
      return "Too many levels of symbolic links";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    default:
      return "Windows error " + std::to_string(error);
  }
}

}  // namespace hueshift::dos
