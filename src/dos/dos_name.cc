/*
 * Converts names, search patterns and paths between text and the blank-padded 11-byte form, and
 * decides which entries a search returns. `split_dos_path` sends each component through
 * `to_fcb_name` and turns the accepted bytes back into text with `fcb_to_text`, so a stored
 * component is already upper-cased with its wild cards expanded. A search compares two 11-byte
 * forms with `fcb_match`. No state is kept between calls; results go to the caller's out
 * parameters, which are overwritten even when a call returns false and may then be partly filled.
 */
#include "dos/dos_name.h"

#include <cstddef>

#include "dos/dos.h"

namespace hueshift::dos {
namespace {

constexpr std::size_t kBaseWidth = 8;
constexpr std::size_t kExtensionWidth = 3;

// True for a byte that may stand inside a part of an MS-DOS name.
bool is_name_byte(char c) {
  // `char` may be signed, and a byte such as 0x81 would then compare as negative; the range tests
  // below need the value 0 to 255.
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80) return true;
  if (byte < 0x21 || byte == 0x7F) return false;
  switch (c) {
    case '"':
    case '*':
    case '+':
    case ',':
    case '.':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case ']':
    case '|':
      return false;
    default:
      return true;
  }
}

// Works on ASCII letters alone and ignores the locale, so a byte such as 0xE4 comes back
// unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Fills `width` bytes of `out` from `part`: letters upper-cased, a '*' and
// everything after it in the part become '?', the rest is padded with blanks.
// Returns false when the part is too long or holds a byte that no name or
// pattern can hold.
bool fill_part(std::string_view part, std::size_t width, char* out) {
  // The length counts the text as written, star included: "ABCDEFGH*" is nine bytes and is refused
  // at width 8.
  if (part.size() > width) return false;
  bool star = false;
  for (std::size_t i = 0; i < width; ++i) {
    if (i >= part.size()) {
      // Past the end of the part a star seen earlier still fills: "A*" at width 8 gives 'A' and
      // seven '?', while "A" gives 'A' and seven blanks.
      out[i] = star ? '?' : ' ';
      continue;
    }
    const char c = part[i];
    if (c == '*') star = true;
    if (star) {
      out[i] = '?';
    } else if (c == '?' || is_name_byte(c)) {
      out[i] = upper(c);
    } else {
      return false;
    }
  }
  return true;
}

// Writes the "BASE.EXT" (or "BASE") text of an 11-byte name into `out`.
void fcb_to_text(const FcbName& fcb, std::array<char, 13>& out) {
  // The longest text is 8 + 1 + 3 = 12 bytes, so the zero fill leaves a NUL after it in every
  // case.
  out.fill('\0');
  std::size_t n = 0;
  std::size_t base_end = kBaseWidth;
  while (base_end > 0 && fcb[base_end - 1] == ' ') --base_end;
  for (std::size_t i = 0; i < base_end; ++i) out[n++] = fcb[i];
  std::size_t ext_end = kBaseWidth + kExtensionWidth;
  while (ext_end > kBaseWidth && fcb[ext_end - 1] == ' ') --ext_end;
  // The dot depends on an extension byte being left after trimming, so a blank extension gives
  // "FOO" and not "FOO.".
  if (ext_end > kBaseWidth) {
    out[n++] = '.';
    for (std::size_t i = kBaseWidth; i < ext_end; ++i) out[n++] = fcb[i];
  }
}

}  // namespace

bool is_dos_name(std::string_view host_name) {
  const std::size_t dot = host_name.find('.');
  const std::string_view base = host_name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : host_name.substr(dot + 1);
  if (base.empty() || base.size() > kBaseWidth) return false;
  // A dot must be followed by something here, so "A." is not visible on the host side, although
  // `to_fcb_name` accepts "FOO." as typed by a caller.
  if (dot != std::string_view::npos && (extension.empty() || extension.size() > kExtensionWidth)) {
    return false;
  }
  for (char c : base) {
    if (!is_name_byte(c)) return false;
  }
  for (char c : extension) {
    if (!is_name_byte(c)) return false;  // a second dot is no name byte
  }
  return true;
}

void to_dos_name(std::string_view host_name, std::array<char, 13>& out) {
  out.fill('\0');
  // Stops at 12 bytes to keep the last one as NUL; a name that `is_dos_name` accepts is never
  // longer, so nothing of it is cut.
  const std::size_t n = host_name.size() < out.size() - 1 ? host_name.size() : out.size() - 1;
  for (std::size_t i = 0; i < n; ++i) out[i] = upper(host_name[i]);
}

bool to_fcb_name(std::string_view component, FcbName& out) {
  out.fill(' ');
  // Handled before the split at the dot, which would leave an empty base and refuse both.
  if (component == "." || component == "..") {
    for (std::size_t i = 0; i < component.size(); ++i) out[i] = '.';
    return true;
  }
  const std::size_t dot = component.find('.');
  const std::string_view base = component.substr(0, dot);
  if (base.empty()) return false;
  if (!fill_part(base, kBaseWidth, out.data())) return false;
  // The extension bytes are still blank from the fill at the top.
  if (dot == std::string_view::npos) return true;
  const std::string_view extension = component.substr(dot + 1);
  if (extension.find('.') != std::string_view::npos) return false;
  return fill_part(extension, kExtensionWidth, out.data() + kBaseWidth);
}

bool fcb_match(const FcbName& pattern, const FcbName& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // The test is one-sided: a '?' in `name` is an ordinary byte.
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

bool search_eligible(uint8_t attributes, uint16_t mask) {
  constexpr uint16_t kNeedsMask = kAttrHidden | kAttrSystem | kAttrVolumeLabel | kAttrDirectory;
  const auto carried = static_cast<uint16_t>(attributes & kNeedsMask);
  // What is left are the bits the entry carries and the mask lacks. Hidden and system against a
  // mask of hidden leaves system, so the entry is not returned.
  return (carried & ~mask) == 0;
}

bool split_dos_path(const char* path, DosPath& out) {
  out = DosPath{};
  if (path == nullptr) return false;
  std::string_view rest(path);
  if (rest.size() >= 2 && rest[1] == ':') {
    const char letter = upper(rest[0]);
    if (letter < 'A' || letter > 'Z') return false;
    // "c:" gives 3; 0 stays free to mean that no drive was named.
    out.drive = static_cast<uint16_t>(letter - 'A' + 1);
    rest.remove_prefix(2);
  }
  if (!rest.empty() && is_separator(rest[0])) {
    out.absolute = true;
    // One separator is taken here, so a second one at the start shows up below as an empty
    // component and is refused.
    rest.remove_prefix(1);
  }
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::string_view component = rest.substr(0, end);
    if (component.empty()) return false;  // two separators in a row
    // The separator goes with its component. After a final one nothing is left and the loop ends,
    // so "C:\WORK\" gives the same components as "C:\WORK".
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    FcbName fcb;
    if (!to_fcb_name(component, fcb)) return false;
    if (component == ".") continue;
    if (component == "..") {
      // A relative path has no known directory above it, so ".." with no component to drop is
      // refused there too.
      if (out.count == 0) return false;
      --out.count;
      continue;
    }
    // The limit applies to the components in use at this point, after any ".." has dropped some.
    if (out.count == DosPath::kMaxComponents) return false;
    fcb_to_text(fcb, out.components[static_cast<std::size_t>(out.count)]);
    ++out.count;
  }
  return true;
}

void split_search_pattern(std::string_view pattern, std::string& directory,
                          std::string_view& name) {
  const std::size_t cut = pattern.find_last_of("\\/");
  std::size_t name_at = 0;
  if (cut != std::string_view::npos) {
    // A separator wins over a drive colon, since the cut after it already includes the drive:
    // "C:\SUB\X" is cut behind the second separator.
    name_at = cut + 1;
  } else if (pattern.size() >= 2 && pattern[1] == ':') {
    name_at = 2;
  }
  directory.assign(pattern.substr(0, name_at));
  // `name` is a view into the caller's characters and is valid as long as they are; `directory` is
  // a copy.
  name = pattern.substr(name_at);
}

}  // namespace hueshift::dos
