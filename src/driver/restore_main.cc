// The huerestore program: puts the originals of a conversion job back from
// its backup folder, on the drives that HUESHIFT_DRIVES maps (or the
// starting directory as C:), as the job's journal describes them.
#include <unistd.h>

#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "dos/drives/host_drives.h"
#include "dos/posix/host_backup_store.h"
#include "dos/posix/host_output.h"
#include "driver/host_setup.h"
#include "driver/usage.h"
#include "job/restore.h"

namespace {

constexpr int kRestored = 0;
constexpr int kUsage = 1;
constexpr int kNotRestored = 2;

void print_restore_usage(hueshift::dos::Output& out) {
  out.print(
      "Usage: huerestore [--dry-run] [--force] DIR [FILE1 [FILE2 ...]]\n"
      "Puts back the originals that hueshift kept in the backup folder DIR\n"
      "(HUESHIFT_BACKUP=DIR), with their DOS attributes, date and time: every file\n"
      "of the job, or those the DOS file specifications FILEn choose\n"
      "([d:][path\\]filename.ext[/S]), on the drives of HUESHIFT_DRIVES.\n"
      "  --dry-run  checks every file and says what would be restored, writing nothing\n"
      "  --force    restores a file that has changed since the job converted it\n"
      "Exit status: 0 when every chosen file was restored, 1 after this text,\n"
      "2 otherwise.\n");
}

}  // namespace

int main(int argc, char** argv) {
  hueshift::dos::FdOutput out(STDOUT_FILENO);
  hueshift::job::RestoreOptions options;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    hueshift::driver::print_version(out);
    out.flush();
    return kRestored;
  }
  if (args.size() == 1 && args[0] == "--help") {
    print_restore_usage(out);
    out.flush();
    return kRestored;
  }
  std::size_t at = 0;
  for (; at < args.size() && args[at].rfind("--", 0) == 0; ++at) {
    if (args[at] == "--dry-run") {
      options.dry_run = true;
    } else if (args[at] == "--force") {
      options.force = true;
    } else if (args[at] == "--") {
      ++at;
      break;
    } else {
      out.print("huerestore: unknown option %s\n", args[at].c_str());
      print_restore_usage(out);
      out.flush();
      return kUsage;
    }
  }
  if (at >= args.size() || args[at].empty()) {
    print_restore_usage(out);
    out.flush();
    return kUsage;
  }
  const std::string folder = args[at];
  const std::vector<std::string> specs(args.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                       args.end());

  // The journal first: a run that holds it is at work on these files.
  std::string error;
  hueshift::driver::HostJob job;
  if (!hueshift::driver::open_host_job(folder.c_str(),
                                       options.dry_run ? hueshift::driver::JobAccess::kProbe
                                                       : hueshift::driver::JobAccess::kWrite,
                                       job, error)) {
    out.print("huerestore: %s\n", error.c_str());
    out.flush();
    return kNotRestored;
  }
  hueshift::dos::HostDrives drives;
  if (!hueshift::dos::open_drives_from_environment(hueshift::dos::DriveAccess::kReadWrite, drives,
                                                   error)) {
    out.print("huerestore: %s\n", error.c_str());
    out.flush();
    return kNotRestored;
  }
  hueshift::dos::HostBackupStore store(folder);
  hueshift::job::Restorer restorer(*drives.dos, store, *job.journal, job.clock, out);
  const hueshift::job::RestoreCount count = restorer.restore(specs, options);
  // What was put back into a container is in it only once its server has
  // flushed it.
  if (!hueshift::dos::finish_host_drives(drives, error)) {
    out.print("huerestore: %s\n", error.c_str());
    out.flush();
    return kNotRestored;
  }
  out.flush();
  return count.refused == 0 && count.unmatched_specs == 0 ? kRestored : kNotRestored;
}
