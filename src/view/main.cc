// The hueview program: the options, the terminal, standard output and error.
#include <unistd.h>

#include <array>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/drives/host_drives.h"
#include "dos/posix/posix_output.h"
#include "view/dry_run/selected_files.h"
#include "view/view_options.h"
#include "view/viewer.h"

namespace {

// The setting of the file modes on a POSIX host: the drives of
// HUESHIFT_DRIVES, read only, or as the dry run opens them when the
// designer has file specifications for hueshift's own run to select from
// (a bad mapping ends the run before any file is read); the terminal's
// colours; drive C: as the current directory.
class PosixViewHost final : public hueshift::view::ViewHost {
 public:
  bool open_environment(hueshift::view::ViewMode mode, const hueshift::view::ViewOptions& options,
                        hueshift::view::ViewEnvironment& environment,
                        hueshift::dos::Output& err) override {
    bool specification = false;
    for (const std::string& file : options.files) {
      specification = specification || (mode == hueshift::view::ViewMode::kDesign &&
                                        hueshift::view::is_file_specification(file));
    }
    std::string error;
    if (!hueshift::dos::open_drives_from_environment(specification
                                                         ? hueshift::dos::DriveAccess::kDryRun
                                                         : hueshift::dos::DriveAccess::kReadOnly,
                                                     drives_, error)) {
      err.print("hueview: %s\n", error.c_str());
      return false;
    }
    if (drives_.mapped) {
      environment.drives = drives_.dos.get();
      environment.host_drives = &drives_;
    }
    environment.colour = hueshift::view::use_colour(options.colour, isatty(STDOUT_FILENO) == 1,
                                                    std::getenv("NO_COLOR"), std::getenv("TERM"));
    // A colour table's name means what it would mean to hueshift started
    // here: drive C: is the current directory.
    std::array<char, PATH_MAX> cwd{};
    if (getcwd(cwd.data(), cwd.size()) != nullptr) environment.drive_root = cwd.data();
    return true;
  }

 private:
  hueshift::dos::HostDrives drives_;
};

}  // namespace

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
  PosixViewHost host;
  const int status = hueshift::view::run_hueview(options, host, out, err);
  out.flush();
  err.flush();
  return status;
}
