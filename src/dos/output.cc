/*
 * Formats text in a fixed 4096-byte buffer and passes the result to the virtual `write`.
 */
#include "dos/output.h"

#include <array>
#include <cstdarg>
#include <cstdio>

namespace hueshift::dos {

void Output::print(const char* format, ...) {
  std::array<char, 4096> text;
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  if (length <= 0) return;
  std::size_t size = static_cast<std::size_t>(length);
  // vsnprintf returns the length it wanted: 5000 becomes 4095 here, the bytes before the NUL.
  if (size >= text.size()) size = text.size() - 1;
  write(text.data(), size);
}

}  // namespace hueshift::dos
