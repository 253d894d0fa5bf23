// The console events that ask a run of the program to stop on Windows:
// Ctrl-C, Ctrl-Break, and the closing of the console window, a log-off or a
// shut-down.
//
// The program does not die of them at once: the control handler only
// records the event, the Windows backend reports it through
// `stop_requested`, and the converter stops after the page at hand has been
// written whole. The program then ends with the status that Windows gives a
// process stopped by Ctrl-C (STATUS_CONTROL_C_EXIT). For a closing window,
// a log-off or a shut-down, after which Windows ends the process as soon as
// the handler returns, the handler waits (a few seconds at most) until the
// program says it has stopped.
#pragma once

#include <cstdint>

namespace hueshift::dos {

// The exit status of a process that a console control event stopped.
inline constexpr uint32_t kStatusControlCExit = 0xC000013A;

// Installs the recording handler. Ctrl-C stays disabled where the process
// was started with it disabled (a new process group). Returns false when the
// handler could not be installed.
bool install_console_stop();

// The stop asked for, as a signal number (2 for Ctrl-C and Ctrl-Break, 1
// for a closing window, 15 for a log-off or shut-down), or 0.
int pending_console_stop();

// Says that the program has stopped (or finished): a handler that waits for
// it returns.
void console_stop_done();

// Records the console control event `event` as the handler does and tells
// whether it was taken (the handler's result). For tests.
bool record_console_event(unsigned long event);

// Forgets a recorded stop. For tests.
void clear_console_stop();

}  // namespace hueshift::dos
