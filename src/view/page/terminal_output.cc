/*
 * Builds each page as one string, title line first, and hands it to the output in a single write.
 */
#include "view/page/terminal_output.h"

#include <string>

namespace hueshift::view {

void TerminalOutput::on_page(const DrawnPage& page) {
  // Without a map there is no separate result to compare.
  const bool beside = side_by_side_ && page.mapped;
  std::string text = "  menu " + std::to_string(page.record->menu_number) + ", page " +
                     std::to_string(page.page_number) + ":\n";
  draw_page(text, beside ? page.original : page.result, beside ? &page.result : nullptr, style_);
  out_.write(text.data(), text.size());
}

}  // namespace hueshift::view
