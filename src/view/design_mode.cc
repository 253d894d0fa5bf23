/*
 * Runs the designer as a loop that draws the whole screen, waits for an event and passes keys to
 * on_key and clicks to on_click, until on_key returns false. Before the loop, the opened table is
 * loaded, the files are read into a PageStore and the identities of files that a save must not
 * overwrite are gathered. DesignSession holds the design and what is chosen in it, and Screen the
 * state of the display. draw also stores in Screen where it put the parts, and on_click reads
 * those positions, so a draw has to come before a click is handled.
 */
#include "view/design_mode.h"

#include <caca.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dos/file_query.h"
#include "view/design/caca_library.h"
#include "view/design/canvas_output.h"
#include "view/design/design_session.h"
#include "view/design/wrapped_text.h"
#include "view/dry_run/selected_files.h"
#include "view/host/image_file.h"
#include "view/kept_files.h"
#include "view/page/colour_names.h"
#include "view/page/listing.h"
#include "view/page/png_output.h"
#include "view/page/view_file.h"
#include "view/table/view_map.h"

namespace hueshift::view {

namespace {

// " 1F ": an attribute in its swatch.
std::string swatch(unsigned v) {
  // The mask keeps the text at four characters, which the columns of the list in draw count on.
  char text[8];
  std::snprintf(text, sizeof text, " %02X ", v & 0xFFU);
  return text;
}

// What the screen shows besides the session.
struct Screen {
  bool side_by_side = false;
  std::string message;  // the line above the keys: a result or a question
  // While set, the next key is taken as the answer to the question, not as a command.
  bool asking_to_quit = false;
  // Stays empty until a save succeeds; the closing line printed after the designer ends depends on
  // it.
  std::string saved_to;  // the table last saved
  // Where the parts are, for the mouse.
  int page_y = 1;
  int result_x = 0;
  int list_x = 0;
  int list_y = 1;
  int list_rows = 0;
  std::size_t list_first = 0;  // the first attribute the list shows
  int palette_y = 0;
  bool mark = false;  // the cell that j found, marked until the next key
  unsigned mark_row = 0;
  unsigned mark_column = 0;
  bool warnings = false;  // every warning listed under the page
};

// The palette: "fg" and the 16 colours, then "bg" and the 8, two columns
// each.
constexpr int kForegroundX = 3;
// 3 + 32 + 5 = 40: the foregrounds take columns 3 to 34, and "bg" stands at 37.
constexpr int kBackgroundX = kForegroundX + 32 + 5;

void put(const Canvas& canvas, int x, int y, const std::string& text) {
  canvas.caca.put_str(canvas.canvas, x, y, text.c_str());
}

// Lays the screen out from both ends: the page from the top, the keys, status rows and palette
// from the bottom, and the list and warnings in between. Besides drawing, it updates the positions
// and the scrolling kept in screen.
void draw(const Canvas& canvas, const DesignSession& session, Screen& screen) {
  // The size is asked for at each draw, so a resize needs no more than another turn of the loop.
  const int width = canvas.caca.get_canvas_width(canvas.canvas);
  const int height = canvas.caca.get_canvas_height(canvas.canvas);
  canvas.caca.set_color_ansi(canvas.canvas, CACA_LIGHTGRAY, CACA_BLACK);
  canvas.caca.clear_canvas(canvas.canvas);
  const StoredPage& page = session.store().pages()[session.shown()];
  put(canvas, 0, 0,
      "hueview --design: " + session.store().files()[page.file] + ", menu " +
          std::to_string(page.menu) + ", page " + std::to_string(page.page) + " (" +
          std::to_string(session.shown() + 1) + " of " +
          std::to_string(session.store().pages().size()) + ")" +
          (screen.side_by_side ? ": original | result" : "") + (session.unsaved() ? "  *" : ""));

  // The page, through the design's map, by the one page seam.
  std::vector<uint8_t> mapped = page.bytes;
  // Only the copy is translated; the stored page keeps its original bytes for the original's side
  // and for later draws.
  colour::translate_attributes(session.map(), mapped.data(), mapped.size());
  RecordInfo record;
  record.menu_number = page.menu;
  DrawnPage drawn;
  drawn.record = &record;
  drawn.page_number = page.page;
  drawn.original = page.image();
  drawn.result = drawn.original;
  // The result has the original's shape with other bytes behind it. drawn only points at mapped
  // and record, so both must live until on_page returns.
  drawn.result.bytes = mapped.data();
  drawn.mapped = true;
  CanvasOutput output(canvas, 0, screen.page_y, screen.side_by_side);
  output.on_page(drawn);
  // With 80 columns side by side, the result starts at 82 and the pages end before column 162.
  screen.result_x = screen.side_by_side ? page.columns + 2 : 0;
  const int pages_width = screen.result_x + page.columns;
  if (screen.mark) {
    canvas.caca.set_color_ansi(canvas.canvas, CACA_WHITE, CACA_BLACK);
    // The marks stand outside the page, '^' below the cell's column and '<' to the right of its
    // row, so the cell itself stays visible.
    canvas.caca.put_char(canvas.canvas, screen.result_x + static_cast<int>(screen.mark_column),
                         screen.page_y + page.rows, '^');
    canvas.caca.put_char(canvas.canvas, pages_width,
                         screen.page_y + static_cast<int>(screen.mark_row), '<');
  }

  // The attributes: beside the page when there is room, else below it.
  constexpr int kListWidth = 30;
  // A page of 80 columns needs a terminal of 80 + 2 + 30 = 112 columns to have the list beside it.
  if (pages_width + 2 + kListWidth <= width) {
    screen.list_x = pages_width + 2;
    screen.list_y = 1;
  } else {
    screen.list_x = 0;
    // The extra row skipped here is the one that holds the '^' of a mark.
    screen.list_y = screen.page_y + page.rows + 1;
  }
  // The keys take two lines where one is too narrow for them.
  const std::string keys = kDesignKeys;
  // The text searched for has to occur in kDesignKeys. The 119 characters of the keys are cut into
  // 75 and 42 there, without the two blanks between them, so both lines fit 80 columns.
  const std::size_t split = keys.find("  w warnings");
  const bool one_line = static_cast<std::size_t>(width) >= keys.size();
  const int bottom = height - (one_line ? 1 : 2);  // the first row of the keys

  // Above the keys: the chosen attribute, its first warning and the
  // message, each wrapped to the width (a long one takes more rows, up to
  // a third of the screen); the palette above them.
  const std::vector<ColourWarning> warnings = session.warnings();
  const uint8_t chosen = session.chosen_attribute();
  std::string warning = warnings.empty() ? "no warnings"
                                         : std::to_string(warnings.size()) +
                                               (warnings.size() == 1 ? " warning" : " warnings");
  for (const ColourWarning& w : warnings) {
    // The count above covers all the warnings, but only the first that concerns the chosen
    // attribute is spelled out. A merged warning concerns two attributes, so it is found from
    // either one.
    if (w.attribute == chosen || (w.kind == WarningKind::kMerged && w.other == chosen)) {
      warning += ": " + warning_line(w, session.store().files());
      break;
    }
  }
  std::vector<std::string> status;
  for (const std::string& text :
       {hex2(chosen) + " " + attribute_description(chosen) + " -> " + hex2(session.map()[chosen]) +
            " " + attribute_description(session.map()[chosen]),
        warning, screen.message}) {
    // An empty message still yields one empty row, so there are at least three status rows and the
    // palette does not move when a short message comes or goes.
    for (std::string& row : wrapped_text(text, width)) status.push_back(std::move(row));
  }
  const auto most_rows = static_cast<std::size_t>(std::max(3, height / 3));
  // A terminal of 24 rows allows 8. Rows are dropped from the end, where the message is; the
  // minimum of three leaves room for one row of each text.
  if (status.size() > most_rows) status.resize(most_rows);
  // In 80 by 24 the keys start at row 22, so three status rows begin at 19 and the palette is at
  // 18.
  const int status_y = bottom - static_cast<int>(status.size());
  screen.palette_y = status_y - 1;
  // Below the page the list gives way to the warnings when they are shown.
  screen.list_rows = screen.warnings && screen.list_x == 0 ? 0 : screen.palette_y - screen.list_y;
  const auto& attributes = session.attributes();
  // On a low terminal list_rows can be zero or negative. The list is then not drawn, and the range
  // that on_click tests for it is empty.
  if (screen.list_rows > 0) {
    const auto rows = static_cast<std::size_t>(screen.list_rows);
    // Scrolls no further than it takes to keep the chosen attribute in sight: with 10 rows, first
    // 0 and chosen 12, the list moves to 12 - 10 + 1 = 3 and shows 3 to 12.
    if (session.chosen() < screen.list_first) screen.list_first = session.chosen();
    if (session.chosen() >= screen.list_first + rows)
      screen.list_first = session.chosen() - rows + 1;
    for (std::size_t i = screen.list_first; i < attributes.size() && i < screen.list_first + rows;
         ++i) {
      const uint8_t a = attributes[i];
      const int y = screen.list_y + static_cast<int>(i - screen.list_first);
      canvas.caca.set_color_ansi(canvas.canvas, CACA_LIGHTGRAY, CACA_BLACK);
      put(canvas, screen.list_x, y, i == session.chosen() ? ">" : " ");
      // The low four bits are the foreground and the next three the background: 1F gives 15 on 1.
      // The top bit is masked off, so 9F gets the same colours and differs only in its digits.
      canvas.caca.set_color_ansi(canvas.canvas, a & 0x0FU, (a >> 4) & 0x07U);
      put(canvas, screen.list_x + 1, y, swatch(a));
      canvas.caca.set_color_ansi(canvas.canvas, CACA_LIGHTGRAY, CACA_BLACK);
      char cells[16];
      // Six columns for the count and four for the arrow lead from list_x + 5 to the second swatch
      // at list_x + 15.
      std::snprintf(cells, sizeof cells, "%6llu",
                    static_cast<unsigned long long>(session.census()[a].cells));
      put(canvas, screen.list_x + 5, y, std::string(cells) + " -> ");
      const uint8_t to = session.map()[a];
      canvas.caca.set_color_ansi(canvas.canvas, to & 0x0FU, (to >> 4) & 0x07U);
      put(canvas, screen.list_x + 15, y, swatch(to));
      canvas.caca.set_color_ansi(canvas.canvas, CACA_LIGHTGRAY, CACA_BLACK);
    }
  }

  // Every warning, each wrapped to the width, as far as there is room.
  if (screen.warnings) {
    int y = screen.page_y + page.rows + 1;
    canvas.caca.set_color_ansi(canvas.canvas, CACA_LIGHTGRAY, CACA_BLACK);
    for (const ColourWarning& w : warnings) {
      for (const std::string& row : wrapped_text(warning_line(w, session.store().files()), width)) {
        // Rows that would reach the palette are left out.
        if (y < screen.palette_y) put(canvas, 0, y++, row);
      }
    }
  }

  // The palette, the status rows and the keys.
  const uint8_t b = session.map()[chosen];
  canvas.caca.set_color_ansi(canvas.canvas, CACA_LIGHTGRAY, CACA_BLACK);
  put(canvas, 0, screen.palette_y, "fg");
  put(canvas, kBackgroundX - 3, screen.palette_y, "bg");
  for (unsigned c = 0; c < 16; ++c) {
    const char digit[3] = {' ', "0123456789ABCDEF"[c], '\0'};
    // White digits on the dark colours (black, blue, red, magenta and dark grey), black digits on
    // the others.
    const unsigned ink = c == 0 || c == 1 || c == 4 || c == 5 || c == 8 ? CACA_WHITE : CACA_BLACK;
    canvas.caca.set_color_ansi(canvas.canvas, ink, c);
    // Each colour takes two columns, a blank or star and its digit; on_click relies on this when
    // it halves the column.
    put(canvas, kForegroundX + static_cast<int>(c) * 2, screen.palette_y,
        (b & 0x0FU) == c ? std::string("*") + digit[1] : std::string(digit));
    if (c < 8) {
      put(canvas, kBackgroundX + static_cast<int>(c) * 2, screen.palette_y,
          ((b >> 4) & 0x07U) == c ? std::string("*") + digit[1] : std::string(digit));
    }
  }
  canvas.caca.set_color_ansi(canvas.canvas, CACA_LIGHTGRAY, CACA_BLACK);
  for (std::size_t row = 0; row < status.size(); ++row) {
    put(canvas, 0, status_y + static_cast<int>(row), status[row]);
  }
  const auto fit = [width](const std::string& text) {
    return text.substr(0, static_cast<std::size_t>(width));
  };
  if (one_line) {
    put(canvas, 0, bottom, keys);
  } else {
    put(canvas, 0, bottom, fit(keys.substr(0, split)));
    put(canvas, 0, bottom + 1, fit(keys.substr(split + 2)));
  }
}

// `keep`: the host files behind the files being designed.
bool save(DesignSession& session, const std::string& path, const std::vector<FileIdentity>& keep,
          std::string& message, std::string& saved_to) {
  std::string text;
  std::string error;
  // When the table cannot be made, nothing is written and a file already at path stays as it was.
  if (!session.table_text(text, error)) {
    message = "not saved: " + error;
    return false;
  }
  // Never over one of the files being designed.
  std::vector<FileIdentity> written;
  if (!write_host_file(path, std::vector<uint8_t>(text.begin(), text.end()), keep, written,
                       error)) {
    message = "not saved: " + path + ": " + error;
    return false;
  }
  // Marked only after the write succeeded: after a failure the session still counts as unsaved,
  // and quitting asks again.
  session.mark_saved();
  message = "saved " + path;
  saved_to = path;
  return true;
}

// Handles one key; returns false when the designer is to end.
bool on_key(int key, DesignSession& session, Screen& screen, const std::string& save_path,
            const std::vector<FileIdentity>& keep) {
  // The flag is dropped before the key is looked at. A key other than y or s only closes the
  // question; it is not carried out as a command as well.
  if (screen.asking_to_quit) {
    screen.asking_to_quit = false;
    if (key == 'y' || key == 'Y') return false;
    // Ends the designer only if the save succeeds. Otherwise it goes on, with the reason in the
    // message.
    if (key == 's' || key == 'S')
      return !save(session, save_path, keep, screen.message, screen.saved_to);
    screen.message.clear();
    return true;
  }
  // A message and a mark last until the next key; clicks leave them in place.
  screen.message.clear();
  screen.mark = false;
  const uint8_t now = session.map()[session.chosen_attribute()];
  switch (key) {
    case CACA_KEY_TAB:
    case CACA_KEY_DOWN:
      session.choose_next(1);
      break;
    case CACA_KEY_UP:
      session.choose_next(-1);
      break;
    case 'f':
      // The mask drops the background's bits and wraps F round to 0.
      session.set_foreground((now + 1U) & 0x0FU);
      break;
    case 'F':
      // Adding 15 steps back by one modulo 16 without going below zero: 1F + 0F = 2E, which leaves
      // E.
      session.set_foreground((now + 15U) & 0x0FU);
      break;
    case 'g':
      // After the shift the blink bit is still there as 8, and the mask removes it: 9F gives 9 + 1
      // = 10, which becomes 2.
      session.set_background(((now >> 4) + 1U) & 0x07U);
      break;
    case 'G':
      // Adding 7 steps back by one modulo 8, so 0 goes to 7.
      session.set_background(((now >> 4) + 7U) & 0x07U);
      break;
    case 'k':
      session.toggle_blink();
      break;
    case 'n':
    case CACA_KEY_PAGEDOWN:
      session.show_next(1);
      break;
    case 'p':
    case CACA_KEY_PAGEUP:
      session.show_next(-1);
      break;
    case 'j': {
      unsigned r = 0;
      unsigned c = 0;
      if (session.jump_to_chosen(r, c)) {
        // Looked up after the jump, which may have changed the page shown. The mark uses row and
        // column within the page; the message adds the page's own offsets.
        const StoredPage& page = session.store().pages()[session.shown()];
        screen.mark = true;
        screen.mark_row = r;
        screen.mark_column = c;
        screen.message = hex2(session.chosen_attribute()) + " first at row " +
                         std::to_string(page.upper_row + r) + ", column " +
                         std::to_string(page.left_column + c) + " of this page";
      }
      break;
    }
    case 'o':
      screen.side_by_side = !screen.side_by_side;
      break;
    case 'w':
      screen.warnings = !screen.warnings;
      break;
    case 'u':
      if (!session.undo()) screen.message = "nothing to undo";
      break;
    case 'r':
      if (!session.redo()) screen.message = "nothing to redo";
      break;
    case 's':
      save(session, save_path, keep, screen.message, screen.saved_to);
      break;
    case 'q':
    case CACA_KEY_ESCAPE:
      // With nothing unsaved, quitting needs no question.
      if (!session.unsaved()) return false;
      screen.asking_to_quit = true;
      screen.message =
          "Changes not saved: s saves and quits, y quits without saving, any other key goes on";
      break;
    default:
      break;
  }
  return true;
}

// Finds what was clicked from the positions the last draw stored. The palette is tested first and
// ends the search, so it wins where a low terminal makes it cover the page.
void on_click(int x, int y, DesignSession& session, const Screen& screen) {
  if (y == screen.palette_y) {
    if (x >= kForegroundX && x < kForegroundX + 32) {
      // Column 13 gives (13 - 3) / 2 = 5, and so does column 14.
      session.set_foreground(static_cast<unsigned>(x - kForegroundX) / 2);
    } else if (x >= kBackgroundX && x < kBackgroundX + 16) {
      session.set_background(static_cast<unsigned>(x - kBackgroundX) / 2);
    }
    return;
  }
  const StoredPage& page = session.store().pages()[session.shown()];
  if (y >= screen.page_y && y < screen.page_y + page.rows) {
    const auto r = static_cast<unsigned>(y - screen.page_y);
    if (x >= 0 && x < page.columns) session.choose_cell(r, static_cast<unsigned>(x));
    if (screen.side_by_side && x >= screen.result_x && x < screen.result_x + page.columns) {
      // The same cell is chosen from either side: with 80 columns, a click at 92 is column 92 - 82
      // = 10 of the result.
      session.choose_cell(r, static_cast<unsigned>(x - screen.result_x));
    }
  }
  if (x >= screen.list_x && x < screen.list_x + 20 && y >= screen.list_y &&
      y < screen.list_y + screen.list_rows) {
    // Counted from the first attribute shown: in a list scrolled to 3, the second row is index 4.
    session.choose(screen.list_first + static_cast<std::size_t>(y - screen.list_y));
  }
}

// The lines of the files' reading, printed as ever and kept to be shown on
// the designer's first screen as well: the terminal's screen covers what
// was printed before it opened.
class KeptOutput final : public dos::Output {
 public:
  // Keeps a reference, so the output passed in has to outlive this object.
  explicit KeptOutput(dos::Output& to) : to_(to) {}
  void write(const char* data, std::size_t size) override {
    to_.write(data, size);
    kept_.append(data, size);
  }
  void flush() override { to_.flush(); }
  // What was written, its lines joined by blanks.
  std::string lines() const {
    // Line ends at the close are removed before the others become blanks, so "a\nb\n" gives "a b"
    // with no blank after it.
    std::string joined = kept_;
    while (!joined.empty() && joined.back() == '\n') joined.pop_back();
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    return joined;
  }

 private:
  dos::Output& to_;
  std::string kept_;
};

}  // namespace

// Whatever can stop the designer from starting is dealt with before the loop, while err still
// prints to the ordinary terminal.
int run_design_mode(const ViewOptions& options, const ViewEnvironment& environment,
                    dos::Dos* table_drives, dos::Output& out, dos::Output& err) {
  // The design starts from the table it opens, or changes nothing.
  colour::AttributeMap map{};
  colour::reset_attribute_map(map);
  std::string opened_text;
  if (!options.map_path.empty()) {
    if (table_drives == nullptr ||
        !load_view_map(*table_drives, environment.drive_root, options.map_path, map, err,
                       environment.drives != nullptr)) {
      return kViewFailed;
    }
    // load_view_map gave only the map; the session needs the text too, so that a save can keep its
    // comments and layout.
    if (!read_view_table_text(*table_drives, options.map_path, opened_text)) {
      err.print("hueview: %s: cannot read it again\n", options.map_path.c_str());
      return kViewFailed;
    }
  }
  // A name with a drive or folder is not reused for saving: --map SHOP.TAB saves to SHOP.TAB, but
  // C:\SHOP.TAB leads to DESIGN.TAB unless --save is given.
  const bool plain_name = options.map_path.find_first_of(":\\/") == std::string::npos;
  const std::string save_path = !options.save_path.empty()                ? options.save_path
                                : !options.map_path.empty() && plain_name ? options.map_path
                                                                          : "DESIGN.TAB";
  PageStore store;
  auto buffer = std::make_unique<PageBytes>();
  // The table is never saved over a file being designed, nor over the host
  // file that holds one: a file named by its host path, one on a mapped
  // drive (a file of a mapped folder, or the image that holds it), one
  // that a specification selects, or any disk image of the drives.
  std::vector<FileIdentity> keep = host_identities(options.files);
  keep_mapped_images(keep);
  std::vector<dos::FileIdentity> selected;
  // Null when there are no drives or they do not offer this interface; the lookup of identities
  // below is then skipped.
  auto* const query = dynamic_cast<dos::FileQuery*>(environment.drives);
  KeptOutput reading_err(err);
  for (const std::string& file : options.files) {
    if (is_file_specification(file)) {
      // A negative result ends the run, while a single file that does not read well only leaves a
      // message further down and the other files are still read.
      if (read_selected_files(file, environment.host_drives, {options.menu, options.page}, store,
                              *buffer, reading_err, selected) < 0) {
        return kViewFailed;
      }
      continue;
    }
    dos::FileIdentity identity;
    if (query != nullptr && query->file_identity(file.c_str(), identity)) {
      selected.push_back(identity);
    }
    store.begin_file(file);
    const FileReading reading = read_view_file(
        file, environment.drives, {options.menu, options.page}, nullptr, store, *buffer);
    if (reading.verdict.code != work::kOk) {
      reading_err.print("hueview: %s: %s\n", file.c_str(),
                        verdict_line(reading.verdict, reading.open_error).c_str());
    }
  }
  // Has to be done before the loop, because on_key passes keep to each save.
  for (const dos::FileIdentity& identity : selected) {
    keep.push_back({identity.device, identity.inode});
  }
  bool cells = false;
  // One page with at least one cell is enough.
  for (const StoredPage& page : store.pages()) cells = cells || (page.rows > 0 && page.columns > 0);
  if (!cells) {
    err.print("hueview: --design: the files hold no page with cells\n");
    return kViewFailed;
  }
  // The store is moved into the session, so from here on the pages are reached through
  // session.store().
  DesignSession session(std::move(store), map, opened_text);
  // Passes over empty pages, so that the first screen has cells to show. The check above is what
  // gives this search something to find.
  while (session.store().pages()[session.shown()].rows == 0 ||
         session.store().pages()[session.shown()].columns == 0) {
    session.show_next(1);
  }

  std::string error;
  const std::unique_ptr<CacaLibrary> caca = load_caca(error);
  if (caca == nullptr) {
    err.print("hueview: --design: %s\n", error.c_str());
    return kViewFailed;
  }
  caca_canvas_t* const drawn_on = caca->create_canvas(0, 0);
  // libcaca would open a window where X is at hand; the designer is a
  // terminal program unless CACA_DRIVER says otherwise.
  const char* driver = std::getenv("CACA_DRIVER");
  // An empty CACA_DRIVER counts as not set. With a value, create_display lets libcaca read the
  // variable and choose the driver.
  caca_display_t* display = drawn_on == nullptr ? nullptr
                            : driver != nullptr && driver[0] != '\0'
                                ? caca->create_display(drawn_on)
                                : caca->create_display_with_driver(drawn_on, "ncurses");
  if (display == nullptr) {
    // The canvas was made separately from the display, so it has to be released here when no
    // display came of it.
    if (drawn_on != nullptr) caca->free_canvas(drawn_on);
    err.print("hueview: --design: cannot open the terminal\n");
    return kViewFailed;
  }
  const Canvas canvas{*caca, drawn_on};
  caca->set_display_title(display, "hueview --design");
  Screen screen;
  // Shows what was reported while reading; the first key clears it.
  screen.message = reading_err.lines();
  bool going = true;
  while (going) {
    draw(canvas, session, screen);
    caca->refresh_display(display);
    caca_event_t event;
    // The timeout of -1 waits without limit. A return of 0 brings no event, so the loop draws and
    // waits again.
    if (caca->get_event(
            display,
            CACA_EVENT_KEY_PRESS | CACA_EVENT_MOUSE_PRESS | CACA_EVENT_RESIZE | CACA_EVENT_QUIT,
            &event, -1) == 0) {
      continue;
    }
    switch (caca->get_event_type(&event)) {
      case CACA_EVENT_KEY_PRESS:
        going = on_key(caca->get_event_key_ch(&event), session, screen, save_path, keep);
        break;
      case CACA_EVENT_MOUSE_PRESS:
        on_click(caca->get_mouse_x(display), caca->get_mouse_y(display), session, screen);
        break;
      case CACA_EVENT_QUIT:
        // Treated as the key q, so closing the display also asks about unsaved changes.
        going = on_key('q', session, screen, save_path, keep);
        break;
      default:
        break;
    }
  }
  // The display goes first, since libcaca does not free a canvas that a display still uses. It
  // also gives the terminal back before the lines below are printed.
  caca->free_display(display);
  caca->free_canvas(drawn_on);
  // Tested before saved_to: a design saved once, changed again and then left with y is reported as
  // not saved.
  if (session.unsaved()) {
    out.print("hueview: the design was not saved\n");
  } else if (!screen.saved_to.empty()) {
    out.print("hueview: saved %s\n", screen.saved_to.c_str());
  }
  return kViewClean;
}

}  // namespace hueshift::view
