#include "select/match_name.h"

#include <cstddef>

namespace hueshift::select {

MatchResult match_name(const char* pattern, const char* name) {
  std::size_t p = 0;
  std::size_t n = 0;
  for (;;) {
    const char pc = pattern[p];
    const char nc = name[n];
    if (pc == nc) {
      if (pc == '\0') return kNameMatches;
      ++p;
      ++n;
      continue;
    }
    if (nc == '.') {
      // The name's base part has ended: the rest of the pattern's base part
      // may only be '?', and the pattern must have an extension part too.
      while (pattern[p] == '?') ++p;
      if (pattern[p] != '.') return kNameDiffers;
      ++p;
      ++n;
      continue;
    }
    if (nc == '\0') {
      // The name has ended first: whatever is left of the pattern must be
      // '?' characters, with at most the dot of the extension among them.
      while (pattern[p] == '?') ++p;
      if (pattern[p] == '.') {
        ++p;
        while (pattern[p] == '?') ++p;
      }
      return pattern[p] == '\0' ? kNameMatches : kNameDiffers;
    }
    if (pc != '?') return kNameDiffers;
    ++p;
    ++n;
  }
}

}  // namespace hueshift::select
