// The hueview program on Windows: the arguments taken in UTF-16 and handed
// on in the OEM code page, as hueshift.exe takes them, the wild cards of
// its file arguments expanded (win_wild_cards.h); the drives that
// hueshift.exe sees (Windows' own, and those of HUESHIFT_DRIVES); the pages
// drawn in the console (win_console_output.h) and as PNG images
// (png_page.h), and the report of a run (report_mode.h); standard
// output and error with CR LF line ends.
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dos/drives/host_drives.h"
#include "dos/win/win_names.h"
#include "dos/win/win_output.h"
#include "view/host/win_wild_cards.h"
#include "view/page/win_console_output.h"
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

// The setting of the file modes on Windows: the drives hueshift.exe sees,
// read only (a bad mapping ends the run before any file is read; its text
// travels in UTF-8), the file arguments' wild cards expanded on them, and
// the console.
class WinViewHost final : public hueshift::view::ViewHost {
 public:
  // `files` is the options' own list, which the run then reads.
  WinViewHost(hueshift::dos::Output& out, std::vector<std::string>& files)
      : out_(out), files_(files) {}

  bool open_environment(hueshift::view::ViewMode /*mode*/,
                        const hueshift::view::ViewOptions& options,
                        hueshift::view::ViewEnvironment& environment,
                        hueshift::dos::Output& err) override {
    std::string error;
    if (!hueshift::dos::open_drives_from_environment(hueshift::dos::DriveAccess::kReadOnly, drives_,
                                                     error)) {
      std::string line;
      const std::wstring wide = hueshift::dos::wide_from_utf8(error);
      if (!hueshift::dos::oem_from_wide(wide, line)) {
        line = hueshift::dos::oem_argument(wide.c_str());
      }
      err.print("hueview: %s\n", line.c_str());
      return false;
    }
    // cmd leaves the wild cards to the program: the file arguments' are
    // expanded here, those of a colour table and of a dry run are not.
    files_ = hueshift::view::expand_wild_cards(files_, *drives_.dos, area_);
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    const hueshift::view::ConsoleKind kind = hueshift::view::open_console(console);
    environment.drives = drives_.dos.get();
    environment.host_drives = &drives_;
    environment.own_drives = true;
    // The pages take the colours wherever the console has them; the text of
    // --colours only where it takes the terminal's sequences.
    const bool colour = console_colour(options.colour, kind != hueshift::view::ConsoleKind::kNone);
    environment.colour = colour && (kind != hueshift::view::ConsoleKind::kCells ||
                                    options.colour == hueshift::view::ColourWhen::kAlways);
    screen_.emplace(console, kind, hueshift::view::TerminalStyle{colour, options.bright_background},
                    options.side_by_side, out_);
    environment.screen = &*screen_;
    return true;
  }

 private:
  hueshift::dos::Output& out_;
  std::vector<std::string>& files_;
  hueshift::dos::HostDrives drives_;
  hueshift::dos::FindRecord area_{};  // the expansion's searches
  std::optional<hueshift::view::ConsoleOutput> screen_;
};

int view(int argc, const char* const* argv) {
  hueshift::dos::WinOutput out(GetStdHandle(STD_OUTPUT_HANDLE));
  hueshift::dos::WinOutput err(GetStdHandle(STD_ERROR_HANDLE));
  hueshift::view::ViewOptions options;
  const auto parsed = hueshift::view::parse_view_options(argc, argv, options, out, err);
  if (!parsed.run) return parsed.status;
  WinViewHost host(out, options.files);
  return hueshift::view::run_hueview(options, host, out, err);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // A drive without a medium is reported as such, never with a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const hueshift::dos::OemArguments args(argc, argv);
  if (args.lacking() != 0) {
    hueshift::dos::WinOutput err(GetStdHandle(STD_ERROR_HANDLE));
    err.print("hueview: %s\n", hueshift::dos::code_page_error(args.argv()[args.lacking()]).c_str());
    return hueshift::view::kViewFailed;
  }
  return view(args.argc(), args.argv());
}
