#include "view/dry_run/refusal_hints.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dos/testing/memory_dos.h"
#include "select/selection_state.h"

namespace hueshift::view {
namespace {

// A host that hides the backup folder C:\APP and a long name in C:\.
class Hidden final : public dos::HiddenEntryQuery {
 public:
  // Clears the list first because the caller reuses one vector for each folder on the path. Other
  // directories answer true with no entries. The lower-case app must still match a typed APP.
  bool hidden_entries(const char* directory, std::vector<dos::HiddenEntry>& entries) override {
    entries.clear();
    if (std::string(directory) == "C:\\") {
      entries.push_back({"app", dos::HiddenReason::kBackupFolder, ""});
      entries.push_back({"Long Name", dos::HiddenReason::kNotDosName, ""});
    }
    return true;
  }
};

TEST(RefusalHints, TheRealMistakeBehindARefusedFileSpecification) {
  dos::MemoryDos dos;
  ASSERT_TRUE(dos.set_current_directory('C', "\\WORK"));
  Hidden hidden;
#ifdef _WIN32
  _putenv("HUESHIFT_DRIVES=");
  const std::string cmd = "cmd passes them on as typed; ";
  const std::string no_drive = " (Windows has no drive Q:)";
#else
  // An inherited setting would select the other wording of the missing drive hint.
  unsetenv("HUESHIFT_DRIVES");
  const std::string cmd;
  const std::string no_drive =
      " (there is no drive Q: without HUESHIFT_DRIVES: drive C: is the current directory, and "
      "the only one)";
#endif
  struct Case {
    const char* argument;
    int16_t code;
    std::string hint;
  };
  // The \LONG NAME row takes its drive from the current directory. The ..\APP row becomes
  // C:\WORK\..\APP\MAIN.MEN: WORK is not hidden, and the walk stops at the dots before it reaches
  // APP.
  const Case cases[] = {
      {"'*.MEN'", select::kSpecInvalidName,
       " (the quotes are part of the specification: " + cmd + "type it without them)"},
      {"Q:\\*.MEN", select::kSpecInvalidDrive, no_drive},
      {"*.MEN", select::kSpecInvalidDrive,
       " (the current directory cannot be told as a DOS path: is it reached through a symbolic "
       "link or junction, which hueshift never follows? Change to the folder's own path)"},
      // A drive that is there: its current directory is what failed.
      {"C:\\*.MEN", select::kSpecInvalidDrive,
       " (the current directory cannot be told as a DOS path: is it reached through a symbolic "
       "link or junction, which hueshift never follows? Change to the folder's own path)"},
      {"C:\\APP\\*.*/S", select::kSpecInvalidName,
       " (C:\\APP is the backup folder of HUESHIFT_BACKUP, which no search shows: keep the files "
       "to convert outside it)"},
      {"..\\APP\\MAIN.MEN", select::kSpecFileNotFound, ""},  // ".." is not followed here
      {"\\LONG NAME", select::kSpecFileNotFound,
       " (C:\\LONG NAME is passed over: not an 8.3 name)"},
      {"C:\\WORK\\*.MEN", select::kSpecInvalidName, ""},
      {"C:\\*.MEN/D:13-01-2026", select::kSpecMonthRange, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal_hint(c.argument, c.code, dos, &hidden), c.hint) << c.argument;
  }
  // The same argument gave the backup folder hint above; with no query the walk is skipped.
  EXPECT_EQ(refusal_hint("C:\\APP\\*.*/S", select::kSpecInvalidName, dos, nullptr), "");
}

}  // namespace
}  // namespace hueshift::view
