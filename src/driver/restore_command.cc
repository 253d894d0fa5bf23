/*
 * Turns huerestore's arguments into a request and carries it out. Parsing either fills the request
 * or ends the command with a status, having printed the reason, the usage or the version; only a
 * filled request may go on to run_restore, which lists or restores and reduces the counts to an
 * exit status.
 */
#include "driver/restore_command.h"

#include "driver/usage.h"

namespace hueshift::driver {
namespace {

void print_restore_usage(dos::Output& out) {
  out.print(
      "Usage: huerestore [--dry-run] [--force] [--moved] DIR [FILE1 [FILE2 ...]]\n"
      "       huerestore --list [--moved] DIR [FILE1 [FILE2 ...]]\n"
      "Puts back the originals that hueshift kept in the backup folder DIR\n"
      "(HUESHIFT_BACKUP=DIR), with their DOS attributes, date and time: every file\n"
      "of the job, or those the DOS file specifications FILEn choose\n"
      "([d:][path\\]filename.ext[/S]), on the drives of HUESHIFT_DRIVES, where the\n"
      "job took them.\n"
      "  --dry-run  checks every file and says what would be restored, writing nothing\n"
      "  --force    restores a file that has changed since the job converted it,\n"
      "             keeping what it holds in DIR\n"
      "  --moved    restores files no longer where the job took them (a tree moved\n"
      "             or copied on purpose), by their contents alone\n"
      "  --list     lists the files of the job: their state, place and dates\n"
      "Exit status: 0 when every chosen file was restored (or listed), 1 after\n"
      "this text, 2 otherwise.\n");
}

}  // namespace

bool parse_restore_command(const std::vector<std::string>& args, dos::Output& out,
                           RestoreRequest& request, int& status) {
  // Recognised only when alone: with "--version DIR" the loop below reports an unknown option.
  if (args.size() == 1 && args[0] == "--version") {
    print_version(out);
    status = kRestored;
    return false;
  }
  if (args.size() == 1 && args[0] == "--help") {
    print_restore_usage(out);
    status = kRestored;
    return false;
  }
  std::size_t at = 0;
  // Options end at the first argument without a leading "--". One placed after DIR is therefore
  // taken as a file specification, and "-x" in front is taken as DIR.
  for (; at < args.size() && args[at].rfind("--", 0) == 0; ++at) {
    if (args[at] == "--dry-run") {
      request.options.dry_run = true;
    } else if (args[at] == "--force") {
      request.options.force = true;
    } else if (args[at] == "--moved") {
      request.options.moved = true;
    } else if (args[at] == "--list") {
      request.list = true;
    } else if (args[at] == "--") {
      // Steps past the "--" itself, so that a folder whose name begins with "--" can be given.
      ++at;
      break;
    } else {
      out.print("huerestore: unknown option %s\n", args[at].c_str());
      print_restore_usage(out);
      status = kRestoreUsage;
      return false;
    }
  }
  // An empty DIR is refused like a missing one. --list excludes --force and --dry-run but may go
  // with --moved.
  if (at >= args.size() || args[at].empty() ||
      (request.list && (request.options.force || request.options.dry_run))) {
    print_restore_usage(out);
    status = kRestoreUsage;
    return false;
  }
  request.folder = args[at];
  request.folder_at = at;
  // For "--force DIR A B", `at` is 1 and the specifications start at index 2; with nothing after
  // DIR the list is empty.
  request.specs.assign(args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
  return true;
}

int run_restore(const RestoreRequest& request, dos::Dos& dos, dos::BackupStore& store,
                job::Journal& journal, job::JobClock& clock, dos::Output& out) {
  job::Restorer restorer(dos, store, journal, clock, out);
  const job::RestoreCount count = request.list ? restorer.list(request.specs, request.options)
                                               : restorer.restore(request.specs, request.options);
  // One refused file, or one specification that matched nothing, is enough for status 2, even if
  // other files were restored.
  return count.refused == 0 && count.unmatched_specs == 0 ? kRestored : kNotRestored;
}

}  // namespace hueshift::driver
