// Windows file names as MS-DOS names: UTF-16 host names turned into the
// bytes of the OEM code page (the code page of the console and of the
// short names that FAT volumes keep), and the rule that gives each
// directory entry its one DOS name.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hueshift::dos {

// The host name by which an entry is reached: its long name where that is
// an 8.3 name, else its short name. At most 12 UTF-16 units and the NUL.
using WinHostName = std::array<wchar_t, 14>;

// Converts `wide` into OEM code page bytes. Returns false when a character
// has no byte of its own in that code page (no best-fit substitutes).
bool oem_from_wide(std::wstring_view wide, std::string& out);

// Converts OEM code page bytes into UTF-16.
std::wstring wide_from_oem(std::string_view oem);

// Converts between UTF-16 and UTF-8, the form in which host paths of the
// environment (HUESHIFT_DRIVES) travel. utf8_from_wide is false for a lone
// surrogate; wide_from_utf8 makes a bad byte U+FFFD.
bool utf8_from_wide(std::wstring_view wide, std::string& out);
std::wstring wide_from_utf8(std::string_view utf8);

// Converts a command-line argument into OEM code page bytes; a character
// that the code page lacks becomes 0x7F, which no DOS name holds, so that
// it can never match another file's name.
std::string oem_argument(const wchar_t* argument);

// A program's UTF-16 arguments as OEM bytes (oem_argument), in the form of
// main's argv: `argv()[argc()]` is null.
class OemArguments {
 public:
  OemArguments(int argc, wchar_t** argv);
  OemArguments(const OemArguments&) = delete;
  OemArguments& operator=(const OemArguments&) = delete;

  int argc() const { return static_cast<int>(texts_.size()); }
  const char* const* argv() const { return pointers_.data(); }
  // The first argument after the program's name with a character that the
  // code page lacks (0x7F in its place), or 0 when there is none.
  int lacking() const { return lacking_; }

 private:
  std::vector<std::string> texts_;
  std::vector<const char*> pointers_;
  int lacking_ = 0;
};

// The line that refuses `argument` (as oem_argument made it) because a
// character of it is not in the console's code page: no DOS name holds
// it, so it can name no file.
std::string code_page_error(const std::string& argument);

// The DOS name of an entry found with the long name `long_name` and the
// short name `short_name` (empty where the file system keeps none): the long
// name where it is an 8.3 name in the OEM code page, else the short name
// where that is one; a-z upper-cased. Returns false when neither is (the
// entry is then invisible). `host` gets the name it was taken from.
bool win_dos_name(const wchar_t* long_name, const wchar_t* short_name, std::array<char, 13>& dos,
                  WinHostName& host);

}  // namespace hueshift::dos
