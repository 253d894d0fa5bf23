// The room a backup folder has on Windows, for the dry run: the bytes free
// to this user on the folder's volume, and its cluster size, to which every
// file's size is rounded up.
#include <windows.h>

#include <array>
#include <string>

#include "dos/win/win_names.h"
#include "driver/backup_folder_check.h"

namespace hueshift::driver {

bool backup_folder_room(const std::string& folder, BackupRoom& room) {
  const std::wstring wide = dos::wide_from_utf8(folder);
  ULARGE_INTEGER available{};
  if (GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr) == 0) return false;
  uint64_t block = 1;
  std::array<wchar_t, MAX_PATH + 1> volume{};
  DWORD sectors_per_cluster = 0;
  DWORD bytes_per_sector = 0;
  DWORD free_clusters = 0;
  DWORD clusters = 0;
  if (GetVolumePathNameW(wide.c_str(), volume.data(), static_cast<DWORD>(volume.size())) != 0 &&
      GetDiskFreeSpaceW(volume.data(), &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                        &clusters) != 0 &&
      sectors_per_cluster > 0 && bytes_per_sector > 0) {
    block = static_cast<uint64_t>(sectors_per_cluster) * bytes_per_sector;
  }
  room.free_bytes = available.QuadPart;
  room.block_size = block;
  return true;
}

}  // namespace hueshift::driver
