// The signals that ask a run of the program to stop: SIGINT, SIGTERM and
// SIGHUP.
//
// The program does not die of them at once: their handler only records the
// signal's number, the host backend reports it through `stop_requested`, and
// the converter stops after the page at hand has been written whole. The
// program then ends as the signal would have ended it.
#pragma once

namespace hueshift::dos {

// Installs the recording handler (with SA_RESTART) for SIGINT, SIGTERM and
// SIGHUP. A signal that the process inherited as ignored (nohup, a
// background job) stays ignored. Returns false when a handler could not be
// installed.
bool install_stop_signals();

// The number of the last stop signal received, or 0.
int pending_stop_signal();
}  // namespace hueshift::dos
