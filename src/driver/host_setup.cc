#include "driver/host_setup.h"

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
    // A folder that is not there yet hides nothing; every copy then fails.
    setup.dos->hide_directory(backup_folder);
    if (setup.dos->root_within(backup_folder)) setup.error = inside_error('C');
  }
  return setup;
}

std::unique_ptr<dos::HostBackupStore> make_drives_backup(dos::HostDrives& drives,
                                                         const char* backup_folder,
                                                         std::string& error) {
  if (backup_folder == nullptr || backup_folder[0] == '\0') return nullptr;
  auto store = std::make_unique<dos::HostBackupStore>(backup_folder);
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (dos::HostFolder* folder = drives.folder(letter)) {
      folder->hide_directory(backup_folder);
      if (error.empty() && folder->root_within(backup_folder)) error = inside_error(letter);
    }
  }
  if (!error.empty()) return nullptr;
  return store;
}

}  // namespace hueshift::driver
