// The directory walker: turns a parsed selection into one handler call per
// selected entry, through sub-directories with /S, in the order of the
// directory entries or files first (the default).
//
// The walk keeps no list of entries: its place in each directory is the
// resumable search state of the find record, saved per level. A sub-directory
// whose level, search string or path would not fit the walker's storage (or
// the limits it was given) is not entered: it goes to the on_refused slot,
// and the walk goes on with the next entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dos/dos.h"
#include "dos/find_record.h"
#include "select/selection_state.h"

namespace hueshift::select {

// What a handler returns for the walk to go on; any other status stops the
// walk and becomes its result.
inline constexpr uint16_t kWalkGoOn = 0;
// What walk_selection returns when no handler stopped it.
inline constexpr uint16_t kWalkDone = 1;

// A handler slot: a function of the handler's context returning a status
// (kWalkGoOn, or the status that stops the walk).
struct Handler {
  uint16_t (*call)(void* context) = nullptr;
  void* context = nullptr;
  explicit operator bool() const { return call != nullptr; }
  uint16_t operator()() const { return call(context); }
};

struct WalkHandlers {
  Handler on_dot;        // the entry "."
  Handler on_dot_dot;    // the entry ".."
  Handler on_directory;  // a sub-directory that is not entered
  Handler on_file;       // each selected file
  // A sub-directory that the walk would enter but cannot (Walker::refusal()
  // says why); the entry is in the find record, as for on_directory.
  Handler on_refused;
};

// Why a sub-directory was not entered.
enum class Refusal : uint8_t {
  kNone,
  kTooDeep,      // no level left
  kPathTooLong,  // the search string or current_path would not hold its path
};

inline constexpr int kMaxLevels = 36;
inline constexpr std::size_t kSearchPathSize = 72;    // 71 characters and the NUL
inline constexpr std::size_t kCurrentPathSize = 256;  // 255 characters and the NUL

// How far a walk may go besides the 72-byte search string: the number of
// levels (the top level included, 1 to kMaxLevels) and the size of the
// caller's `current_path` buffer, NUL included (at most kCurrentPathSize).
// Values out of range are held at the nearest bound. With the defaults the
// search string is the limit that a tree reaches first.
struct WalkLimits {
  int levels = kMaxLevels;
  std::size_t current_path_size = kCurrentPathSize;
};

struct DirLevel {
  uint8_t subdirectory_pass = 0;
  uint8_t subdirectory_seen = 0;
  uint8_t back_from_subdirectory = 0;
  uint16_t path_length = 0;
  uint16_t entries_handled = 0;
  uint16_t files_handled = 0;
  uint16_t directories_handled = 0;
  dos::FindRecord saved_find{};
};

class Walker {
 public:
  // `current_path` (256 bytes), `current_path_length` and `find_record` are
  // shared with the handlers and must outlive the walker.
  Walker(dos::Dos& dos, char* current_path, uint16_t& current_path_length,
         dos::FindRecord& find_record);
  // The same with other limits (a smaller `current_path` buffer, say).
  Walker(dos::Dos& dos, char* current_path, uint16_t& current_path_length,
         dos::FindRecord& find_record, const WalkLimits& limits);
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  // Walks `selection` (from a successful parse). Returns the first handler
  // status other than kWalkGoOn (the walk stops at that entry,
  // `current_path` as the handler left it), or kWalkDone when every entry
  // has been visited, also when
  // nothing was found or the selection's directory does not fit the buffers,
  // or as soon as dos.stop_requested() is non-zero between two entries.
  uint16_t walk_selection(const SelectionState& selection, const WalkHandlers& handlers);

  // The level of the directory being searched; valid inside a handler.
  const DirLevel& current_level() const { return level_stack_[current_level_]; }
  // Why the sub-directory at hand is not entered; valid inside on_refused.
  Refusal refusal() const { return refusal_; }

 private:
  // The walker's copy of the selection, taken at the start of each walk;
  // the two texts are read where they stand in the selection.
  struct WalkState {
    const char* full_path = nullptr;
    const char* name_pattern = nullptr;
    uint16_t search_attributes = 0;
    PackedDate from_date = 0;
    PackedDate to_date = 0xFFFF;
    uint8_t directory_order = 0;
    uint8_t include_subdirectories = 0;
    uint8_t modified_only = 0;
    bool wild_pattern = false;
    bool match_all = false;
    // Under /S with a name pattern: the files the walker keeps, for the
    // searches (Dos::sys_find_first_hinted).
    bool hinted = false;
    dos::FcbName files{};
  };

  // What the walk does after an entry.
  enum class Step { kNext, kSearch, kStop };

  // Steps of the walk; see walker.cc.
  Step handle_entry(const WalkHandlers& handlers, uint16_t& status);
  bool file_selected(const char* name) const;
  uint16_t find_first();
  Refusal subdirectory_refusal(std::size_t name_length) const;
  void enter_subdirectory();
  bool leave_subdirectory();
  void remember_subdirectory();
  void start_subdirectory_pass();

  dos::Dos& dos_;
  char* current_path_;
  uint16_t& current_path_length_;
  dos::FindRecord& find_record_;
  std::array<DirLevel, kMaxLevels> level_stack_{};
  int current_level_ = 0;
  std::array<char, kSearchPathSize> search_path_{};
  std::array<char, 16> saved_top_pattern_{};
  WalkState state_{};
  WalkLimits limits_{};
  Refusal refusal_ = Refusal::kNone;
};

}  // namespace hueshift::select
