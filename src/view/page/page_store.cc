/*
 * Copies each page's original bytes, not the mapped ones, into storage of its own, since the
 * caller's bytes last only for the call.
 */
#include "view/page/page_store.h"

namespace hueshift::view {

void PageStore::on_page(const DrawnPage& page) {
  StoredPage stored;
  // The latest name begun: 1 after two begin_file calls.
  stored.file = files_.empty() ? 0 : files_.size() - 1;
  stored.menu = page.record->menu_number;
  stored.page = page.page_number;
  stored.upper_row = page.record->header.upper_row;
  stored.left_column = page.record->header.left_column;
  stored.rows = page.original.rows;
  stored.columns = page.original.columns;
  stored.bytes.assign(page.original.bytes, page.original.bytes + page.original.length);
  pages_.push_back(std::move(stored));
}

}  // namespace hueshift::view
