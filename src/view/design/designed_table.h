// The colour table the designer saves: the text of the table it opened,
// comments and all, with the new value of each entry the design changed
// written in place, then one line for each other attribute the design
// maps elsewhere, commented with the colours' names:
//   "1F=4E   ; white on blue, intense -> yellow on red, intense"
// The text is read back as hueshift's loader reads it before it is
// handed out, so what is saved is what hueshift will do.
#pragma once

#include <string>

#include "colour/attribute_map.h"

namespace hueshift::view {

// The table for `map` made from `opened` (the opened table's text, "" for
// none). Returns true, or false with a message in `error` when the text
// would be longer than hueshift takes or would not load as `map`.
bool designed_table(const std::string& opened, const colour::AttributeMap& map, std::string& text,
                    std::string& error);

}  // namespace hueshift::view
