// What the host files hueview writes have alike on both hosts.
#include "view/host/image_file.h"

#include <system_error>

namespace hueshift::view {

bool make_directory(const std::string& path, dos::Output& err) {
  const HostEntry entry = host_entry(path);
  if (entry == HostEntry::kDirectory) return true;
  if (entry == HostEntry::kOther) {
    err.print("hueview: %s: not a directory\n", path.c_str());
    return false;
  }
  std::error_code error;
  std::filesystem::create_directories(filesystem_path(path), error);
  if (error) {
    err.print("hueview: %s: %s\n", path.c_str(), error.message().c_str());
    return false;
  }
  return true;
}

}  // namespace hueshift::view
