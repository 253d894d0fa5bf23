/*
 * Prepares host-backed DOS drives and their backup store, for a single root or for drives already
 * set up. Both paths check the folder, hide it from the host drives and reject a drive rooted
 * inside it. Problems come back as text in an error string.
 */
#include "driver/host_setup.h"

#include "dos/wrap/routing_dos.h"
#include "driver/backup_folder_check.h"

namespace hueshift::driver {
namespace {

// Copies made inside a drive would be selected there, and rewritten.
std::string inside_error(char letter) {
  return std::string("HUESHIFT_BACKUP: drive ") + letter + ": lies inside the backup folder";
}

}  // namespace

HostSetup make_host_setup(const std::string& root, const char* backup_folder) {
  HostSetup setup;
  setup.dos = std::make_unique<dos::HostDos>(root);
  if (backup_folder != nullptr && backup_folder[0] != '\0') {
    setup.backup = std::make_unique<dos::HostBackupStore>(backup_folder);
    setup.error = check_backup_folder(backup_folder);
    // The store is already set here, so callers must go by error, not by a non-null backup.
    if (!setup.error.empty()) return setup;
    setup.dos->hide_directory(backup_folder);
    if (setup.dos->root_within(backup_folder)) setup.error = inside_error('C');
  }
  return setup;
}

std::unique_ptr<dos::HostBackupStore> make_drives_backup(dos::HostDrives& drives,
                                                         const char* backup_folder,
                                                         std::string& error) {
  // Null with error untouched means no backup was requested; null with text means refusal.
  if (backup_folder == nullptr || backup_folder[0] == '\0') return nullptr;
  error = check_backup_folder(backup_folder);
  if (!error.empty()) return nullptr;
  auto store = std::make_unique<dos::HostBackupStore>(backup_folder);
  if (!drives.mapped) {
    if (auto* host = dynamic_cast<dos::HostDos*>(drives.dos.get())) {
      host->hide_directory(backup_folder);
      if (host->root_within(backup_folder)) error = inside_error('C');
    }
    if (!error.empty()) return nullptr;
    return store;
  }
  // The unchecked cast needs mapped to imply a RoutingDos.
  auto& router = static_cast<dos::RoutingDos&>(*drives.dos);
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (auto* host = dynamic_cast<dos::HostDos*>(router.drive(letter))) {
      host->hide_directory(backup_folder);
      // The first offender is kept: if D and F both lie inside, the message names D.
      if (error.empty() && host->root_within(backup_folder)) error = inside_error(letter);
    }
  }
  if (!error.empty()) return nullptr;
  return store;
}

}  // namespace hueshift::driver
