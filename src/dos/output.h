// Standard output, as the program's printing sees it.
//
// All of hueshift's text goes through an `Output`: formatted printing with
// the standard conversions. `StringOutput` keeps the text for tests;
// `FdOutput` (posix/posix_output.h) buffers it for a file descriptor, and
// `WinOutput` (win/win_output.h) for a Windows handle.
#pragma once

#include <string>

namespace hueshift::dos {

class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  virtual ~Output() = default;

  // Formats as printf does and writes the result. A single formatted text
  // longer than 4095 bytes is cut there (no line of the program comes near).
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Writes `size` bytes as they are.
  virtual void write(const char* data, std::size_t size) = 0;

  // Hands everything written so far on; no effect where nothing is held.
  virtual void flush() {}
};

// Collects everything written, for tests.
class StringOutput final : public Output {
 public:
  void write(const char* data, std::size_t size) override { text_.append(data, size); }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

}  // namespace hueshift::dos
