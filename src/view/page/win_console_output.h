// The Windows console as a PageOutput (hueview --show on Windows): each
// page under a line naming it, its cells drawn as the DOS text screen drew
// them, in code page 437 glyphs and the 16 colours of the attributes.
//
// Where the console takes virtual-terminal sequences (SetConsoleMode with
// ENABLE_VIRTUAL_TERMINAL_PROCESSING), the page is the terminal text of
// terminal_page.h in UTF-16; where it does not, each row's cells are
// written with WriteConsoleOutputW, whose attributes are the PC's own
// (bit 7, the blink bit, as a bright background with --bright-background,
// else left out). When standard output is no console (a file, a pipe), the
// pages are the terminal text itself, in UTF-8, as TerminalOutput writes
// them. Text already given to `out` is flushed before a page is drawn, so
// lines and pages come in order.
#pragma once

#include <windows.h>

#include <vector>

#include "dos/output.h"
#include "view/page/page_output.h"
#include "view/page/terminal_page.h"

namespace hueshift::view {

enum class ConsoleKind {
  kNone,             // not a console: text to the output
  kVirtualTerminal,  // a console that takes the terminal's sequences
  kCells,            // a console written cell by cell
};

// What `handle` is, switching virtual-terminal processing on where the
// console has it.
ConsoleKind open_console(HANDLE handle);

// The cells of row `row` of `left`, then, with `right`, two blank cells and
// that page's row: each a code page 437 glyph and its attribute (bit 7 kept
// with `blink_as_bright`, cleared otherwise; with `colour` false, every cell
// takes `plain`). Cells that a page's length does not reach are blanks in
// `plain`.
void console_row(const PageImage& left, const PageImage* right, unsigned row, bool colour,
                 bool blink_as_bright, WORD plain, std::vector<CHAR_INFO>& cells);

class ConsoleOutput final : public PageOutput {
 public:
  // `console` is standard output's handle, `kind` what open_console said of
  // it; `out` writes to the same handle.
  ConsoleOutput(HANDLE console, ConsoleKind kind, TerminalStyle style, bool side_by_side,
                dos::Output& out)
      : console_(console), kind_(kind), style_(style), side_by_side_(side_by_side), out_(out) {}
  void on_page(const DrawnPage& page) override;

 private:
  void write_wide(const std::wstring& text);
  void draw_cells(const PageImage& left, const PageImage* right);

  HANDLE console_;
  ConsoleKind kind_;
  TerminalStyle style_;
  bool side_by_side_;
  dos::Output& out_;
};

}  // namespace hueshift::view
