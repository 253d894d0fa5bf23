/*
 * Gives each reason for hiding an entry its fixed text, a literal the caller must not free.
 */
#include "dos/hidden_entries.h"

namespace hueshift::dos {

const char* hidden_reason_text(HiddenReason reason) {
  switch (reason) {
    case HiddenReason::kNotDosName:
      return "not an 8.3 name";
    case HiddenReason::kShadowed:
      return "shadowed by a name differing in case";
    case HiddenReason::kSymbolicLink:
      return "a symbolic link";
    case HiddenReason::kFifo:
      return "a FIFO";
    case HiddenReason::kSocket:
      return "a socket";
    case HiddenReason::kDevice:
      return "a device";
    case HiddenReason::kBackupFolder:
      return "the backup folder";
    case HiddenReason::kUnreadable:
      return "cannot be read";
  }
  // Reached only by a value outside the enumeration, since each enumerator returns above.
  return "";
}

}  // namespace hueshift::dos
