// The huerestore program on Windows: puts the originals of a conversion
// job back from its backup folder, on Windows' own drives and those that
// HUESHIFT_DRIVES maps, as the job's journal describes them. The arguments
// are taken in UTF-16: the folder is opened by its UTF-16 name, the file
// specifications are handed on in the OEM code page, as hueshift.exe
// takes them, a relative one from the current directory of its drive.
#include <windows.h>

#include <string>
#include <vector>

#include "dos/drives/host_drives.h"
#include "dos/win/win_names.h"
#include "dos/win/win_output.h"
#include "driver/restore_command.h"
#include "driver/win_setup.h"

namespace {

// `spec` with its drive and the current directory in front where it has
// none: as hueshift.exe, a relative name starts at the drive's current
// directory (the journal knows every file by its full DOS path).
std::string qualified(hueshift::dos::Dos& dos, const std::string& spec) {
  const bool has_drive = spec.size() >= 2 && spec[1] == ':';
  const std::string rest = spec.substr(has_drive ? 2 : 0);
  if (has_drive && !rest.empty() && rest[0] == '\\') return spec;
  uint16_t drive = 0;
  if (has_drive) {
    const char letter = static_cast<char>(spec[0] & ~0x20);
    if (letter < 'A' || letter > 'Z') return spec;
    drive = static_cast<uint16_t>(letter - 'A' + 1);
  }
  char current[80] = {};
  if (dos.sys_current_directory(current, drive) != 0) return spec;
  if (!rest.empty() && rest[0] == '\\') return std::string(current, 2) + rest;
  std::string full = current;
  if (full.back() != '\\') full += '\\';
  return full + rest;
}

}  // namespace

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
  // The folder by its own UTF-16 name; the journal first: a run that holds
  // it is at work on these files.
  std::string error;
  hueshift::driver::RunSetup setup;
  if (!hueshift::driver::open_restore_setup(argv[1 + request.folder_at], request.folder,
                                            request.options.dry_run
                                                ? hueshift::driver::JobAccess::kProbe
                                                : hueshift::driver::JobAccess::kWrite,
                                            setup, error)) {
    return fail(error);
  }
  for (std::string& spec : request.specs) spec = qualified(setup.dos(), spec);
  status = hueshift::driver::run_restore(request, setup.dos(), *setup.backup, *setup.journal,
                                         *setup.clock, out);
  out.flush();
  return status;
}
