#include "driver/run_setup.h"

#include "driver/usage.h"

namespace hueshift::driver {

int run_on_host(int argc, const char* const* argv, dos::Output& out) {
  RunSetup setup;
  std::string error;
  if (!open_run_setup(SetupFor::kRun, setup, error)) {
    print_banner(out);
    out.print("\n%s\n", error.c_str());
    out.flush();
    return kStatusError;
  }
  int status = run(argc, argv, setup.dos(), out, setup.hooks());
  // A run that already failed has reported its first error, unless a
  // container's server itself ended or stopped answering: the run's line
  // tells what it was doing then, this one why.
  bool engine_failed = false;
  if (!dos::finish_host_drives(setup.drives, error, &engine_failed)) {
    if (status != kStatusError || engine_failed) out.print("\n%s\n", error.c_str());
    status = kStatusError;
  }
  // All of it out while the drives are still there, as the run left them.
  out.flush();
  return status;
}

}  // namespace hueshift::driver
