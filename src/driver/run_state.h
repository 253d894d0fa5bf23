// The run-wide state of one hueshift run, and the shared work buffer.
//
// `RunState` holds what the driver, the converter and the colour table
// loader share: the work file's handle, position and size, the counters of
// the conversion, the error that ends the run, and `current_path`, the run's
// one name and path buffer (every error line names its contents).
#pragma once

#include <array>
#include <cstdint>

#include "dos/dos.h"
#include "dos/find_record.h"

namespace hueshift::driver {

// The one work buffer: a page during conversion, the whole colour table
// text while it is parsed.
inline constexpr std::size_t kPageBufferSize = 11616;
using PageBuffer = std::array<uint8_t, kPageBufferSize>;

// The longest text `current_path` holds; the buffer has room for the NUL.
inline constexpr std::size_t kMaxPathText = 255;

struct RunState {
  RunState() = default;
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  uint16_t data_seg = 0;
  uint16_t allow_directory_order = 1;
  uint16_t current_path_length = 0;  // directory part of current_path in a walk
  uint16_t verbose = 0;
  uint16_t menu_number = 0;
  uint16_t page_number = 0;
  uint16_t color_table_length = 0;
  uint16_t color_table_position = 0;
  uint16_t error_code = 0;
  int16_t work_handle = -1;
  int32_t position = 0;
  int32_t file_size = 0;
  uint32_t files_selected = 0;
  std::array<char, kMaxPathText + 1> current_path{};
  // The transfer area of every directory search of the run.
  dos::FindRecord find_record{};
};

// Closes the work file if one is open (the close's result is not looked at)
// and marks that none is.
void close_work_file(dos::Dos& dos, RunState& run);

// Copies `text` into current_path, cut to kMaxPathText characters.
void set_current_path(RunState& run, const char* text);

}  // namespace hueshift::driver
