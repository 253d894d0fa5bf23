#include "dos/posix/posix_signals.h"

#include <signal.h>

#include <array>
#include <csignal>

namespace hueshift::dos {

namespace {

// The one process-wide variable of the program. A signal handler can reach
// nothing else: it cannot be handed the Dos, so the number it records lives
// here, and HostDos reads it.
volatile std::sig_atomic_t g_stop_signal = 0;

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

extern "C" void record_stop_signal(int signo) { g_stop_signal = signo; }

}  // namespace

bool install_stop_signals() {
  bool ok = true;
  for (int signo : kStopSignals) {
    struct sigaction old_action {};
    if (::sigaction(signo, nullptr, &old_action) != 0) {
      ok = false;
      continue;
    }
    if (old_action.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = record_stop_signal;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    for (int other : kStopSignals) ::sigaddset(&action.sa_mask, other);
    if (::sigaction(signo, &action, nullptr) != 0) ok = false;
  }
  return ok;
}

int pending_stop_signal() { return g_stop_signal; }

}  // namespace hueshift::dos
