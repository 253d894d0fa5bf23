// Fuzz target: match_name against a separate statement of its rules.
//
// Input: the pattern's length, then the pattern's and the name's bytes.
// Bytes below 0xF0 are folded onto the letters A and B, '?' and '.', so that
// matches are frequent; bytes from 0xF0 on stand for themselves. Pairs outside
// the matcher's domain are skipped: a pattern is a base part of at most 8
// characters and, after a dot, an extension part of at most 3; a name is a
// base of 1 to 8 characters, optionally a dot and an extension of 1 to 3,
// never '?'.
//
// The rule: pattern and name are split at their dots. Each part of the name
// must be no longer than the pattern's part; at each place the name has a
// character, the pattern has the same one or '?'; the places the name's part
// leaves over hold '?' in the pattern. A name with an extension needs a
// pattern with one; a name without one matches a pattern whose extension
// part, if any, is all '?'.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "select/match_name.h"

namespace {

struct Parts {
  std::string base;
  std::string extension;
  bool has_extension = false;
};

bool split(const std::string& text, Parts& parts) {
  const std::size_t dot = text.find('.');
  parts.base = text.substr(0, dot);
  parts.has_extension = dot != std::string::npos;
  parts.extension = parts.has_extension ? text.substr(dot + 1) : std::string();
  return parts.extension.find('.') == std::string::npos;
}

bool part_matches(const std::string& pattern, const std::string& name) {
  if (name.size() > pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '?') continue;
    if (i >= name.size() || pattern[i] != name[i]) return false;
  }
  return true;
}

bool matches(const Parts& pattern, const Parts& name) {
  if (!part_matches(pattern.base, name.base)) return false;
  if (name.has_extension) {
    return pattern.has_extension && part_matches(pattern.extension, name.extension);
  }
  return part_matches(pattern.extension, "");
}

char fold(uint8_t byte) {
  static constexpr char kAlphabet[] = {'A', 'B', '?', '.'};
  return byte >= 0xF0 ? static_cast<char>(byte) : kAlphabet[byte % 4];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t pattern_length = data[0] % 14;
  if (size - 1 < pattern_length) return 0;
  std::string pattern_text;
  std::string name_text;
  for (std::size_t i = 1; i < size; ++i) {
    (i <= pattern_length ? pattern_text : name_text).push_back(fold(data[i]));
  }

  Parts pattern;
  Parts name;
  if (!split(pattern_text, pattern) || pattern.base.size() > 8 || pattern.extension.size() > 3) {
    return 0;
  }
  if (!split(name_text, name) || name.base.empty() || name.base.size() > 8 ||
      name.extension.size() > 3 || (name.has_extension && name.extension.empty()) ||
      name_text.find('?') != std::string::npos) {
    return 0;
  }

  using hueshift::select::kNameDiffers;
  using hueshift::select::kNameMatches;
  const uint16_t result = hueshift::select::match_name(pattern_text.c_str(), name_text.c_str());
  FUZZ_CHECK(result == kNameMatches || result == kNameDiffers);
  FUZZ_CHECK((result == kNameMatches) == matches(pattern, name));
  // A name always matches itself.
  FUZZ_CHECK(hueshift::select::match_name(name_text.c_str(), name_text.c_str()) == kNameMatches);
  return 0;
}
