// An in-memory MS-DOS: drives, directories and files held in memory, for
// tests. It gives exactly the results of the DOS service operations, records
// every call, and fails or shortens the n-th call of an operation on demand.
//
// Entries of a directory stand in the order in which they were added; that
// is the directory order that searches return. Sub-directories report "."
// and ".." first, with the sub-directory's date.
#pragma once

#include <cstdint>
#include <functional>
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

  enum class Op {
    kGetAttributes,
    kOpen,
    kClose,
    kRead,
    kWrite,
    kSeek,
    kCurrentDirectory,
    kFindFirst,
    kFindNext,
  };
  static constexpr int kOpCount = 9;

  struct Call {
    Op op;
    std::string path;      // open, get attributes, find first
    int32_t handle = -1;   // close, read, write, seek
    int32_t argument = 0;  // count (read, write), offset (seek), mode, mask, drive
    int32_t origin = 0;    // seek
    int32_t result = 0;
  };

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
  const std::vector<Call>& calls() const { return calls_; }
  int call_count(Op op) const;
  void clear_calls();

  // --- Faults --------------------------------------------------------------
  // The `nth` (1-based, counted from now) call of `op` fails with -1 (file
  // operations) or `error` (search operations), or, with `moved` >= 0, a read
  // or write moves only that many bytes (a write then stores only those).
  // A failing close still gives its handle up. A failing current-directory
  // call leaves the three characters "D:\" in the buffer.
  void fail_call(Op op, int nth, int32_t moved = -1, uint16_t error = kErrNoMoreFiles);
  // Runs `action` just before the `nth` call of `op` from now is carried out.
  void before_call(Op op, int nth, std::function<void()> action);

  // --- Stop requests -------------------------------------------------------
  // What stop_requested() reports from now on: a signal number, or 0. Used
  // with before_call, it delivers a "signal" just before any call.
  void set_stop_request(int signo) { stop_signal_ = signo; }
  // The same, set just before the `nth` call of `op` from now.
  void request_stop_before(Op op, int nth, int signo);

  // --- Dos -----------------------------------------------------------------
  int32_t sys_get_attributes(const char* path) override;
  int16_t sys_open(const char* path, uint16_t mode) override;
  int16_t sys_close(int16_t handle) override;
  int32_t sys_read(int16_t handle, void* buffer, uint16_t count) override;
  int32_t sys_write(int16_t handle, const void* buffer, uint16_t count) override;
  int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) override;
  uint16_t sys_current_directory(char* buffer, uint16_t drive) override;
  uint16_t sys_set_transfer_area(FindRecord* record) override;
  uint16_t sys_find_first(const char* pattern, uint16_t mask) override;
  uint16_t sys_find_next() override;
  int stop_requested() override { return stop_signal_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::vector<Call> calls_;
  int stop_signal_ = 0;
};

}  // namespace hueshift::dos
