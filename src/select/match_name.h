// Name pattern matching for walks through sub-directories.
#pragma once

#include <cstdint>

namespace hueshift::select {

// Tests the upper-case file name `name` ("BASE.EXT" or "BASE") against the
// expanded pattern `pattern` ('?' matches one character, or nothing at the
// end of its part, and never the dot).
enum MatchResult : uint16_t { kNameMatches = 0, kNameDiffers = 1 };
MatchResult match_name(const char* pattern, const char* name);

}  // namespace hueshift::select
