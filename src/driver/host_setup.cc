#include "driver/host_setup.h"

namespace hueshift::driver {

HostSetup make_host_setup(const std::string& root, const char* backup_folder) {
  HostSetup setup;
  setup.dos = std::make_unique<dos::HostDos>(root);
  if (backup_folder != nullptr && backup_folder[0] != '\0') {
    setup.backup = std::make_unique<dos::HostBackupStore>(backup_folder);
    // A folder that is not there yet hides nothing; every copy then fails.
    setup.dos->hide_directory(backup_folder);
  }
  return setup;
}

}  // namespace hueshift::driver
