/*
 * Lets a read or write through to the image only when `inside` accepts its range; otherwise it
 * returns false.
 */
#include "dos/fat/image_window.h"

namespace hueshift::dos {

bool ImageWindow::read(uint64_t offset, void* buffer, std::size_t count) {
  return inside(offset, count) && image_.read(offset, buffer, count);
}

bool ImageWindow::write(uint64_t offset, const void* buffer, std::size_t count) {
  return inside(offset, count) && image_.write(offset, buffer, count);
}

}  // namespace hueshift::dos
