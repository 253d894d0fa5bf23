// The colour table skeleton: a colour table that names every attribute the
// pages use, each mapped to itself, with a comment naming its colours. It
// loads in hueshift unchanged (and then changes nothing); the user edits the
// new values from there.
#pragma once

#include <string>
#include <vector>

#include "view/table/colour_census.h"

namespace hueshift::view {

struct Skeleton {
  std::string text;
  // The full form (file names and cell counts in the comments) would have
  // passed hueshift's limit on a colour table's size, so they were left
  // out; the colour names stay.
  bool shortened = false;
};

// The skeleton for the attributes in `census`, made from the files named
// `sources` (for the header comment; line breaks and other control bytes
// in a name become '?'). One line per attribute in ascending order:
//   "1F=1F   ; white on blue, intense: 24 cells"
// The text never exceeds the colour table limit (work::kPageBufferSize).
Skeleton table_skeleton(const ColourCensus& census, const std::vector<std::string>& sources);

}  // namespace hueshift::view
