// The POSIX host's DriveHost with its containers served by `engine`
// (tests point it at a stand-in); make_drive_host() uses the installed one.
#pragma once

#include <memory>

#include "dos/drives/drive_host.h"
#include "dos/posix/nbd_image.h"

namespace hueshift::dos {

std::unique_ptr<DriveHost> make_posix_drive_host(const NbdEngine& engine);

}  // namespace hueshift::dos
