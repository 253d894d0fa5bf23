/*
 * Sends each page down one of three paths, by the kind of console found beforehand: terminal text
 * to the ordinary output, the same text in UTF-16 to the console, or cells placed straight into
 * the screen buffer. The title line goes through the ordinary output in all three, so that output
 * is flushed before the console is written directly.
 */
#include "view/page/win_console_output.h"

#include <cstddef>
#include <string>

#include "dos/win/win_names.h"
#include "view/page/cp437.h"

namespace hueshift::view {

namespace {

void put_row(const PageImage& page, unsigned row, bool colour, bool blink_as_bright, WORD plain,
             std::vector<CHAR_INFO>& cells) {
  for (unsigned column = 0; column < page.columns; ++column) {
    const std::size_t at = (static_cast<std::size_t>(row) * page.columns + column) * 2;
    CHAR_INFO cell{};
    // Every cell starts as a blank in the plain attribute, which is what a cell beyond the page's
    // length keeps.
    cell.Attributes = plain;
    cell.Char.UnicodeChar = L' ';
    if (at + 1 < page.length) {
      cell.Char.UnicodeChar = static_cast<WCHAR>(cp437_glyph(page.bytes[at]));
      if (colour) {
        const uint8_t attribute = page.bytes[at + 1];
        // Without the bright background 9F becomes 1F, since the console would show bit 7 as
        // brightness.
        cell.Attributes = blink_as_bright ? attribute : static_cast<WORD>(attribute & 0x7F);
      }
    }
    cells.push_back(cell);
  }
}

}  // namespace

ConsoleKind open_console(HANDLE handle) {
  DWORD mode = 0;
  // GetConsoleMode fails on a file or a pipe, which is how redirected output is told from a
  // console.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) {
    return ConsoleKind::kNone;
  }
  // A console with the mode already on is left as it is; one that refuses the mode gets its cells
  // written instead.
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
      SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
    return ConsoleKind::kVirtualTerminal;
  }
  return ConsoleKind::kCells;
}

void console_row(const PageImage& left, const PageImage* right, unsigned row, bool colour,
                 bool blink_as_bright, WORD plain, std::vector<CHAR_INFO>& cells) {
  // The caller reuses one vector for all rows, so the previous row must go first.
  cells.clear();
  put_row(left, row, colour, blink_as_bright, plain, cells);
  if (right == nullptr) return;
  for (int i = 0; i < 2; ++i) {
    CHAR_INFO gap{};
    gap.Char.UnicodeChar = L' ';
    gap.Attributes = plain;
    cells.push_back(gap);
  }
  put_row(*right, row, colour, blink_as_bright, plain, cells);
}

void ConsoleOutput::write_wide(const std::wstring& text) {
  DWORD done = 0;
  WriteConsoleW(console_, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

void ConsoleOutput::draw_cells(const PageImage& left, const PageImage* right) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // The screen's current attribute serves as plain, so gaps and missing cells blend in; light grey
  // on black stands in when it cannot be read.
  const WORD plain = GetConsoleScreenBufferInfo(console_, &info) != 0
                         ? info.wAttributes
                         : static_cast<WORD>(FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE);
  std::vector<CHAR_INFO> cells;
  for (unsigned row = 0; row < left.rows; ++row) {
    console_row(left, right, row, style_.colour, style_.blink_as_bright, plain, cells);
    // The cursor is read again for each row because the line end below moves it and may scroll the
    // buffer. A row without cells skips the drawing but still gets its line end.
    if (!cells.empty() && GetConsoleScreenBufferInfo(console_, &info) != 0) {
      const SHORT width = static_cast<SHORT>(cells.size());
      // The rectangle's edges are inclusive, so 80 cells span columns 0 to 79.
      SMALL_RECT where{0, info.dwCursorPosition.Y, static_cast<SHORT>(width - 1),
                       info.dwCursorPosition.Y};
      WriteConsoleOutputW(console_, cells.data(), COORD{width, 1}, COORD{0, 0}, &where);
    }
    // WriteConsoleOutputW leaves the cursor where it was, so this is what moves on to the next
    // row.
    write_wide(L"\r\n");
  }
}

void ConsoleOutput::on_page(const DrawnPage& page) {
  const bool beside = side_by_side_ && page.mapped;
  const PageImage& left = beside ? page.original : page.result;
  const PageImage* right = beside ? &page.result : nullptr;
  std::string text = "  menu " + std::to_string(page.record->menu_number) + ", page " +
                     std::to_string(page.page_number) + ":\n";
  if (kind_ == ConsoleKind::kNone) {
    draw_page(text, left, right, style_);
    out_.write(text.data(), text.size());
    return;
  }
  out_.write(text.data(), text.size());
  // Text still held in the output would otherwise appear after the page it introduces.
  out_.flush();
  if (kind_ == ConsoleKind::kCells) {
    draw_cells(left, right);
    return;
  }
  std::string drawn;
  draw_page(drawn, left, right, style_);
  std::wstring wide = dos::wide_from_utf8(drawn);
  std::wstring lines;
  // Room for one added carriage return per row, as draw_page ends each row with one newline.
  lines.reserve(wide.size() + left.rows);
  for (const wchar_t c : wide) {
    if (c == L'\n') lines += L'\r';
    lines += c;
  }
  write_wide(lines);
}

}  // namespace hueshift::view
