// Lines of the designer's screen that do not fit its width: a text broken
// into rows of the terminal, at blanks where there are any, so that the
// end of a long warning (the place it names) is shown below its start
// instead of being cut off.
#pragma once

#include <string>
#include <vector>

namespace hueshift::view {

// `text` as rows of at most `width` columns (one character a column): each
// row ends before a blank where one falls in the row, else at the width;
// the blank a row ends at is dropped. An empty text is one empty row; a
// width under 1 is taken as 1.
std::vector<std::string> wrapped_text(const std::string& text, int width);

}  // namespace hueshift::view
