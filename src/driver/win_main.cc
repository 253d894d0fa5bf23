// The hueshift program on Windows: the host's drives and files, or with
// HUESHIFT_DRIVES the drives it maps beside them, the backup folder of
// HUESHIFT_BACKUP with its job journal, and standard output. The arguments are taken in UTF-16 and
// handed on in the OEM code page, the code page of the console and of the names that the backend
// reports, so that names typed, found and printed agree.
#include <windows.h>

#include "dos/win/win_console.h"
#include "dos/win/win_names.h"
#include "dos/win/win_output.h"
#include "driver/run.h"
#include "driver/run_setup.h"
#include "driver/usage.h"

int wmain(int argc, wchar_t** argv) {
  // A drive without a medium is reported as such to the program, never
  // with a dialog box that waits for somebody to click it away.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // Ctrl-C, Ctrl-Break and a closing console only ask the run to stop; the
  // converter honours the request between pages.
  hueshift::dos::install_console_stop();

  const hueshift::dos::OemArguments args(argc, argv);

  int status = 0;
  {
    hueshift::dos::WinOutput out(GetStdHandle(STD_OUTPUT_HANDLE));
    // A name the console's code page cannot write names no file (the DOS
    // tool never met one): refused before anything, saying so.
    if (args.lacking() != 0) {
      hueshift::driver::print_banner(out);
      out.print("\n%s\n", hueshift::dos::code_page_error(args.argv()[args.lacking()]).c_str());
      out.flush();
      return hueshift::driver::kStatusError;
    }
    status = hueshift::driver::run_on_host(args.argc(), args.argv(), out);
  }
  if (hueshift::dos::pending_console_stop() != 0) {
    hueshift::dos::console_stop_done();
    ExitProcess(hueshift::dos::kStatusControlCExit);
  }
  return status;
}
