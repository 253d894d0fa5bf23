#include "driver/short_path.h"

namespace hueshift::driver {

bool host_short_path(const std::string& /*path*/, std::string& /*short_path*/) { return false; }

}  // namespace hueshift::driver
