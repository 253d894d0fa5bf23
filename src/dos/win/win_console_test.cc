/*
 * Feeds console events straight to the recorder and checks the signal number read back; that
 * number is process-wide, so each test clears it first and last.
 */
#include "dos/win/win_console.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "dos/win/win_dos.h"

namespace hueshift::dos {
namespace {

TEST(WinConsoleTest, ControlEventsBecomeStopRequestsOfTheBackend) {
  struct Case {
    DWORD event;
    int signo;
  };
  const Case cases[] = {{CTRL_C_EVENT, 2},
                        {CTRL_BREAK_EVENT, 2},
                        {CTRL_CLOSE_EVENT, 1},
                        {CTRL_LOGOFF_EVENT, 15},
                        {CTRL_SHUTDOWN_EVENT, 15}};
  WinDos dos;
  for (const Case& c : cases) {
    // Only a 0 is ever overwritten: without this, the close event would still read Ctrl-C's 2.
    clear_console_stop();
    EXPECT_EQ(dos.stop_requested(), 0);
    EXPECT_TRUE(record_console_event(c.event));
    EXPECT_EQ(dos.stop_requested(), c.signo) << "event " << c.event;
  }
  clear_console_stop();
}

TEST(WinConsoleTest, TheFirstStopIsKeptAndOtherEventsAreNotTaken) {
  clear_console_stop();
  EXPECT_FALSE(record_console_event(99));
  EXPECT_EQ(pending_console_stop(), 0);
  EXPECT_TRUE(record_console_event(CTRL_CLOSE_EVENT));
  EXPECT_TRUE(record_console_event(CTRL_C_EVENT));
  // The close event's 1 stays; Ctrl-C is taken, yet its 2 is dropped.
  EXPECT_EQ(pending_console_stop(), 1);
  clear_console_stop();
}

}  // namespace
}  // namespace hueshift::dos
