// The 43-byte MS-DOS find record: the transfer area that every directory
// search fills, and the whole state of the search in progress.
//
// Multi-byte fields are little-endian byte arrays, so the layout is exact on
// any host; accessors read and write them. A copy of the record written back
// into the transfer area later resumes the search after the entry it holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hueshift::dos {

struct FindRecord {
  std::array<uint8_t, 21> reserved{};  // the backend's search state
  uint8_t attributes = 0;              // attribute byte of the entry found
  std::array<uint8_t, 2> time{};       // packed time of the last change
  std::array<uint8_t, 2> date{};       // PackedDate of the last change
  std::array<uint8_t, 4> size{};       // file size in bytes
  std::array<char, 13> name{};         // NUL-terminated upper-case 8.3 name

  uint16_t packed_time() const { return static_cast<uint16_t>(time[0] | (time[1] << 8)); }
  uint16_t packed_date() const { return static_cast<uint16_t>(date[0] | (date[1] << 8)); }
  uint32_t file_size() const {
    return static_cast<uint32_t>(size[0]) | (static_cast<uint32_t>(size[1]) << 8) |
           (static_cast<uint32_t>(size[2]) << 16) | (static_cast<uint32_t>(size[3]) << 24);
  }
  void set_packed_time(uint16_t v) {
    time[0] = static_cast<uint8_t>(v);
    time[1] = static_cast<uint8_t>(v >> 8);
  }
  void set_packed_date(uint16_t v) {
    date[0] = static_cast<uint8_t>(v);
    date[1] = static_cast<uint8_t>(v >> 8);
  }
  void set_file_size(uint32_t v) {
    for (int i = 0; i < 4; ++i) size[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // The entry a search found: its attribute byte, packed time and date,
  // size, and name (up to 12 bytes of it; the rest of the field NUL).
  void set_entry(uint8_t entry_attributes, uint16_t packed_time, uint16_t packed_date,
                 uint32_t file_size, std::string_view entry_name) {
    attributes = entry_attributes;
    set_packed_time(packed_time);
    set_packed_date(packed_date);
    set_file_size(file_size);
    name.fill('\0');
    for (std::size_t i = 0; i + 1 < name.size() && i < entry_name.size(); ++i) {
      name[i] = entry_name[i];
    }
  }
};

static_assert(sizeof(FindRecord) == 43);
static_assert(offsetof(FindRecord, reserved) == 0);
static_assert(offsetof(FindRecord, attributes) == 21);
static_assert(offsetof(FindRecord, time) == 22);
static_assert(offsetof(FindRecord, date) == 24);
static_assert(offsetof(FindRecord, size) == 26);
static_assert(offsetof(FindRecord, name) == 30);

}  // namespace hueshift::dos
