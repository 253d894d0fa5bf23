// What a backend hides in a directory, and why: a diagnostic query beside
// the DOS operations, which it does not change. hueview's dry run lists
// these entries, since hueshift passes them over without a word.
#pragma once

#include <string>
#include <vector>

namespace hueshift::dos {

enum class HiddenReason {
  kNotDosName,    // not an 8.3 name (too long, blanks, a second dot, ...)
  kShadowed,      // a visible entry has the same DOS name (letter case)
  kSymbolicLink,  // links are never followed
  kFifo,          // FIFOs, sockets and devices are no files
  kSocket,
  kDevice,
  kBackupFolder,  // the backup folder is never selected
  kUnreadable,    // its type or name could not be read
};

struct HiddenEntry {
  std::string host_name;
  HiddenReason reason = HiddenReason::kNotDosName;
  std::string shadowed_by;  // kShadowed: the host name of the visible entry
};

// The short text of a reason, as a plan lists it: "not an 8.3 name".
const char* hidden_reason_text(HiddenReason reason);

class HiddenEntryQuery {
 public:
  HiddenEntryQuery() = default;
  HiddenEntryQuery(const HiddenEntryQuery&) = delete;
  HiddenEntryQuery& operator=(const HiddenEntryQuery&) = delete;
  virtual ~HiddenEntryQuery() = default;

  // The entries of the directory `dos_directory` ("C:\MENUS\", "C:\") that
  // no search or path of the backend shows, sorted by host name. False when
  // the directory cannot be read.
  virtual bool hidden_entries(const char* dos_directory, std::vector<HiddenEntry>& entries) = 0;
};

}  // namespace hueshift::dos
