/*
 * Maps each refusal to a fixed string literal through one switch, so the pointer stays valid for
 * the whole run and the caller must not free it.
 */
#include "dos/file_query.h"

namespace hueshift::dos {

const char* open_refusal_text(OpenRefusal refusal) {
  switch (refusal) {
    case OpenRefusal::kNone:
      return "it would open";
    case OpenRefusal::kNotFound:
      return "no such file";
    case OpenRefusal::kReadOnly:
      return "the file is read-only";
    case OpenRefusal::kInUse:
      return "the file is in use by another process";
    case OpenRefusal::kDamagedChain:
      return "its cluster chain is damaged (broken, looped or shared): it is never written";
    case OpenRefusal::kImageReadOnly:
      return "the disk image may not be written";
    case OpenRefusal::kImageInUse:
      return "the disk image is in use by another process";
    case OpenRefusal::kVolumeBeyondPartition:
      return "the volume claims more than its partition holds: it is never written";
    case OpenRefusal::kDriveNotMapped:
      return "the drive is not mapped";
    // Leaves the switch instead of returning, so a host error and a value outside the enumeration
    // share the general text below.
    case OpenRefusal::kHostError:
      break;
  }
  return "the host refused it";
}

}  // namespace hueshift::dos
