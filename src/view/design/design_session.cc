/*
 * Keeps the map under design and relates it to the stored pages. The constructor counts the
 * attributes on the pages once, and the choosing methods move through the resulting list. Every
 * edit goes through set(), which records the old and the new value, so undo and redo only have to
 * write one of them back. Whether there is unsaved work is found by comparing maps, so undoing
 * back to the saved map counts as saved.
 */
#include "view/design/design_session.h"

#include "view/design/designed_table.h"

namespace hueshift::view {

DesignSession::DesignSession(PageStore pages, const colour::AttributeMap& map,
                             std::string opened_text)
    : store_(std::move(pages)), map_(map), saved_(map), opened_text_(std::move(opened_text)) {
  for (const StoredPage& page : store_.pages()) {
    // count_page_colours takes a record, so one is rebuilt from what the store kept of the page.
    RecordInfo record;
    record.menu_number = page.menu;
    record.header.upper_row = page.upper_row;
    record.header.left_column = page.left_column;
    record.header.row_count = page.rows;
    record.header.column_count = page.columns;
    count_page_colours(record, page.page, page.bytes.data(),
                       static_cast<uint16_t>(page.bytes.size()), census_);
  }
  for (unsigned a = 0; a < census_.size(); ++a) {
    if (census_[a].cells != 0) attributes_.push_back(static_cast<uint8_t>(a));
  }
}

void DesignSession::choose(std::size_t index) {
  if (index < attributes_.size()) chosen_ = index;
}

void DesignSession::choose_next(int step) {
  if (attributes_.empty()) return;
  const auto n = static_cast<long>(attributes_.size());
  // Goes round in both directions: % keeps the sign of a negative number, so n is added before the
  // second %. With 3 attributes, index 0 and step -1 give (-1 + 3) % 3 = 2.
  chosen_ = static_cast<std::size_t>(((static_cast<long>(chosen_) + step) % n + n) % n);
}

bool DesignSession::choose_cell(unsigned r, unsigned c) {
  if (store_.pages().empty()) return false;
  const StoredPage& page = store_.pages()[shown_];
  uint8_t character = 0;
  uint8_t attribute = 0;
  // On failure the choice stays as it was.
  if (r >= page.rows || c >= page.columns || !page.cell(r, c, character, attribute)) return false;
  for (std::size_t i = 0; i < attributes_.size(); ++i) {
    if (attributes_[i] == attribute) chosen_ = i;
  }
  return true;
}

void DesignSession::show_next(int step) {
  const auto n = static_cast<long>(store_.pages().size());
  if (n == 0) return;
  shown_ = static_cast<std::size_t>(((static_cast<long>(shown_) + step) % n + n) % n);
}

bool DesignSession::jump_to_chosen(unsigned& r, unsigned& c) {
  const std::size_t n = store_.pages().size();
  const uint8_t wanted = chosen_attribute();
  // Begins one page on and reaches the shown page last, at k == n, so repeated jumps visit the
  // pages in turn. Without pages the loop body, and with it `% n`, is not reached.
  for (std::size_t k = 1; k <= n; ++k) {
    const std::size_t p = (shown_ + k) % n;
    const StoredPage& page = store_.pages()[p];
    for (unsigned row = 0; row < page.rows; ++row) {
      for (unsigned column = 0; column < page.columns; ++column) {
        uint8_t character = 0;
        uint8_t attribute = 0;
        if (page.cell(row, column, character, attribute) && attribute == wanted) {
          shown_ = p;
          r = row;
          c = column;
          return true;
        }
      }
    }
  }
  return false;
}

void DesignSession::set(uint8_t value) {
  if (attributes_.empty()) return;
  const uint8_t a = chosen_attribute();
  // Setting the value already there is no step and leaves redo intact.
  if (map_[a] == value) return;
  undo_.push_back({a, map_[a], value});
  redo_.clear();
  map_[a] = value;
}

void DesignSession::set_foreground(unsigned value) {
  // Starts from the mapped value, not the attribute itself, so earlier edits to the background and
  // blink bits survive: 1F with 14 becomes 1E.
  const uint8_t now = map_[chosen_attribute()];
  set(static_cast<uint8_t>((now & 0xF0U) | (value & 0x0FU)));
}

void DesignSession::set_background(unsigned value) {
  // 0x8F keeps the blink bit and the foreground: 1F with 4 becomes 4F.
  const uint8_t now = map_[chosen_attribute()];
  set(static_cast<uint8_t>((now & 0x8FU) | ((value & 0x07U) << 4)));
}

void DesignSession::toggle_blink() { set(static_cast<uint8_t>(map_[chosen_attribute()] ^ 0x80U)); }

bool DesignSession::undo() {
  if (undo_.empty()) return false;
  const Change change = undo_.back();
  undo_.pop_back();
  map_[change.attribute] = change.before;
  redo_.push_back(change);
  return true;
}

bool DesignSession::redo() {
  if (redo_.empty()) return false;
  const Change change = redo_.back();
  redo_.pop_back();
  map_[change.attribute] = change.after;
  undo_.push_back(change);
  return true;
}

bool DesignSession::table_text(std::string& text, std::string& error) {
  return designed_table(opened_text_, map_, text, error);
}

std::vector<ColourWarning> DesignSession::warnings() const {
  return find_colour_warnings(store_.pages(), map_);
}

}  // namespace hueshift::view
