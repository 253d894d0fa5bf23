// The file-selection module's one parsed selection, and its result codes.
//
// `parse_file_spec` fills a SelectionState from a file specification such
// as "menus\*.men/s/d:1-1-90"; `Walker::walk_selection` enumerates it.
#pragma once

#include <array>
#include <cstdint>

namespace hueshift::select {

// PackedDate: (year - 1980) * 512 + month * 32 + day; ordered as unsigned.
using PackedDate = uint16_t;

// Bits of SelectionState::mode_flags.
inline constexpr uint8_t kWildPattern = 0x08;
inline constexpr uint8_t kMatchAll = 0x04;
inline constexpr uint8_t kWholeDrive = 0x01;

// Result codes of parse_file_spec and parse_date_option (SpecError).
enum SpecError : int16_t {
  kSpecOk = 0,
  kSpecEmpty = -1,
  kSpecSyntax = -2,
  kSpecInvalidDrive = 3,
  kSpecNameTooLong = 4,
  kSpecDateOrder = 5,
  kSpecYearRange = 6,
  kSpecMonthRange = 7,
  kSpecDayRange = 8,
  kSpecInvalidName = 9,
  kSpecFileNotFound = 10,
};

inline constexpr std::size_t kFullPathSize = 70;  // 69 characters and the NUL

struct SelectionState {
  PackedDate from_date = 0;
  PackedDate to_date = 0xFFFF;
  uint16_t search_attributes = 0;
  uint16_t prefix_length = 0;
  uint8_t mode_flags = 0;
  uint8_t directory_order = 0;
  uint8_t include_subdirectories = 0;
  uint8_t modified_only = 0;
  std::array<char, kFullPathSize> full_path{};
  std::array<char, 14> name_pattern{};
  std::array<char, 14> volume_label{};
};

}  // namespace hueshift::select
