/*
 * Turns an absolute DOS path into upper-case parts and joins them with '/', so spellings that
 * differ only in ASCII case or slash direction give one copy name.
 */
#include "dos/backup_store.h"

namespace hueshift::dos {

bool split_copy_path(const char* dos_path, std::vector<std::string>& parts) {
  parts.clear();
  // Each test stops the chain when it fails, so a short string is not read past its NUL.
  if (dos_path == nullptr || dos_path[0] == '\0' || dos_path[1] != ':' ||
      (dos_path[2] != '\\' && dos_path[2] != '/')) {
    return false;
  }
  char drive = dos_path[0];
  if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
  if (drive < 'A' || drive > 'Z') return false;
  parts.emplace_back(1, drive);
  std::string part;
  // The NUL ends a part as a separator does, so "C:\A\" fails on its empty last part.
  for (const char* p = dos_path + 3;; ++p) {
    if (*p == '\\' || *p == '/' || *p == '\0') {
      if (part.empty() || part == "." || part == "..") return false;
      parts.push_back(part);
      part.clear();
      if (*p == '\0') break;
    } else {
      part += (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
    }
  }
  return parts.size() >= 2;
}

std::string copy_path_name(const char* dos_path) {
  std::vector<std::string> parts;
  if (!split_copy_path(dos_path, parts)) return "";
  std::string name;
  for (const std::string& part : parts) {
    if (!name.empty()) name += '/';
    name += part;
  }
  return name;
}

}  // namespace hueshift::dos
