// The huerestore program: puts the originals of a conversion job back from
// its backup folder, on the drives that HUESHIFT_DRIVES maps (or the
// starting directory as C:), as the job's journal describes them.
#include <unistd.h>

#include <string>
#include <vector>

#include "dos/drives/host_drives.h"
#include "dos/posix/posix_output.h"
#include "driver/posix_setup.h"
#include "driver/restore_command.h"

int main(int argc, char** argv) {
  using hueshift::driver::kNotRestored;
  hueshift::dos::FdOutput out(STDOUT_FILENO);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  hueshift::driver::RestoreRequest request;
  int status = 0;
  if (!hueshift::driver::parse_restore_command(args, out, request, status)) {
    out.flush();
    return status;
  }

  // The journal first: a run that holds it is at work on these files.
  std::string error;
  hueshift::driver::RunSetup setup;
  if (!hueshift::driver::open_restore_setup(request.folder.c_str(),
                                            request.options.dry_run
                                                ? hueshift::driver::JobAccess::kProbe
                                                : hueshift::driver::JobAccess::kWrite,
                                            setup, error)) {
    out.print("huerestore: %s\n", error.c_str());
    out.flush();
    return kNotRestored;
  }
  status = hueshift::driver::run_restore(request, setup.dos(), *setup.backup, *setup.journal,
                                         *setup.clock, out);
  // What was put back into a container is in it only once its server has
  // flushed it.
  if (!hueshift::dos::finish_host_drives(setup.drives, error)) {
    out.print("huerestore: %s\n", error.c_str());
    out.flush();
    return kNotRestored;
  }
  out.flush();
  return status;
}
