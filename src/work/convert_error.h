// The codes of the errors that end a run, and their messages.
//
// Every step of a run (the work file, the colour table loader, the
// converter, the driver's own checks) reports its failure as one of these
// codes; the first one travels back to the driver, which prints it once.
#pragma once

#include <cstdint>

namespace hueshift::work {

enum ConvertError : uint16_t {
  kOk = 0,
  kCannotOpen = 1,
  kCannotSeekToEof = 2,
  kCannotSeekToBof = 3,
  kReadFailed = 4,
  kWriteFailed = 5,
  kSeekFailed = 6,
  kEndOfData = 7,  // reserved: nothing raises it
  kBadData = 8,
  kAttributeFileTooBig = 9,
  kAttributeFileNoData = 10,
  kBadOldColor = 11,
  kNeedsEqualSign = 12,
  kBadNewColor = 13,
  kBadFileSpecification = 14,
  kFileNotFound = 15,
  // Internal: a stop signal ended the conversion between two pages. It is
  // never reported; the run ends as the signal asks.
  kInterrupted = 16,
  // The original of a file could not be copied into the backup folder: the
  // file is left untouched and the run ends.
  kBackupFailed = 17,
  // A sub-directory that the walk cannot enter: reported on a line of its
  // own; the walk goes on, and the run ends with status 2.
  kDirectoryTooDeep = 18,
  kDirectoryPathTooLong = 19,
  // With a job journal (HUESHIFT_BACKUP): the file is left untouched and
  // the run ends.
  kJournalFailed = 20,     // a journal line could not be written
  kForeignCopy = 21,       // the folder holds a copy that this job did not make
  kChangedSince = 22,      // the file is neither its original nor what the job left
  kStoppedOnTop = 23,      // a conversion over an earlier one was cut short
  kCopyDamaged = 24,       // the copy to convert again from is missing or altered
  kChangedAfterStop = 25,  // cut short, and holding bytes the conversion could not have left
  kRestoreCutShort = 26,   // a restore of the file was cut short
};

// The message of `code`: "" for kOk, for kInterrupted and for codes above.
const char* convert_error_message(uint16_t code);

// True for the errors of a colour table entry (kBadOldColor, kNeedsEqualSign,
// kBadNewColor): the loader prints their line itself, naming the entry, so
// nobody reports them again.
bool reported_by_loader(uint16_t code);

}  // namespace hueshift::work
