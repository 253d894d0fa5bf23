// The hueshift program on Windows: the host's drives and files, and
// standard output. The arguments are taken in UTF-16 and handed on in the
// OEM code page, the code page of the console and of the names that the
// backend reports, so that names typed, found and printed agree.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dos/win/win_console.h"
#include "dos/win/win_dos.h"
#include "dos/win/win_names.h"
#include "dos/win/win_output.h"
#include "driver/run.h"
#include "driver/usage.h"

int wmain(int argc, wchar_t** argv) {
  // A drive without a medium is reported as such to the program, never
  // with a dialog box that waits for somebody to click it away.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // Ctrl-C, Ctrl-Break and a closing console only ask the run to stop; the
  // converter honours the request between pages.
  hueshift::dos::install_console_stop();

  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) texts.push_back(hueshift::dos::oem_argument(argv[i]));
  std::vector<const char*> args;
  args.reserve(texts.size() + 1);
  for (const std::string& text : texts) args.push_back(text.c_str());
  args.push_back(nullptr);

  int status = 0;
  {
    hueshift::dos::WinDos dos;
    hueshift::dos::WinOutput out(GetStdHandle(STD_OUTPUT_HANDLE));
    // This build keeps no backup folder: a run that was asked for one
    // converts nothing rather than rewrite files without their copies.
    const wchar_t* backup = _wgetenv(L"HUESHIFT_BACKUP");
    if (backup != nullptr && backup[0] != L'\0') {
      hueshift::driver::print_banner(out);
      out.print("\nHUESHIFT_BACKUP: not supported by this build\n");
      out.flush();
      return hueshift::driver::kStatusError;
    }
    status = hueshift::driver::run(argc, args.data(), dos, out);
    out.flush();
  }
  if (hueshift::dos::pending_console_stop() != 0) {
    hueshift::dos::console_stop_done();
    ExitProcess(hueshift::dos::kStatusControlCExit);
  }
  return status;
}
