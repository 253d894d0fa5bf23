// The terminal as a PageOutput (hueview --show): each page under a line
// naming it, drawn as terminal text; the original beside the result when
// asked and a map is applied.
#pragma once

#include "dos/output.h"
#include "view/page/page_output.h"
#include "view/page/terminal_page.h"

namespace hueshift::view {

class TerminalOutput final : public PageOutput {
 public:
  TerminalOutput(TerminalStyle style, bool side_by_side, dos::Output& out)
      : style_(style), side_by_side_(side_by_side), out_(out) {}
  void on_page(const DrawnPage& page) override;

 private:
  TerminalStyle style_;
  bool side_by_side_;
  dos::Output& out_;
};

}  // namespace hueshift::view
