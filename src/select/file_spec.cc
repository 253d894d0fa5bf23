#include "select/file_spec.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "select/date_option.h"

namespace hueshift::select {
namespace {

// full_path holds at most this many characters (and its NUL).
constexpr std::size_t kPathLimit = kFullPathSize - 1;
// Room that an expanded pattern may take after the directory prefix.
constexpr std::size_t kPatternLength = 12;
// The root's backslash stands right after the drive letter and colon.
constexpr std::size_t kRootSeparator = 2;

constexpr char kAllNames[] = "????????.???";

char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A "/" ends the path part just as the end of the text does.
char path_part_char(char c) { return c == '/' ? '\0' : c; }

// Copies `name` (at most `name_size` bytes, up to its NUL) into `out`,
// except for the first dot met while at most 8 characters have been copied:
// that dot is replaced by blanks up to `width`. Turns the 8.3 form in which
// DOS reports a volume label ("DATA.DSK") back into the label's own text
// ("DATA    DSK"). Never writes past the end of `out`.
template <std::size_t N>
void pad_name_field(std::size_t width, const char* name, std::size_t name_size,
                    std::array<char, N>& out) {
  std::size_t length = 0;
  bool dot_done = false;
  for (std::size_t i = 0; i < name_size && name[i] != '\0' && length < N - 1; ++i) {
    if (name[i] == '.' && !dot_done && length <= 8) {
      dot_done = true;
      while (length < width && length < N - 1) out[length++] = ' ';
      continue;
    }
    out[length++] = name[i];
  }
  out[length] = '\0';
}

// Reads the volume label of drive `letter` into `label` (empty when the
// drive has none or the search fails).
void read_volume_label(dos::Dos& dos, dos::FindRecord& find_record, char letter,
                       std::array<char, 14>& label) {
  const char search[] = {letter, ':', '\\', '*', '.', '*', '\0'};
  std::memcpy(label.data(), search, sizeof search);
  dos.sys_set_transfer_area(&find_record);
  const uint16_t found = dos.sys_find_first(label.data(), dos::kAttrVolumeLabel);
  label[0] = '\0';
  if (found == 0) {
    pad_name_field(8, find_record.name.data(), find_record.name.size(), label);
  }
}

// The path being built in full_path, with the working values of the path part.
struct PathBuilder {
  std::array<char, kFullPathSize>& path;
  std::size_t length = 0;          // characters in path so far
  std::size_t last_separator = 0;  // the backslash that ends the directory prefix

  bool ends_with_backslash() const { return length > 0 && path[length - 1] == '\\'; }
  void append(char c) { path[length++] = c; }
};

// Handles a "." at spec[cursor] in the path part. A dot after a name
// character begins the extension. A dot that begins a component must be "."
// or "..", each followed by a backslash or the end of the path part: "."
// vanishes and ".." removes the last directory (then the cursor is left on
// the second dot). Returns false for any other component beginning with a
// dot, and for ".." at the root.
bool resolve_dot_component(const char* spec, std::size_t& cursor, PathBuilder& b) {
  if (!b.ends_with_backslash()) {
    b.append('.');
    return true;
  }
  const char next = path_part_char(spec[cursor + 1]);
  if (next == '\0') return true;  // a lone dot: the name part stays empty
  if (next == '\\') {
    --b.length;  // the backslash that follows puts it back
    return true;
  }
  if (next != '.') return false;
  const char after = path_part_char(spec[cursor + 2]);
  if (after != '\0' && after != '\\') return false;

  // Search back from the final backslash for the one before it.
  std::size_t previous = b.length - 1;
  do {
    if (previous == 0) return false;
    --previous;
    if (b.path[previous] == ':') return false;  // already at the root
  } while (b.path[previous] != '\\');

  ++cursor;
  b.last_separator = previous;
  if (previous == kRootSeparator && after == '\0') {
    b.length = kRootSeparator + 1;  // the root, with an empty name part
  } else {
    b.length = previous;  // a following backslash puts it back
  }
  return true;
}

// Copies the path part (spec[cursor] up to "/" or the end) into the
// builder. Sets `wild` when it holds "?" or "*". Returns a SpecError code.
int16_t copy_path_part(const char* spec, std::size_t& cursor, PathBuilder& b, bool& wild) {
  std::size_t part_limit = 8;
  std::size_t part_count = 0;
  bool star = false;
  int dot_count = 0;
  wild = false;
  for (char c = spec[cursor]; path_part_char(c) != '\0'; c = spec[++cursor]) {
    if (b.length >= kFullPathSize) return kSpecNameTooLong;
    if (c == '\\') {
      // Wild cards belong in the last component only.
      if (wild || spec[cursor + 1] == '\\') return kSpecInvalidName;
      part_limit = 8;
      part_count = 0;
      dot_count = 0;
      star = false;
      b.last_separator = b.length;
      b.append('\\');
    } else if (c == '.') {
      if (++dot_count > 1) return kSpecInvalidName;
      if (!resolve_dot_component(spec, cursor, b)) return kSpecInvalidName;
      part_limit = 3;
      part_count = 0;
      star = false;
    } else if (c == '*') {
      // One "*" per part; what follows it in the part is dropped.
      if (!star && part_count < part_limit) {
        b.append('*');
        ++part_count;
      }
      wild = true;
      star = true;
    } else {
      c = to_upper(c);
      if (c == '?') wild = true;
      if (!star) {
        if (part_count >= part_limit) return kSpecInvalidName;
        b.append(c);
        ++part_count;
      }
    }
  }
  if (b.length >= kFullPathSize) return kSpecNameTooLong;
  b.path[b.length] = '\0';
  return kSpecOk;
}

// Reads the option switches from spec[cursor] to the end into `state`.
int16_t read_options(const char* spec, std::size_t cursor, uint16_t allow_directory_order,
                     SelectionState& state) {
  while (spec[cursor] != '\0') {
    if (spec[cursor] != '/') return kSpecSyntax;
    const char letter = to_upper(spec[cursor + 1]);
    if (letter == '\0') return kSpecSyntax;
    cursor += 2;
    int16_t code = kSpecOk;
    switch (letter) {
      case 'A':
        state.search_attributes |= dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem;
        state.include_subdirectories = 1;
        break;
      case 'S':
        state.include_subdirectories = 1;
        break;
      case 'R':
        state.search_attributes |= dos::kAttrReadOnly;
        break;
      case 'H':
        state.search_attributes |= dos::kAttrHidden;
        break;
      case 'Y':
        state.search_attributes |= dos::kAttrSystem;
        break;
      case 'M':
        state.modified_only = 1;
        break;
      case 'O':
        if (allow_directory_order == 0) return kSpecSyntax;
        state.directory_order = 1;
        break;
      case 'D':
        code = parse_date_option(spec, cursor, state.from_date);
        break;
      case 'B':
        code = parse_date_option(spec, cursor, state.to_date);
        break;
      default:
        return kSpecSyntax;
    }
    if (code != kSpecOk) return code;
  }
  return kSpecOk;
}

// Appends "\*.*" at `at` (a backslash position) and makes it the prefix end.
void append_all_names(PathBuilder& b, std::size_t at) {
  const char all[] = "\\*.*";
  std::memcpy(&b.path[at], all, sizeof all);
  b.last_separator = at;
  b.length = at + 4;
}

// Expands the name part (with at most one "*" per part, as its last
// character) into the fixed-width pattern form: "*" fills its part with "?"
// (8 before the dot, 3 after it).
void expand_pattern(const char* name, std::array<char, 14>& pattern) {
  std::size_t out = 0;
  std::size_t extension_start = 0;
  bool dot_seen = false;
  const std::size_t room = pattern.size() - 1;
  for (std::size_t in = 0; name[in] != '\0' && out < room;) {
    if (name[in] == '*') {
      while (name[in] != '\0' && name[in] != '.') ++in;
      std::size_t end = dot_seen ? extension_start + 3 : 8;
      if (end > room) end = room;
      while (out < end) pattern[out++] = '?';
      continue;
    }
    pattern[out++] = name[in];
    if (name[in] == '.') {
      dot_seen = true;
      extension_start = out;
    }
    ++in;
  }
  pattern[out] = '\0';
}

}  // namespace

int16_t parse_file_spec(dos::Dos& dos, dos::FindRecord& find_record, uint16_t allow_directory_order,
                        const char* spec, SelectionState& state) {
  state.from_date = 0;
  state.to_date = 0xFFFF;
  state.search_attributes = 0;
  state.mode_flags = 0;
  state.directory_order = 0;
  state.include_subdirectories = 0;
  state.modified_only = 0;

  if (spec[0] == '\0') return kSpecEmpty;

  std::size_t cursor = 0;
  uint16_t drive = 0;
  if (spec[1] == ':') {
    const char letter = to_upper(spec[0]);
    if (letter < 'A' || letter > 'Z') return kSpecSyntax;
    drive = static_cast<uint16_t>(letter - 'A' + 1);
    cursor = 2;
  }

  // Fetched for absolute paths too: it validates the drive and puts its
  // letter, always upper case, at the head of the path.
  char* const path = state.full_path.data();
  if (dos.sys_current_directory(path, drive) != 0) return kSpecInvalidDrive;

  read_volume_label(dos, find_record, path[0], state.volume_label);

  PathBuilder b{state.full_path};
  if (spec[cursor] == '\\') {
    b.length = kRootSeparator;  // only "D:" counts
    b.last_separator = kRootSeparator;
  } else {
    b.length = strnlen(path, kPathLimit);
    if (!b.ends_with_backslash()) b.append('\\');
    b.last_separator = b.length - 1;
  }

  bool wild = false;
  int16_t code = copy_path_part(spec, cursor, b, wild);
  if (code != kSpecOk) return code;

  code = read_options(spec, cursor, allow_directory_order, state);
  if (code != kSpecOk) return code;

  if (state.from_date > state.to_date) return kSpecDateOrder;
  if (state.include_subdirectories != 0) state.search_attributes |= dos::kAttrDirectory;

  // No name at all: everything in the directory.
  if (b.length == b.last_separator + 1) {
    if (b.length + 4 > kPathLimit) return kSpecNameTooLong;
    wild = true;
    append_all_names(b, b.last_separator);
  }

  if (!wild) {
    const int32_t attributes = dos.sys_get_attributes(path);
    if (attributes < 0) {
      // With /S the name may still exist further down.
      if (state.include_subdirectories == 0) return kSpecFileNotFound;
    } else if ((attributes & dos::kAttrDirectory) != 0) {
      // Naming a directory selects everything in it.
      if (b.length + 4 > kPathLimit) return kSpecNameTooLong;
      wild = true;
      append_all_names(b, b.length);
    }
    if (!wild && b.last_separator >= b.length) {
      // A ".." that ends the path leaves the parent's name without the
      // backslash before it; when that name is kept as a literal name, the
      // prefix ends at the backslash that really stands before it.
      while (path[b.last_separator] != '\\') --b.last_separator;
    }
  } else if (b.last_separator > kRootSeparator) {
    // The directory of a wild-card selection must exist (the root always does).
    path[b.last_separator] = '\0';
    const int32_t attributes = dos.sys_get_attributes(path);
    path[b.last_separator] = '\\';
    if (attributes < 0 || (attributes & dos::kAttrDirectory) == 0) return kSpecInvalidName;
  }

  state.prefix_length = static_cast<uint16_t>(b.last_separator + 1);
  char* const name = path + state.prefix_length;

  if (!wild) {
    const std::size_t length = strnlen(name, state.name_pattern.size() - 1);
    std::memcpy(state.name_pattern.data(), name, length);
    state.name_pattern[length] = '\0';
    return kSpecOk;
  }

  state.mode_flags |= kWildPattern;
  if (state.prefix_length + kPatternLength > kPathLimit) return kSpecNameTooLong;
  expand_pattern(name, state.name_pattern);
  std::memcpy(name, state.name_pattern.data(), std::strlen(state.name_pattern.data()) + 1);
  if (std::strcmp(state.name_pattern.data(), kAllNames) == 0) {
    state.mode_flags |= kMatchAll;
    if (state.prefix_length == kRootSeparator + 1 && state.include_subdirectories != 0) {
      state.mode_flags |= kWholeDrive;
    }
  }
  return kSpecOk;
}

}  // namespace hueshift::select
