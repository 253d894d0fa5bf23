#include "select/walker.h"

#include <algorithm>
#include <cstring>

#include "dos/far_memory.h"
#include "select/match_name.h"

namespace hueshift::select {
namespace {

// The search string of every level below the top, and of the top under /S.
constexpr char kAllNames[] = "*.*";
constexpr std::size_t kAllNamesLength = sizeof(kAllNames) - 1;

constexpr uint16_t kFindRecordSize = static_cast<uint16_t>(sizeof(dos::FindRecord));

// An entry's name, NUL-terminated, as the find record holds it.
using EntryName = std::array<char, 14>;

// Copies the NUL-terminated `text` into `buffer` (`size` bytes) from `at` on,
// its NUL included, cut short where the buffer ends. Nothing when `at` is
// outside the buffer.
void put_text(char* buffer, std::size_t size, std::size_t at, const char* text) {
  if (at >= size) return;
  const std::size_t length = std::min(std::strlen(text), size - at - 1);
  std::memcpy(buffer + at, text, length);
  buffer[at + length] = '\0';
}

// The name field of `record` up to its NUL, or the whole field without one.
EntryName entry_name(const dos::FindRecord& record) {
  EntryName name{};
  const auto end = std::find(record.name.begin(), record.name.end(), '\0');
  std::copy(record.name.begin(), end, name.begin());
  return name;
}

}  // namespace

Walker::Walker(dos::Dos& dos, char* current_path, uint16_t& current_path_length,
               dos::FindRecord& find_record)
    : Walker(dos, current_path, current_path_length, find_record, WalkLimits{}) {}

Walker::Walker(dos::Dos& dos, char* current_path, uint16_t& current_path_length,
               dos::FindRecord& find_record, const WalkLimits& limits)
    : dos_(dos),
      current_path_(current_path),
      current_path_length_(current_path_length),
      find_record_(find_record) {
  limits_.levels = std::clamp(limits.levels, 1, kMaxLevels);
  limits_.current_path_size =
      std::clamp(limits.current_path_size, std::size_t{1}, kCurrentPathSize);
}

uint16_t Walker::walk_selection(const SelectionState& selection, const WalkHandlers& handlers) {
  state_ = WalkState{
      .full_path = selection.full_path.data(),
      .name_pattern = selection.name_pattern.data(),
      .search_attributes = selection.search_attributes,
      .from_date = selection.from_date,
      .to_date = selection.to_date,
      .directory_order = selection.directory_order,
      .include_subdirectories = selection.include_subdirectories,
      .modified_only = selection.modified_only,
      .wild_pattern = (selection.mode_flags & kWildPattern) != 0,
      .match_all = (selection.mode_flags & kMatchAll) != 0,
  };
  current_path_length_ = selection.prefix_length;

  // A directory part that leaves no room for its NUL (or, under /S, for the
  // search string after it) cannot be searched: nothing is visited.
  const std::size_t search_length =
      current_path_length_ + (state_.include_subdirectories ? kAllNamesLength : 0);
  if (current_path_length_ >= limits_.current_path_size || search_length >= kSearchPathSize) {
    return kWalkDone;
  }

  current_level_ = 0;
  DirLevel& top = level_stack_[0];
  top.subdirectory_pass = 0;
  top.subdirectory_seen = 0;
  top.back_from_subdirectory = 0;  // a fresh walk has come back from nowhere
  top.entries_handled = 0;
  top.files_handled = 0;
  top.directories_handled = 0;
  top.path_length = current_path_length_;

  put_text(current_path_, limits_.current_path_size, 0, state_.full_path);
  current_path_[current_path_length_] = '\0';

  put_text(search_path_.data(), search_path_.size(), 0, state_.full_path);
  if (state_.include_subdirectories) {
    // Under /S every search returns every name; the walker tests them itself.
    put_text(search_path_.data(), search_path_.size(), current_path_length_, kAllNames);
  }

  // Under /S the walker tests the names itself; the searches are told which
  // files it will keep, so that they need not look up the others. The
  // names it tests are 8.3 names, which fail the pattern's 11-byte form
  // whenever they fail match_name (and it whenever they differ from an
  // exact name).
  state_.hinted = state_.include_subdirectories != 0 && !state_.match_all &&
                  state_.name_pattern != nullptr &&
                  dos::to_fcb_name(state_.name_pattern, state_.files);

  dos_.sys_set_transfer_area(&find_record_);
  uint16_t result = find_first();
  for (;;) {
    // A stop asked for by the host (an interrupt) ends the walk between two
    // entries; the caller sees the request itself.
    if (dos_.stop_requested() != 0) return kWalkDone;
    if (result != 0) {
      // Any failing search ends the level's entries.
      if (level_stack_[current_level_].subdirectory_seen) {
        // The restored record is the level's first sub-directory: handle it
        // without another search call.
        start_subdirectory_pass();
      } else if (!leave_subdirectory()) {
        return kWalkDone;
      } else {
        result = dos_.sys_find_next();
        continue;
      }
    }
    uint16_t status = kWalkGoOn;
    switch (handle_entry(handlers, status)) {
      case Step::kStop:
        return status;
      case Step::kSearch:
        result = find_first();
        break;
      case Step::kNext:
        result = dos_.sys_find_next();
        break;
    }
  }
}

// Decides what becomes of the entry in the find record: a handler call, a
// sub-directory noted for the second pass or entered, or nothing. `status`
// receives the handler's status when the result is kStop.
Walker::Step Walker::handle_entry(const WalkHandlers& handlers, uint16_t& status) {
  DirLevel& level = level_stack_[current_level_];
  const EntryName name = entry_name(find_record_);

  // Calls `handler`; on 0 the walk goes on with `current_path` ending again
  // after the directory part.
  const auto call = [&](const Handler& handler) {
    status = handler();
    if (status != kWalkGoOn) return Step::kStop;
    current_path_[current_path_length_] = '\0';
    return Step::kNext;
  };

  if ((find_record_.attributes & dos::kAttrDirectory) != 0) {
    if (std::strcmp(name.data(), ".") == 0) {
      return handlers.on_dot ? call(handlers.on_dot) : Step::kNext;
    }
    if (std::strcmp(name.data(), "..") == 0) {
      return handlers.on_dot_dot ? call(handlers.on_dot_dot) : Step::kNext;
    }
    if (state_.directory_order == 0 && level.subdirectory_pass == 0) {
      // Sub-directories wait for the second pass, which resumes at the first.
      if (level.subdirectory_seen == 0) remember_subdirectory();
      return Step::kNext;
    }
    if (state_.include_subdirectories != 0) {
      refusal_ = subdirectory_refusal(std::strlen(name.data()));
      if (refusal_ == Refusal::kNone) {
        enter_subdirectory();
        return Step::kSearch;
      }
      const Step step = handlers.on_refused ? call(handlers.on_refused) : Step::kNext;
      refusal_ = Refusal::kNone;
      return step;
    }
    if (!handlers.on_directory) return Step::kNext;
    ++level.entries_handled;
    ++level.directories_handled;
    const Step step = call(handlers.on_directory);
    if (step == Step::kNext) level.back_from_subdirectory = 0;
    return step;
  }

  if (!handlers.on_file || level.subdirectory_pass != 0 || !file_selected(name.data())) {
    return Step::kNext;
  }
  ++level.entries_handled;
  ++level.files_handled;
  const Step step = call(handlers.on_file);
  if (step == Step::kNext) level.back_from_subdirectory = 0;
  return step;
}

// Starts the search of the level at hand, with the walk's hint when it has
// one.
uint16_t Walker::find_first() {
  return state_.hinted ? dos_.sys_find_first_hinted(search_path_.data(), state_.search_attributes,
                                                    state_.files)
                       : dos_.sys_find_first(search_path_.data(), state_.search_attributes);
}

// The selection's filters for the file in the find record, named `name`.
bool Walker::file_selected(const char* name) const {
  const PackedDate date = find_record_.packed_date();
  if (date < state_.from_date || date > state_.to_date) return false;
  if (state_.modified_only != 0 && (find_record_.attributes & dos::kAttrArchive) == 0) {
    return false;
  }
  // Without /S the search string ends in the pattern and the search has
  // already chosen the names.
  if (state_.include_subdirectories == 0 || state_.match_all) return true;
  if (state_.wild_pattern) return match_name(state_.name_pattern, name) == kNameMatches;
  return std::strncmp(name, state_.name_pattern, sizeof(EntryName)) == 0;
}

// Whether a sub-directory whose name has `name_length` characters can take
// the next level (kNone), or why not: a level must be free, `current_path`
// must keep room for the NUL after the new backslash, and the search string
// for "\*.*" and its NUL.
Refusal Walker::subdirectory_refusal(std::size_t name_length) const {
  const std::size_t path_length = current_path_length_ + name_length + 1;
  if (current_level_ + 1 >= limits_.levels) return Refusal::kTooDeep;
  if (path_length >= limits_.current_path_size ||
      path_length + kAllNamesLength >= kSearchPathSize) {
    return Refusal::kPathTooLong;
  }
  return Refusal::kNone;
}

// Goes down into the sub-directory in the find record (it must fit, see
// subdirectory_refusal): saves the level's search, extends both strings by the
// name and makes the next level current.
void Walker::enter_subdirectory() {
  DirLevel& parent = level_stack_[current_level_];
  dos::far_copy(&parent.saved_find, &find_record_, kFindRecordSize);
  if (current_level_ == 0) {
    put_text(saved_top_pattern_.data(), saved_top_pattern_.size(), 0,
             search_path_.data() + current_path_length_);
  }

  const EntryName name = entry_name(find_record_);
  const std::size_t length = std::strlen(name.data());
  std::memcpy(current_path_ + current_path_length_, name.data(), length);
  current_path_[current_path_length_ + length] = '\\';
  current_path_[current_path_length_ + length + 1] = '\0';
  std::memcpy(search_path_.data() + current_path_length_, name.data(), length);
  search_path_[current_path_length_ + length] = '\\';
  put_text(search_path_.data(), search_path_.size(), current_path_length_ + length + 1, kAllNames);
  current_path_length_ = static_cast<uint16_t>(current_path_length_ + length + 1);

  ++current_level_;
  DirLevel& level = level_stack_[current_level_];
  level.subdirectory_pass = 0;
  level.subdirectory_seen = 0;
  level.back_from_subdirectory = 0;
  level.entries_handled = 0;
  level.files_handled = 0;
  level.directories_handled = 0;
  level.path_length = current_path_length_;
}

// Goes back up to the parent level, whose search continues after the
// sub-directory just walked. Returns false (and changes nothing) at the top
// level, else true.
bool Walker::leave_subdirectory() {
  if (current_level_ == 0) return false;
  --current_level_;
  DirLevel& level = level_stack_[current_level_];
  current_path_length_ = level.path_length;
  current_path_[current_path_length_] = '\0';
  put_text(search_path_.data(), search_path_.size(), current_path_length_,
           current_level_ == 0 ? saved_top_pattern_.data() : kAllNames);
  dos::far_copy(&find_record_, &level.saved_find, kFindRecordSize);
  level.back_from_subdirectory = 1;
  return true;
}

// Notes the first sub-directory of the level's first pass, where the second
// pass will resume.
void Walker::remember_subdirectory() {
  DirLevel& level = level_stack_[current_level_];
  level.subdirectory_seen = 1;
  dos::far_copy(&level.saved_find, &find_record_, kFindRecordSize);
}

// Begins the level's pass over its sub-directories at the first one.
void Walker::start_subdirectory_pass() {
  DirLevel& level = level_stack_[current_level_];
  level.subdirectory_pass = 1;
  level.subdirectory_seen = 0;
  dos::far_copy(&find_record_, &level.saved_find, kFindRecordSize);
}

}  // namespace hueshift::select
