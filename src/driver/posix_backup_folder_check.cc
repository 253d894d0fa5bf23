/*
 * Checks on a POSIX host that the backup folder exists and can be written, and measures its free
 * space.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/backup_folder_check.h"
#include "driver/backup_value.h"

namespace hueshift::driver {

std::string check_backup_folder(const std::string& folder) {
  std::string quoted = quoted_backup_error(folder);
  if (!quoted.empty()) return quoted;
  const std::string head = "HUESHIFT_BACKUP: " + folder + ": ";
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return head + "no such folder (make it first)";
    return head + std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return head + "not a folder";
  // Creating an entry needs both write and search permission; AT_EACCESS tests the effective ids,
  // which later opens use, not the real ones.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return head + "cannot be written: " + std::strerror(errno);
  }
  return {};
}

bool backup_folder_room(const std::string& folder, BackupRoom& room) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return false;
  // Widened before multiplying: 1000 available blocks of 4096 bytes give 4096000. On failure
  // above, `room` stays untouched.
  room.free_bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  room.block_size = fs.f_frsize > 0 ? fs.f_frsize : 1;
  return true;
}

}  // namespace hueshift::driver
