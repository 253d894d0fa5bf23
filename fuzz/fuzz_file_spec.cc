// Fuzz target: parse_file_spec on arbitrary specifications, over an
// in-memory drive.
//
// Input: a flags byte (bit 0: /O allowed), then the specification (cut at
// its first NUL and at 255 characters, as the driver's path buffer holds).
// Drive C has a current directory two levels down, files, directories and a
// deep directory chain for the length limits; drive A is empty; there is no
// drive Q. Every result must be one of the parser's codes, the text must
// stay as it was, a parse must not depend on what the state held before, and
// a successful parse must leave a selection that the walker can rely on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dos/find_record.h"
#include "dos/testing/memory_dos.h"
#include "fuzz_check.h"
#include "select/file_spec.h"
#include "select/selection_state.h"

namespace {

using hueshift::dos::MemoryDos;
using hueshift::select::SelectionState;

void set_up(MemoryDos& dos) {
  dos.add_directory("C:\\WORK\\MENUS");
  dos.add_file("C:\\WORK\\MENUS\\MAIN.MEN", {0x00});
  dos.add_file("C:\\WORK\\MENUS\\HELP.HLP", {0x00});
  dos.add_file("C:\\WORK\\MENUS\\NOEXT", {0x00});
  dos.add_directory("C:\\WORK\\MENUS\\OLD");
  dos.add_file("C:\\WORK\\MENUS\\OLD\\A.MEN", {0x00});
  dos.add_directory("C:\\WORK\\HELP");
  dos.add_directory("C:\\ABCDEFGH.IJK\\BCDEFGHI.JKL\\CDEFGHIJ.KLM\\DEFGHIJK.LMN\\EFGH.IJK");
  dos.add_file("C:\\ABCDEFGH.IJK\\BCDEFGHI.JKL\\CDEFGHIJ.KLM\\DEFGHIJK.LMN\\EFGH.IJK\\X.MEN",
               {0x00});
  dos.set_current_drive('C');
  dos.set_current_directory('C', "\\WORK\\MENUS");
  dos.set_volume_label('C', "DATA.DSK");
  dos.add_drive('A');
}

std::size_t bounded_length(const char* text, std::size_t size) {
  std::size_t n = 0;
  while (n < size && text[n] != '\0') ++n;
  return n;
}

bool same_selection(const SelectionState& a, const SelectionState& b) {
  return a.from_date == b.from_date && a.to_date == b.to_date &&
         a.search_attributes == b.search_attributes && a.prefix_length == b.prefix_length &&
         a.mode_flags == b.mode_flags && a.directory_order == b.directory_order &&
         a.include_subdirectories == b.include_subdirectories &&
         a.modified_only == b.modified_only &&
         std::strcmp(a.full_path.data(), b.full_path.data()) == 0 &&
         std::strcmp(a.name_pattern.data(), b.name_pattern.data()) == 0 &&
         std::strcmp(a.volume_label.data(), b.volume_label.data()) == 0;
}

void check_selection(MemoryDos& dos, const SelectionState& s, uint16_t allow_directory_order) {
  using namespace hueshift::select;
  const std::size_t path_length = bounded_length(s.full_path.data(), s.full_path.size());
  FUZZ_CHECK(path_length < s.full_path.size());
  const char* path = s.full_path.data();
  FUZZ_CHECK(path_length >= 3);
  FUZZ_CHECK(path[0] >= 'A' && path[0] <= 'Z' && path[1] == ':' && path[2] == '\\');
  for (std::size_t i = 0; i < path_length; ++i) {
    FUZZ_CHECK(!(path[i] >= 'a' && path[i] <= 'z'));
    FUZZ_CHECK(path[i] != '*' && path[i] != '/');
    if (i > 0) FUZZ_CHECK(!(path[i] == '\\' && path[i - 1] == '\\'));
  }

  FUZZ_CHECK(s.prefix_length >= 3 && s.prefix_length <= path_length);
  FUZZ_CHECK(path[s.prefix_length - 1] == '\\');
  for (std::size_t i = s.prefix_length; i < path_length; ++i) FUZZ_CHECK(path[i] != '\\');

  const std::size_t pattern_length = bounded_length(s.name_pattern.data(), s.name_pattern.size());
  FUZZ_CHECK(pattern_length <= 12);
  FUZZ_CHECK(std::strcmp(s.name_pattern.data(), path + s.prefix_length) == 0);
  FUZZ_CHECK(bounded_length(s.volume_label.data(), s.volume_label.size()) <= 11);

  FUZZ_CHECK((s.mode_flags & ~(kWildPattern | kMatchAll | kWholeDrive)) == 0);
  const bool wild = (s.mode_flags & kWildPattern) != 0;
  const bool match_all = (s.mode_flags & kMatchAll) != 0;
  const bool whole_drive = (s.mode_flags & kWholeDrive) != 0;
  FUZZ_CHECK(match_all == (wild && std::strcmp(s.name_pattern.data(), "????????.???") == 0));
  FUZZ_CHECK(whole_drive == (match_all && s.prefix_length == 3 && s.include_subdirectories != 0));

  FUZZ_CHECK(s.from_date <= s.to_date);
  FUZZ_CHECK((s.search_attributes & ~0x17u) == 0);
  FUZZ_CHECK(((s.search_attributes & 0x10u) != 0) == (s.include_subdirectories != 0));
  if (s.directory_order != 0) FUZZ_CHECK(allow_directory_order != 0);

  if (wild) {
    // An expanded pattern: at most 8 name and 3 extension characters, one
    // dot at most, no star.
    const char* dot = std::strchr(s.name_pattern.data(), '.');
    const std::size_t base =
        dot == nullptr ? pattern_length : static_cast<std::size_t>(dot - s.name_pattern.data());
    FUZZ_CHECK(base <= 8);
    if (dot != nullptr) {
      FUZZ_CHECK(std::strchr(dot + 1, '.') == nullptr);
      FUZZ_CHECK(pattern_length - base - 1 <= 3);
    }
    // Its directory exists.
    if (s.prefix_length > 3) {
      const std::string directory(path, s.prefix_length - 1);
      const int32_t attributes = dos.sys_get_attributes(directory.c_str());
      FUZZ_CHECK(attributes >= 0 && (attributes & 0x10) != 0);
    }
  } else if (s.include_subdirectories == 0) {
    // A literal name without /S names an existing file.
    const int32_t attributes = dos.sys_get_attributes(path);
    FUZZ_CHECK(attributes >= 0 && (attributes & 0x10) == 0);
  }
}

bool known_code(int16_t code) {
  return code == -1 || code == -2 || (code >= 0 && code <= 10 && code != 1 && code != 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const uint16_t allow_directory_order = (data[0] & 0x01) != 0 ? 1 : 0;
  std::size_t length = 0;
  while (1 + length < size && length < 255 && data[1 + length] != 0) ++length;
  const std::string spec(reinterpret_cast<const char*>(data + 1), length);
  std::string text = spec;  // what the parser reads; it must stay as it was

  // A fresh drive for every input keeps the runs independent of each other.
  MemoryDos drive;
  set_up(drive);
  MemoryDos* dos = &drive;
  hueshift::dos::FindRecord find_record{};

  SelectionState first{};
  const int16_t code = hueshift::select::parse_file_spec(*dos, find_record, allow_directory_order,
                                                         text.c_str(), first);
  FUZZ_CHECK(known_code(code));
  FUZZ_CHECK(text == spec);
  FUZZ_CHECK(dos->open_handles() == 0);
  if (code == 0) check_selection(*dos, first, allow_directory_order);

  // The same parse over a state full of another selection's leftovers.
  SelectionState second{};
  std::memset(&second, 0x5A, sizeof second);
  second.full_path.back() = '\0';
  second.name_pattern.back() = '\0';
  second.volume_label.back() = '\0';
  const int16_t again = hueshift::select::parse_file_spec(*dos, find_record, allow_directory_order,
                                                          text.c_str(), second);
  FUZZ_CHECK(again == code);
  if (code == 0) FUZZ_CHECK(same_selection(first, second));
  return 0;
}
