// The hueshift program: the host's files as drive C:, rooted at the starting
// directory, the backup folder of HUESHIFT_BACKUP, and standard output; or,
// with HUESHIFT_DRIVES, the drives it maps.
#include <signal.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/drives/host_drives.h"
#include "dos/posix/posix_output.h"
#include "dos/posix/posix_signals.h"
#include "driver/posix_setup.h"
#include "driver/run.h"
#include "driver/usage.h"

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

  std::array<char, PATH_MAX> root{};
  if (getcwd(root.data(), root.size()) == nullptr) root[0] = '.';

  int status = 0;
  if (const char* mapping = std::getenv(hueshift::dos::kDrivesVariable);
      mapping != nullptr && mapping[std::strspn(mapping, " \t;")] != '\0') {
    hueshift::dos::FdOutput out(STDOUT_FILENO);
    hueshift::dos::HostDrives drives;
    std::string error;
    // A mapping that cannot be opened whole ends the run before any file
    // is touched.
    if (!hueshift::dos::open_drives_from_environment(hueshift::dos::DriveAccess::kReadWrite, drives,
                                                     error)) {
      hueshift::driver::print_banner(out);
      out.print("\n%s\n", error.c_str());
      out.flush();
      return hueshift::driver::kStatusError;
    }
    // Copies of the files of every drive go to the backup folder, under
    // their drive letters; the host folders mapped do not show it.
    const std::unique_ptr<hueshift::dos::HostBackupStore> backup =
        hueshift::driver::make_drives_backup(drives, std::getenv(hueshift::driver::kBackupVariable),
                                             error);
    hueshift::driver::HostJob job;
    if (error.empty() && backup != nullptr) {
      hueshift::driver::open_host_job(backup->folder().c_str(), hueshift::driver::JobAccess::kWrite,
                                      job, error);
    }
    if (!error.empty()) {
      hueshift::driver::print_banner(out);
      out.print("\n%s\n", error.c_str());
      out.flush();
      return hueshift::driver::kStatusError;
    }
    status = hueshift::driver::run(
        argc, argv, *drives.dos, out,
        {.backup = backup.get(), .journal = job.journal.get(), .clock = &job.clock});
    // What went into a container is in it only once its server has
    // flushed it: a failed flush is a failed write. A run that already
    // failed has reported its first error.
    if (!hueshift::dos::finish_host_drives(drives, error)) {
      if (status != hueshift::driver::kStatusError) out.print("\n%s\n", error.c_str());
      status = hueshift::driver::kStatusError;
    }
    out.flush();
  } else {
    hueshift::driver::HostSetup host = hueshift::driver::make_host_setup(
        root.data(), std::getenv(hueshift::driver::kBackupVariable));
    hueshift::dos::FdOutput out(STDOUT_FILENO);
    hueshift::driver::HostJob job;
    if (host.error.empty() && host.backup != nullptr) {
      hueshift::driver::open_host_job(host.backup->folder().c_str(),
                                      hueshift::driver::JobAccess::kWrite, job, host.error);
    }
    if (!host.error.empty()) {
      hueshift::driver::print_banner(out);
      out.print("\n%s\n", host.error.c_str());
      out.flush();
      return hueshift::driver::kStatusError;
    }
    status = hueshift::driver::run(
        argc, argv, *host.dos, out,
        {.backup = host.backup.get(), .journal = job.journal.get(), .clock = &job.clock});
    out.flush();
  }
  if (const int signo = hueshift::dos::pending_stop_signal(); signo != 0) end_by_signal(signo);
  return status;
}
