/*
 * Turns the error code a run would stop at into one line of advice for the user. The error code
 * picks the advice, and the open's refusal is consulted only when the code says the file could not
 * be opened. Both functions depend on their arguments alone, and an empty string means there is no
 * step to show.
 */
#include "view/dry_run/next_step.h"

#include "work/convert_error.h"

namespace hueshift::view {

namespace {

// The texts start in lower case and have no full stop because the plan prints them after "next: ".
std::string refusal_step(dos::OpenRefusal refusal) {
  switch (refusal) {
    case dos::OpenRefusal::kReadOnly:
      return "clear its read-only bit (chmod u+w on a host folder, attrib -r on DOS and Windows, "
             "mattrib -r in an image), then run again";
    case dos::OpenRefusal::kInUse:
      return "wait until the program that holds it has closed it, then run again";
    case dos::OpenRefusal::kDamagedChain:
    case dos::OpenRefusal::kVolumeBeyondPartition:
      return "repair the disk image (fsck.fat, or CHKDSK in the machine), or leave the file out "
             "of the specification";
    case dos::OpenRefusal::kImageReadOnly:
      return "make the disk image writable, then run again";
    case dos::OpenRefusal::kImageInUse:
      return "stop the program (an emulator?) that holds the disk image, then run again";
    case dos::OpenRefusal::kDriveNotMapped:
      return "map the drive in HUESHIFT_DRIVES, or leave the file out of the specification";
    case dos::OpenRefusal::kNotFound:
      return "it was there when the walk found it: run again";
    // Neither value names a cause, so both leave the switch for the general advice below. Without
    // a default label, a compiler that checks enum switches can report a refusal added later.
    case dos::OpenRefusal::kNone:
    case dos::OpenRefusal::kHostError:
      break;
  }
  return "check that you may write the file, then run again";
}

}  // namespace

// The message is tested before the switch, so a message containing ": " yields "" even for a code
// that has a case below.
std::string next_step(uint16_t code, dos::OpenRefusal refusal) {
  // A message that says what to do itself, after a colon, gets no second
  // step.
  if (std::string(work::convert_error_message(code)).find(": ") != std::string::npos) return "";
  switch (code) {
    case work::kCannotOpen:
      return refusal_step(refusal);
    // A file cut off inside a page (read failed) and one with a row past the screen (bad data) get
    // the same step.
    case work::kCannotSeekToEof:
    case work::kCannotSeekToBof:
    case work::kReadFailed:
    case work::kEndOfData:
    case work::kBadData:
      return "the file is damaged: repair it (hueview FILE shows where), or leave it out of the "
             "specification";
    case work::kWriteFailed:
    case work::kSeekFailed:
      return "check the disk, then run again";
    case work::kBackupFailed:
      return "check the backup folder: room on its disk, and that you may write it";
    case work::kJournalFailed:
      return "check the backup folder's disk, then run again";
    case work::kForeignCopy:
      return "move the copy that this job did not make out of the backup folder";
    case work::kChangedSince:
      return "keep the file as it is now, or restore it with huerestore; to convert it as it is "
             "now, start a new job in another backup folder";
    case work::kCopyDamaged:
      return "put its backup copy back as the job made it, or restore the file and start a new "
             "job";
    // The code is a plain integer, so values without a case can arrive here.
    default:
      return "";
  }
}

}  // namespace hueshift::view
