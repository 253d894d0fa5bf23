/*
 * Looks up a run's error codes in a fixed table of texts and picks out the codes that the loader
 * prints itself. Nothing here keeps state, and the pointers returned are to string literals, so
 * callers must not free them.
 */
#include "work/convert_error.h"

#include <array>

namespace hueshift::work {

namespace {
// Indexed by the ConvertError value, so the order must follow the enum: entry 15 is the text of
// kFileNotFound. The size 27 is kRestoreCutShort + 1, and a new code needs a larger size as well
// as its text. A long message is several adjacent literals, with a comma only after the last.
constexpr std::array<const char*, 27> kMessages = {
    "",
    "cannot open",
    "cannot seek to EOF",
    "cannot seek to BOF",
    "read failed",
    "write failed",
    "seek failed",
    "end of data",
    "bad data",
    "attribute file is too big",
    "attribute file contains no data",
    "bad OLDCOLOR value",
    "needs an equal sign for each entry",
    "bad NEWCOLOR value",
    "bad file specification",
    "file not found",
    "",
    "cannot make a backup copy",
    "directory too deep, not searched",
    "directory path too long, not searched",
    "cannot write the job journal",
    "the backup folder holds a copy of it that this job did not make",
    "changed since this job converted it: it holds neither its original nor what the job "
    "left; leave it out, convert it with another HUESHIFT_BACKUP, or put the original back with "
    "huerestore --force",
    "a conversion over an earlier one was cut short: restore it with huerestore first",
    "its backup copy is missing or altered",
    "changed since this job converted it: its conversion was cut short, and it holds bytes "
    "the job could not have written; leave it out, convert it with another HUESHIFT_BACKUP, or put "
    "the original back with huerestore --force",
    "a restore of it was cut short: run huerestore again to finish it",
};
}  // namespace

// Code 26 is the last one looked up; 27 and above fail the bounds test, so the result is never
// null.
const char* convert_error_message(uint16_t code) {
  return code < kMessages.size() ? kMessages[code] : "";
}

bool reported_by_loader(uint16_t code) {
  return code == kBadOldColor || code == kNeedsEqualSign || code == kBadNewColor;
}

}  // namespace hueshift::work
