// The run's work file: the one path buffer, and the one file open at a time.
//
// `current_path` holds in turn the colour table's name, each file argument
// while it is parsed, and during a walk the directory being searched (its
// first `current_path_length` characters, with the final backslash) followed
// by the name of the file at hand; every error line names its contents. The
// colour table loader and the converter open, size and close their file
// here, so that whoever ends the run can close what is still open.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dos/dos.h"
#include "work/convert_error.h"

namespace hueshift::work {

// The longest text `current_path` holds; the buffer has room for the NUL.
inline constexpr std::size_t kMaxPathText = 255;

inline constexpr int16_t kNoHandle = -1;

struct WorkFile {
  WorkFile() = default;
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  std::array<char, kMaxPathText + 1> current_path{};
  uint16_t current_path_length = 0;  // directory part of current_path in a walk
  int16_t work_handle = kNoHandle;   // kNoHandle when no file is open
  int32_t position = 0;              // offset of the next byte to read
  int32_t file_size = 0;
};

// Copies `text` into current_path, cut to kMaxPathText characters.
void set_current_path(WorkFile& work, const char* text);

// Opens the file named in work.current_path with `mode`, stores its handle
// in work.work_handle and its size in work.file_size, and leaves it at
// offset 0. Returns kOk; kCannotOpen (no file is then open);
// kCannotSeekToEof (the seek to the end failed) or kCannotSeekToBof (the
// seek back did not give 0), after which the file stays open in
// work.work_handle.
ConvertError open_work_file(dos::Dos& dos, WorkFile& work, uint16_t mode);

// Closes the work file if one is open (the close's result is not looked at)
// and marks that none is.
void close_work_file(dos::Dos& dos, WorkFile& work);

}  // namespace hueshift::work
