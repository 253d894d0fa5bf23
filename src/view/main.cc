// The hueview program: the options, the terminal, standard output and error.
#include <unistd.h>

#include <array>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>

#include "dos/drives/host_drives.h"
#include "dos/posix/posix_output.h"
#include "view/dry_run/dry_run.h"
#include "view/dry_run/selected_files.h"
#include "view/report_mode.h"
#include "view/view_options.h"
#include "view/viewer.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // A page image past the file-size limit fails as any failed write does.
  std::signal(SIGXFSZ, SIG_IGN);
  hueshift::dos::FdOutput out(STDOUT_FILENO);
  hueshift::dos::FdOutput err(STDERR_FILENO);

  hueshift::view::ViewOptions options;
  const auto parsed = hueshift::view::parse_view_options(argc, argv, options, out, err);
  if (!parsed.run) {
    out.flush();
    err.flush();
    return parsed.status;
  }
  if (!options.report_dir.empty()) {
    const int status =
        hueshift::view::run_report_mode(options.report_dir, options.hueshift_args, out, err);
    out.flush();
    err.flush();
    return status;
  }
  if (options.dry_run) {
    const int status = hueshift::view::dry_run_on_host(options.hueshift_args, out);
    out.flush();
    err.flush();
    return status;
  }
  // The drives of HUESHIFT_DRIVES, read only, or as the dry run opens them
  // when the designer has file specifications for hueshift's own run to
  // select from; a bad mapping ends the run before any file is read.
  bool specification = false;
  for (const std::string& file : options.files) {
    specification =
        specification || (options.design && hueshift::view::is_file_specification(file));
  }
  hueshift::dos::HostDrives drives;
  std::string error;
  if (!hueshift::dos::open_drives_from_environment(specification
                                                       ? hueshift::dos::DriveAccess::kDryRun
                                                       : hueshift::dos::DriveAccess::kReadOnly,
                                                   drives, error)) {
    err.print("hueview: %s\n", error.c_str());
    out.flush();
    err.flush();
    return hueshift::view::kViewFailed;
  }
  hueshift::view::ViewEnvironment environment;
  if (drives.mapped) {
    environment.drives = drives.dos.get();
    environment.host_drives = &drives;
  }
  environment.colour = hueshift::view::use_colour(options.colour, isatty(STDOUT_FILENO) == 1,
                                                  std::getenv("NO_COLOR"), std::getenv("TERM"));
  // A colour table's name means what it would mean to hueshift started
  // here: drive C: is the current directory.
  std::array<char, PATH_MAX> cwd{};
  if (getcwd(cwd.data(), cwd.size()) != nullptr) environment.drive_root = cwd.data();
  const int status = hueshift::view::run_view(options, environment, out, err);
  out.flush();
  err.flush();
  return status;
}
