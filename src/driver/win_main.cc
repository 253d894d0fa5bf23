// The hueshift program on Windows: the host's drives and files, or with
// HUESHIFT_DRIVES the drives it maps beside them, the backup folder of
// HUESHIFT_BACKUP with its job journal, and standard output. The arguments are taken in UTF-16 and
// handed on in the OEM code page, the code page of the console and of the names that the backend
// reports, so that names typed, found and printed agree.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dos/drives/host_drives.h"
#include "dos/win/win_console.h"
#include "dos/win/win_names.h"
#include "dos/win/win_output.h"
#include "driver/run.h"
#include "driver/usage.h"
#include "driver/win_setup.h"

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
    // A mapping that cannot be opened whole ends the run before any file
    // is touched. Its text travels in UTF-8; the console shows OEM bytes.
    hueshift::dos::HostDrives drives;
    std::string error;
    if (!hueshift::dos::open_drives_from_environment(hueshift::dos::DriveAccess::kReadWrite, drives,
                                                     error)) {
      std::string line;
      if (!hueshift::dos::oem_from_wide(hueshift::dos::wide_from_utf8(error), line)) {
        line = hueshift::dos::oem_argument(hueshift::dos::wide_from_utf8(error).c_str());
      }
      hueshift::driver::print_banner(out);
      out.print("\n%s\n", line.c_str());
      out.flush();
      return hueshift::driver::kStatusError;
    }
    // Copies of the files of every drive go to the backup folder, under
    // their drive letters; no drive shows it. Its journal makes every file
    // converted once per job, however many runs it takes.
    const wchar_t* backup_folder = _wgetenv(L"HUESHIFT_BACKUP");
    const std::unique_ptr<hueshift::dos::WinBackupStore> backup =
        hueshift::driver::make_win_backup(drives, backup_folder, error);
    hueshift::driver::WinJob job;
    if (error.empty() && backup != nullptr) {
      hueshift::driver::open_win_job(backup->folder(), hueshift::dos::oem_argument(backup_folder),
                                     hueshift::driver::JobAccess::kWrite, job, error);
    }
    if (!error.empty()) {
      hueshift::driver::print_banner(out);
      out.print("\n%s\n", error.c_str());
      out.flush();
      return hueshift::driver::kStatusError;
    }
    status = hueshift::driver::run(
        args.argc(), args.argv(), *drives.dos, out,
        {.backup = backup.get(), .journal = job.journal.get(), .clock = &job.clock});
    out.flush();
  }
  if (hueshift::dos::pending_console_stop() != 0) {
    hueshift::dos::console_stop_done();
    ExitProcess(hueshift::dos::kStatusControlCExit);
  }
  return status;
}
