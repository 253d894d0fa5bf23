#include "dos/win/win_console.h"

#include <windows.h>

#include <csignal>

namespace hueshift::dos {
namespace {

// The process-wide state of the handler, which runs on a thread of its own
// and cannot be handed the backend: the stop it recorded, and the event that
// lets a waiting handler return.
volatile LONG g_stop = 0;
HANDLE g_done = nullptr;

// How long a handler for a closing window, a log-off or a shut-down waits
// for the page at hand; Windows gives it about five seconds.
constexpr DWORD kWaitForStopMs = 4000;

BOOL WINAPI on_console_event(DWORD event) {
  if (!record_console_event(event)) return FALSE;
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && g_done != nullptr) {
    WaitForSingleObject(g_done, kWaitForStopMs);
  }
  return TRUE;
}

}  // namespace

bool record_console_event(unsigned long event) {
  LONG signo = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      signo = SIGINT;
      break;
    case CTRL_CLOSE_EVENT:
      signo = 1;  // a hang-up
      break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      signo = SIGTERM;
      break;
    default:
      return false;
  }
  InterlockedCompareExchange(&g_stop, signo, 0);
  return true;
}

bool install_console_stop() {
  if (g_done == nullptr) g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

int pending_console_stop() { return static_cast<int>(InterlockedCompareExchange(&g_stop, 0, 0)); }

void console_stop_done() {
  if (g_done != nullptr) SetEvent(g_done);
}

void clear_console_stop() { InterlockedExchange(&g_stop, 0); }

}  // namespace hueshift::dos
