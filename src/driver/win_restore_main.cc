// The huerestore program on Windows: puts the originals of a conversion
// job back from its backup folder, on Windows' own drives and those that
// HUESHIFT_DRIVES maps, as the job's journal describes them. The arguments
// are taken in UTF-16: the folder is opened by its UTF-16 name, the file
// specifications are handed on in the OEM code page, as hueshift.exe
// takes them.
#include <windows.h>

#include <string>
#include <vector>

#include "dos/drives/host_drives.h"
#include "dos/win/win_backup_store.h"
#include "dos/win/win_names.h"
#include "dos/win/win_output.h"
#include "driver/restore_command.h"
#include "driver/win_setup.h"

int wmain(int argc, wchar_t** argv) {
  using hueshift::driver::kNotRestored;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  hueshift::dos::WinOutput out(GetStdHandle(STD_OUTPUT_HANDLE));
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(hueshift::dos::oem_argument(argv[i]));
  hueshift::driver::RestoreRequest request;
  int status = 0;
  if (!hueshift::driver::parse_restore_command(args, out, request, status)) {
    out.flush();
    return status;
  }
  auto fail = [&](const std::string& error) {
    out.print("huerestore: %s\n", error.c_str());
    out.flush();
    return kNotRestored;
  };
  // The folder by its own UTF-16 name.
  const wchar_t* folder = argv[1 + request.folder_at];
  std::wstring full;
  if (!hueshift::driver::win_backup_path(folder, full)) {
    return fail("HUESHIFT_BACKUP: not a folder name");
  }

  // The journal first: a run that holds it is at work on these files.
  std::string error;
  hueshift::driver::WinJob job;
  if (!hueshift::driver::open_win_job(full, request.folder,
                                      request.options.dry_run ? hueshift::driver::JobAccess::kProbe
                                                              : hueshift::driver::JobAccess::kWrite,
                                      job, error)) {
    return fail(error);
  }
  hueshift::dos::HostDrives drives;
  if (!hueshift::dos::open_drives_from_environment(hueshift::dos::DriveAccess::kReadWrite, drives,
                                                   error)) {
    std::string line;
    if (!hueshift::dos::oem_from_wide(hueshift::dos::wide_from_utf8(error), line)) {
      line = hueshift::dos::oem_argument(hueshift::dos::wide_from_utf8(error).c_str());
    }
    return fail(line);
  }
  hueshift::dos::WinBackupStore store(full);
  status = hueshift::driver::run_restore(request, *drives.dos, store, *job.journal, job.clock, out);
  out.flush();
  return status;
}
