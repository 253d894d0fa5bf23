#include "menufile/converter.h"

#include <algorithm>
#include <cstddef>

#include "driver/convert_error.h"
#include "menufile/work_file.h"

namespace hueshift::menufile {

namespace {

// The longest piece of a page that goes through the work buffer at once. It
// is even, so every attribute byte of the page stays at an odd offset of its
// piece.
constexpr uint16_t kPieceLimit = static_cast<uint16_t>(driver::kPageBufferSize);
static_assert(driver::kPageBufferSize % 2 == 0 && driver::kPageBufferSize <= 0xFFFF);

}  // namespace

Converter::Converter(dos::Dos& dos, dos::Output& out, driver::RunState& run,
                     const colour::AttributeMap& map, driver::PageBuffer& page)
    : dos_(dos), out_(out), run_(run), map_(map), page_(page) {}

uint16_t Converter::convert_file() {
  // A stop asked for before this file leaves it alone, unannounced.
  if (dos_.stop_requested() != 0) {
    run_.error_code = driver::kInterrupted;
    return run_.error_code;
  }
  ++run_.files_selected;

  // Full path: the directory part the walk left in current_path, then the
  // entry's name, cut where the buffer ends.
  auto& path = run_.current_path;
  const std::size_t start = std::min<std::size_t>(run_.current_path_length, driver::kMaxPathText);
  const auto& name = run_.find_record.name;
  std::size_t n = 0;
  while (n < name.size() && name[n] != '\0' && start + n < driver::kMaxPathText) {
    path[start + n] = name[n];
    ++n;
  }
  path[start + n] = '\0';

  out_.print("\n");
  out_.print("File: %s\n", path.data());

  run_.error_code = open_work_file(dos_, run_, dos::kOpenReadWrite);
  if (run_.error_code != 0) return run_.error_code;

  run_.position = 0;
  run_.menu_number = 0;
  while (run_.position < run_.file_size) {
    run_.error_code = convert_menu();
    if (run_.error_code == driver::kInterrupted) {
      // Every page written so far is whole; the file is closed before the
      // run ends.
      driver::close_work_file(dos_, run_);
      return run_.error_code;
    }
    if (run_.error_code != 0) return run_.error_code;
  }
  driver::close_work_file(dos_, run_);
  return 0;
}

uint16_t Converter::convert_menu() {
  ++run_.menu_number;
  run_.page_number = 0;
  const uint16_t header_result = read_menu_header();
  if (header_result != 0) return header_result;
  for (unsigned i = 0; i < menu_header_.page_count; ++i) {
    const uint16_t page_result = convert_page();
    if (page_result != 0) return page_result;
    // A stop is honoured here, between pages, never inside one.
    if (dos_.stop_requested() != 0) return driver::kInterrupted;
  }
  return 0;
}

uint16_t Converter::read_menu_header() {
  constexpr uint16_t kHeaderSize = sizeof(MenuHeader);
  if (dos_.sys_read(run_.work_handle, &menu_header_, kHeaderSize) != kHeaderSize) {
    return driver::kReadFailed;
  }
  run_.position += kHeaderSize;
  if (!header_is_acceptable(menu_header_)) return driver::kBadData;

  if (menu_header_.field_count != 0) {
    const uint16_t table_size =
        static_cast<uint16_t>(menu_header_.field_count * sizeof(FieldEntry));
    if (dos_.sys_read(run_.work_handle, field_table_.data(), table_size) != table_size) {
      return driver::kReadFailed;
    }
    run_.position += table_size;
  }
  if (run_.verbose != 0) dump_menu_header();
  return 0;
}

uint16_t Converter::convert_page() {
  ++run_.page_number;

  // A page longer than the work buffer goes through it in consecutive
  // pieces; the file ends exactly as if the page had been translated whole.
  uint16_t remaining = menu_header_.page_size;
  uint16_t result = 0;
  const char* status = "converted ok";
  if (remaining > kPieceLimit) {
    // Such a page is read through once before anything is written, so that
    // a page that cannot be read whole is left as it was, like any other.
    result = check_whole_page();
    if (result == driver::kReadFailed) status = "failed to read";
    if (result == driver::kSeekFailed) status = "error occured";
  }
  // At least one piece, so that a page of 0 bytes is read and written too.
  bool more = result == 0;
  while (more) {
    const uint16_t piece = std::min(remaining, kPieceLimit);
    if (dos_.sys_read(run_.work_handle, page_.data(), piece) != piece) {
      result = driver::kReadFailed;
      status = "failed to read";
      break;
    }
    run_.position += piece;
    result = rewrite_page(piece);
    if (result != 0) {
      status = "error occured";
      break;
    }
    remaining = static_cast<uint16_t>(remaining - piece);
    more = remaining != 0;
  }

  if (result != 0 || run_.verbose != 0) {
    out_.print("Menu%3d: Page%3d: %s\n", static_cast<int>(run_.menu_number),
               static_cast<int>(run_.page_number), status);
  }
  return result;
}

uint16_t Converter::check_whole_page() {
  const int32_t start = run_.position;
  uint16_t remaining = menu_header_.page_size;
  while (remaining != 0) {
    const uint16_t piece = std::min(remaining, kPieceLimit);
    if (dos_.sys_read(run_.work_handle, page_.data(), piece) != piece) return driver::kReadFailed;
    remaining = static_cast<uint16_t>(remaining - piece);
  }
  if (dos_.sys_seek(run_.work_handle, start, dos::kSeekFromStart) != start) {
    return driver::kSeekFailed;
  }
  return 0;
}

uint16_t Converter::rewrite_page(uint16_t length) {
  // Nothing longer than the work buffer is written from it.
  if (length > page_.size()) return driver::kWriteFailed;
  // position already counts the bytes just read.
  const int32_t start = run_.position - static_cast<int32_t>(length);
  if (dos_.sys_seek(run_.work_handle, start, dos::kSeekFromStart) != start) {
    return driver::kSeekFailed;
  }
  colour::translate_attributes(map_, page_.data(), length);
  if (dos_.sys_write(run_.work_handle, page_.data(), length) != length) {
    return driver::kWriteFailed;
  }
  return 0;
}

void Converter::dump_menu_header() {
  const MenuHeader& h = menu_header_;
  out_.print("=================================================\n");
  out_.print("Function search  ID=%04x\n", static_cast<unsigned>(h.function_search_id));
  out_.print("Upper   row  number=%02u", static_cast<unsigned>(h.upper_row));
  out_.print("     Lower   row  number=%02u\n", static_cast<unsigned>(h.lower_row));
  out_.print("Left  column number=%02u", static_cast<unsigned>(h.left_column));
  out_.print("     Right column number=%02u\n", static_cast<unsigned>(h.right_column));
  out_.print("Number  of   pages =%02u\n", static_cast<unsigned>(h.page_count));
  out_.print("Number  of   fields=%02u\n", static_cast<unsigned>(h.field_count));
  for (unsigned i = 0; i < h.field_count; ++i) {
    const FieldEntry& f = field_table_[i];
    out_.print("Field %2u (row,from_col,till_col)=%02u,%02u,%02u\n", i,
               static_cast<unsigned>(f.row), static_cast<unsigned>(f.from_col),
               static_cast<unsigned>(f.till_col));
  }
}

}  // namespace hueshift::menufile
