// The hueshift program: the host's files as drive C:, rooted at the starting
// directory, the backup folder of HUESHIFT_BACKUP, and standard output; or,
// with HUESHIFT_DRIVES, the drives it maps.
#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "dos/posix/posix_output.h"
#include "dos/posix/posix_signals.h"
#include "driver/run_setup.h"

namespace {

// Ends the process by `signo`, as if its default action had been taken on
// arrival: the shell then sees the interrupt (status 128 + signo). Returns
// only if the signal does not end the process.
void end_by_signal(int signo) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signo, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signo);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signo);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output must not end the run between a page's read and
  // its write: the failed write is noticed and the output dropped instead,
  // and the run goes on.
  std::signal(SIGPIPE, SIG_IGN);
  // Nor must the file-size limit (ulimit -f) end it in the middle of a
  // page: ignored, a write past the limit fails with EFBIG, and the run
  // reports it as any failed write and ends with status 2.
  std::signal(SIGXFSZ, SIG_IGN);
  // An interrupt, a termination or a hang-up only asks the run to stop; the
  // converter honours it between pages.
  hueshift::dos::install_stop_signals();

  int status = 0;
  {
    hueshift::dos::FdOutput out(STDOUT_FILENO);
    status = hueshift::driver::run_on_host(argc, argv, out);
  }
  if (const int signo = hueshift::dos::pending_stop_signal(); signo != 0) end_by_signal(signo);
  return status;
}
