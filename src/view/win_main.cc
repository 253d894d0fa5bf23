// The hueview program on Windows: the arguments taken in UTF-16 and handed
// on in the OEM code page, as hueshift.exe takes them; the drives that
// hueshift.exe sees (Windows' own, and those of HUESHIFT_DRIVES); the pages
// drawn in the console (win_console_output.h) and as PNG images
// (win_png_page.cc), and the report of a run (report_mode.h); standard
// output and error with CR LF line ends.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dos/drives/host_drives.h"
#include "dos/win/win_names.h"
#include "dos/win/win_output.h"
#include "view/dry_run/dry_run.h"
#include "view/page/win_console_output.h"
#include "view/report_mode.h"
#include "view/view_options.h"
#include "view/viewer.h"

namespace {

// The colours of --color=auto: to a console, unless NO_COLOR is set and
// not empty. (A console has no TERM to ask.)
bool console_colour(hueshift::view::ColourWhen when, bool console) {
  if (when == hueshift::view::ColourWhen::kNever) return false;
  if (when == hueshift::view::ColourWhen::kAlways) return true;
  const char* no_color = std::getenv("NO_COLOR");
  return console && (no_color == nullptr || no_color[0] == '\0');
}

int view(int argc, const char* const* argv) {
  hueshift::dos::WinOutput out(GetStdHandle(STD_OUTPUT_HANDLE));
  hueshift::dos::WinOutput err(GetStdHandle(STD_ERROR_HANDLE));
  hueshift::view::ViewOptions options;
  const auto parsed = hueshift::view::parse_view_options(argc, argv, options, out, err);
  if (!parsed.run) return parsed.status;
  if (options.design) {
    err.print(
        "hueview: this Windows build has no designer (--design): it needs libcaca, which is not "
        "built for Windows\n");
    return hueshift::view::kViewFailed;
  }
  if (!options.report_dir.empty()) {
    return hueshift::view::run_report_mode(options.report_dir, options.hueshift_args, out, err);
  }
  if (options.dry_run) return hueshift::view::dry_run_on_host(options.hueshift_args, out);
  // The drives hueshift.exe sees, read only; a bad mapping ends the run
  // before any file is read. Its text travels in UTF-8.
  hueshift::dos::HostDrives drives;
  std::string error;
  if (!hueshift::dos::open_drives_from_environment(hueshift::dos::DriveAccess::kReadOnly, drives,
                                                   error)) {
    std::string line;
    const std::wstring wide = hueshift::dos::wide_from_utf8(error);
    if (!hueshift::dos::oem_from_wide(wide, line)) line = hueshift::dos::oem_argument(wide.c_str());
    err.print("hueview: %s\n", line.c_str());
    return hueshift::view::kViewFailed;
  }
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  const hueshift::view::ConsoleKind kind = hueshift::view::open_console(console);
  hueshift::view::ViewEnvironment environment;
  environment.drives = drives.dos.get();
  environment.host_drives = &drives;
  environment.own_drives = true;
  // The pages take the colours wherever the console has them; the text of
  // --colours only where it takes the terminal's sequences.
  const bool colour = console_colour(options.colour, kind != hueshift::view::ConsoleKind::kNone);
  environment.colour = colour && (kind != hueshift::view::ConsoleKind::kCells ||
                                  options.colour == hueshift::view::ColourWhen::kAlways);
  hueshift::view::ConsoleOutput screen(console, kind, {colour, options.bright_background},
                                       options.side_by_side, out);
  environment.screen = &screen;
  return hueshift::view::run_view(options, environment, out, err);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // A drive without a medium is reported as such, never with a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const hueshift::dos::OemArguments args(argc, argv);
  return view(args.argc(), args.argv());
}
