/*
 * Builds the root path of a drive number, such as 4 for "D:\".
 */
#include "dos/root_drive.h"

#include "dos/dos.h"

namespace hueshift::dos {

uint16_t RootDrive::current_directory(char* buffer, uint16_t drive) const {
  if (buffer == nullptr) return kErrInvalidDrive;
  buffer[0] = static_cast<char>(drive == 0 ? letter_ : 'A' + drive - 1);
  buffer[1] = ':';
  buffer[2] = '\\';
  // Checked only after three bytes are stored, so a refused drive still gets its letter.
  if (!named_by(drive)) return kErrInvalidDrive;
  buffer[3] = '\0';
  return 0;
}

}  // namespace hueshift::dos
