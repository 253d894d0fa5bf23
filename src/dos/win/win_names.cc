/*
 * Converts names between UTF-16, UTF-8 and the OEM code page, and decides which DOS name a host
 * entry goes by. utf8_from_wide() and oem_from_wide() are strict and return false for a character
 * they cannot hold, while oem_argument() puts 0x7F in its place. win_dos_name() builds on the
 * strict path; OemArguments uses the lenient one for the text and the strict one to record the
 * first argument that does not convert.
 */
#include "dos/win/win_names.h"

#include <windows.h>

#include <cwchar>

#include "dos/dos_name.h"

namespace hueshift::dos {
namespace {

// The longest name a directory entry holds, in UTF-16 units.
constexpr std::size_t kMaxHostName = 260;

// Both outputs are written only once the name has passed every check, so win_dos_name() can try a
// second name after a failure. A length equal to host.size() is refused to leave room for the
// final NUL.
bool dos_name_of(const wchar_t* name, std::array<char, 13>& dos, WinHostName& host) {
  const std::size_t length = std::wcslen(name);
  if (length == 0 || length >= host.size()) return false;
  std::string oem;
  if (!oem_from_wide(std::wstring_view(name, length), oem) || !is_dos_name(oem)) return false;
  to_dos_name(oem, dos);
  host.fill(L'\0');
  std::wmemcpy(host.data(), name, length);
  return true;
}

// True when the OEM code page is UTF-8 (the "Unicode UTF-8 for worldwide
// language support" setting). WideCharToMultiByte then refuses
// WC_NO_BEST_FIT_CHARS and a default character (ERROR_INVALID_FLAGS,
// ERROR_INVALID_PARAMETER); UTF-8 has bytes for every character and lacks
// them only for a lone surrogate, which WC_ERR_INVALID_CHARS refuses.
bool oem_is_utf8() { return GetOEMCP() == CP_UTF8; }

}  // namespace

bool utf8_from_wide(std::wstring_view wide, std::string& out) {
  out.clear();
  if (wide.empty()) return true;
  const int units = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), units, nullptr,
                                       0, nullptr, nullptr);
  if (size <= 0) return false;
  out.resize(static_cast<std::size_t>(size));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), units, out.data(), size,
                             nullptr, nullptr) == size;
}

std::wstring wide_from_utf8(std::string_view utf8) {
  std::wstring out;
  if (utf8.empty()) return out;
  const int bytes = static_cast<int>(utf8.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, nullptr, 0);
  if (size <= 0) return out;
  out.resize(static_cast<std::size_t>(size));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, out.data(), size);
  return out;
}

bool oem_from_wide(std::wstring_view wide, std::string& out) {
  out.clear();
  if (wide.empty()) return true;
  if (wide.size() > kMaxHostName * 4) return false;
  if (oem_is_utf8()) {
    if (utf8_from_wide(wide, out)) return true;
    out.clear();
    return false;
  }
  const int units = static_cast<int>(wide.size());
  BOOL used_default = FALSE;
  // Without WC_NO_BEST_FIT_CHARS a lookalike could be put in for a missing character without
  // setting used_default, and the result would name something else.
  const int size = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr,
                                       0, nullptr, &used_default);
  if (size <= 0 || used_default) return false;
  out.resize(static_cast<std::size_t>(size));
  used_default = FALSE;
  const int done = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), units,
                                       out.data(), size, nullptr, &used_default);
  return done == size && !used_default;
}

std::wstring wide_from_oem(std::string_view oem) {
  if (oem.empty()) return std::wstring();
  const int bytes = static_cast<int>(oem.size());
  const int size = MultiByteToWideChar(CP_OEMCP, 0, oem.data(), bytes, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, oem.data(), bytes, out.data(), size);
  return out;
}

std::string oem_argument(const wchar_t* argument) {
  std::string out;
  if (oem_is_utf8()) {
    // A lone surrogate has no UTF-8 bytes: it becomes 0x7F as well.
    std::wstring text(argument);
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A pair such as D83D DE00 is stepped over whole; D83D alone, or DE00 alone, is replaced.
      const bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
      const bool low_next = i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
      if (high && low_next) {
        ++i;
      } else if (text[i] >= 0xD800 && text[i] <= 0xDFFF) {
        text[i] = 0x7F;
      }
    }
    if (!utf8_from_wide(text, out)) out.clear();
    return out;
  }
  const int size = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, argument, -1, nullptr, 0,
                                       "\x7f", nullptr);
  // Length -1 counts the final NUL, so an empty argument measures 1, and "AB" measures 3 and is
  // cut back to 2.
  if (size <= 1) return out;
  out.resize(static_cast<std::size_t>(size));
  WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, argument, -1, out.data(), size, "\x7f",
                      nullptr);
  out.resize(static_cast<std::size_t>(size) - 1);  // without the NUL
  return out;
}

OemArguments::OemArguments(int argc, wchar_t** argv) {
  texts_.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    texts_.push_back(oem_argument(argv[i]));
    std::string exact;
    // Index 0, the program's name, is not checked, so lacking_ 0 can mean none. The strict
    // conversion decides, because a 0x7F in the text may have been in the argument itself.
    if (i > 0 && lacking_ == 0 && !oem_from_wide(argv[i], exact)) lacking_ = i;
  }
  pointers_.reserve(texts_.size() + 1);
  // Taken only when texts_ is complete: growing the vector could move the strings and leave
  // earlier pointers dangling. The closing nullptr matches argv's own ending.
  for (const std::string& text : texts_) pointers_.push_back(text.c_str());
  pointers_.push_back(nullptr);
}

std::string code_page_error(const std::string& argument) {
  std::string shown = argument;
  for (char& c : shown) {
    if (c == 0x7F) c = '?';
  }
  return shown + ": holds a character that the console's code page (" + std::to_string(GetOEMCP()) +
         ") lacks, which no DOS name can hold: name it by its short name (dir /x shows it)";
}

bool win_dos_name(const wchar_t* long_name, const wchar_t* short_name, std::array<char, 13>& dos,
                  WinHostName& host) {
  // The long name wins when it is a DOS name itself; otherwise the short one is tried, and host
  // receives whichever form matched, so that it belongs to dos.
  if (dos_name_of(long_name, dos, host)) return true;
  return short_name != nullptr && short_name[0] != L'\0' && dos_name_of(short_name, dos, host);
}

}  // namespace hueshift::dos
