// An in-memory MS-DOS: drives, directories and files held in memory, for
// tests. It gives exactly the results of the DOS service operations; call
// logs, faults and stop requests come from a `FaultDos` wrapped around it.
//
// Entries of a directory stand in the order in which they were added; that
// is the directory order that searches return. Sub-directories report "."
// and ".." first, with the sub-directory's date.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace hueshift::dos {

class MemoryDos final : public Dos {
 public:
  // The date given to entries whose test sets none: 1-1-1990, 12:00:00.
  static constexpr uint16_t kDefaultDate = (10 << 9) | (1 << 5) | 1;
  static constexpr uint16_t kDefaultTime = 12 << 11;

  // A drive C: whose root is empty, current, and with no volume label.
  MemoryDos();
  ~MemoryDos() override;

  // --- Set-up --------------------------------------------------------------
  // Paths are absolute with a drive letter ("C:\WORK\MENUS\MAIN.MEN") and use
  // the names exactly as given (upper case, as a DOS directory holds them;
  // a-z are upper-cased all the same). A drive that a set-up call names is
  // added when missing. Each returns false, changing nothing, when its
  // arguments cannot name what it sets up (no 8.3 name, a wild card, a file
  // where a directory is needed, a current directory of over 63 characters).
  bool add_drive(char letter);  // an empty drive
  bool set_current_drive(char letter);
  // Missing directories of `path` are added.
  bool set_current_directory(char letter, const char* path);  // "\WORK\MENUS"
  // As DOS reports it: "DATA.DSK"; nullptr or "" removes the label.
  bool set_volume_label(char letter, const char* label);
  // Adds a directory (and any missing parents, with default attributes); an
  // existing directory takes the new attributes, date and time in its place.
  bool add_directory(const char* path, uint8_t attributes = kAttrDirectory,
                     uint16_t date = kDefaultDate, uint16_t time = kDefaultTime);
  // Adds a file at the end of its directory (missing parents are added); an
  // existing file takes the new contents, attributes and dates in its place.
  bool add_file(const char* path, std::vector<uint8_t> contents, uint8_t attributes = kAttrArchive,
                uint16_t date = kDefaultDate, uint16_t time = kDefaultTime);

  // --- Inspection ----------------------------------------------------------
  // Contents of a file, or nullptr when there is none at `path` (resolved
  // as the DOS operations resolve it).
  const std::vector<uint8_t>* file(const char* path) const;
  // Replaces the contents of an existing file (open handles keep their
  // position), e.g. to make it grow or shrink between two calls. Returns
  // false when there is no such file.
  bool set_file(const char* path, std::vector<uint8_t> contents);
  int open_handles() const;

  // --- Dos -----------------------------------------------------------------
  int32_t sys_get_attributes(const char* path) override;
  int16_t sys_open(const char* path, uint16_t mode) override;
  int16_t sys_close(int16_t handle) override;
  int32_t sys_read(int16_t handle, void* buffer, uint32_t count) override;
  int32_t sys_write(int16_t handle, const void* buffer, uint32_t count) override;
  int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) override;
  int16_t sys_set_attributes(const char* path, uint16_t attributes) override;
  int16_t sys_get_date_time(int16_t handle, uint16_t& date, uint16_t& time) override;
  int16_t sys_set_date_time(int16_t handle, uint16_t date, uint16_t time) override;
  // The file's attributes now.
  int32_t file_attributes(int16_t handle) override;
  uint16_t sys_current_directory(char* buffer, uint16_t drive) override;
  uint16_t sys_set_transfer_area(FindRecord* record) override;
  uint16_t sys_find_first(const char* pattern, uint16_t mask) override;
  uint16_t sys_find_next() override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hueshift::dos
