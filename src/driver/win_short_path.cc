/*
 * Asks Windows for a path's short form, converting from OEM to UTF-16 and back.
 */
#include <windows.h>

#include <vector>

#include "dos/win/win_names.h"
#include "driver/short_path.h"

namespace hueshift::driver {

bool host_short_path(const std::string& path, std::string& short_path) {
  const std::wstring wide = dos::wide_from_oem(path);
  std::vector<wchar_t> out(wide.size() + MAX_PATH);
  const DWORD n = GetShortPathNameW(wide.c_str(), out.data(), static_cast<DWORD>(out.size()));
  // On success n leaves out the terminator; a larger n is the size needed.
  if (n == 0 || n >= out.size()) return false;
  return dos::oem_from_wide(std::wstring_view(out.data(), n), short_path) && short_path != path;
}

}  // namespace hueshift::driver
