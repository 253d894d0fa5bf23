#include "menufile/converter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "menufile/record_reader.h"

namespace hueshift::menufile {

namespace {

// The longest piece of a page that goes through the work buffer at once. It
// is even, so every attribute byte of the page stays at an odd offset of its
// piece.
constexpr uint16_t kPieceLimit = static_cast<uint16_t>(work::kPageBufferSize);
static_assert(work::kPageBufferSize % 2 == 0 && work::kPageBufferSize <= 0xFFFF);

}  // namespace

Converter::Converter(dos::Dos& dos, dos::Output& out, work::WorkFile& work,
                     const dos::FindRecord& find_record, const colour::AttributeMap& map,
                     work::PageBuffer& page)
    : dos_(dos), out_(out), work_(work), find_record_(find_record), map_(map), page_(page) {}

work::ConvertError Converter::convert_file() {
  return convert_entry(find_record_.name.data(), find_record_.name.size());
}

work::ConvertError Converter::convert_named_file(const char* directory, const char* name) {
  work::set_current_path(work_, directory);
  work_.current_path_length = static_cast<uint16_t>(std::strlen(work_.current_path.data()));
  return convert_entry(name, std::strlen(name));
}

work::ConvertError Converter::convert_entry(const char* name, std::size_t name_size) {
  // A stop asked for before this file leaves it alone, unannounced.
  if (dos_.stop_requested() != 0) {
    error_code_ = work::kInterrupted;
    return error_code_;
  }
  ++files_selected_;

  // Full path: the directory part the walk left in current_path, then the
  // entry's name, cut where the buffer ends.
  auto& path = work_.current_path;
  const std::size_t start = std::min<std::size_t>(work_.current_path_length, work::kMaxPathText);
  std::size_t n = 0;
  while (n < name_size && name[n] != '\0' && start + n < work::kMaxPathText) {
    path[start + n] = name[n];
    ++n;
  }
  path[start + n] = '\0';

  out_.print("\n");
  out_.print("File: %s\n", path.data());

  error_code_ = work::open_work_file(dos_, work_, dos::kOpenReadWrite);
  if (error_code_ != work::kOk) return error_code_;

  work_.position = 0;
  menu_number_ = 0;
  while (work_.position < work_.file_size) {
    error_code_ = convert_menu();
    if (error_code_ == work::kInterrupted) {
      // Every page written so far is whole; the file is closed before the
      // run ends.
      work::close_work_file(dos_, work_);
      return error_code_;
    }
    if (error_code_ != work::kOk) return error_code_;
  }
  work::close_work_file(dos_, work_);
  return work::kOk;
}

work::ConvertError Converter::convert_menu() {
  ++menu_number_;
  page_number_ = 0;
  const work::ConvertError header_result = read_menu_header();
  if (header_result != work::kOk) return header_result;
  for (unsigned i = 0; i < menu_header_.page_count; ++i) {
    const work::ConvertError page_result = convert_page();
    if (page_result != work::kOk) return page_result;
    // A stop is honoured here, between pages, never inside one.
    if (dos_.stop_requested() != 0) return work::kInterrupted;
  }
  return work::kOk;
}

work::ConvertError Converter::read_menu_header() {
  const RecordRead read =
      read_record_header(dos_, work_.work_handle, work_.position, menu_header_, field_table_);
  if (read.code != work::kOk) return read.code;
  if (verbose_) dump_menu_header();
  return work::kOk;
}

work::ConvertError Converter::convert_page() {
  ++page_number_;

  // A page longer than the work buffer goes through it in consecutive
  // pieces; the file ends exactly as if the page had been translated whole.
  uint16_t remaining = menu_header_.page_size;
  work::ConvertError result = work::kOk;
  const char* status = "converted ok";
  if (remaining > kPieceLimit) {
    // Such a page is read through once before anything is written, so that
    // a page that cannot be read whole is left as it was, like any other.
    result = check_whole_page();
    if (result == work::kReadFailed) status = "failed to read";
    if (result == work::kSeekFailed) status = "error occured";
  }
  // At least one piece, so that a page of 0 bytes is read and written too.
  bool more = result == work::kOk;
  while (more) {
    const uint16_t piece = std::min(remaining, kPieceLimit);
    if (dos_.sys_read(work_.work_handle, page_.data(), piece) != piece) {
      result = work::kReadFailed;
      status = "failed to read";
      break;
    }
    work_.position += piece;
    result = rewrite_page(piece);
    if (result != work::kOk) {
      status = "error occured";
      break;
    }
    remaining = static_cast<uint16_t>(remaining - piece);
    more = remaining != 0;
  }

  if (result != work::kOk || verbose_) {
    out_.print("Menu%3d: Page%3d: %s\n", static_cast<int>(menu_number_),
               static_cast<int>(page_number_), status);
  }
  return result;
}

work::ConvertError Converter::check_whole_page() {
  const int32_t start = work_.position;
  uint16_t remaining = menu_header_.page_size;
  while (remaining != 0) {
    const uint16_t piece = std::min(remaining, kPieceLimit);
    if (dos_.sys_read(work_.work_handle, page_.data(), piece) != piece) return work::kReadFailed;
    remaining = static_cast<uint16_t>(remaining - piece);
  }
  if (dos_.sys_seek(work_.work_handle, start, dos::kSeekFromStart) != start) {
    return work::kSeekFailed;
  }
  return work::kOk;
}

work::ConvertError Converter::rewrite_page(uint16_t length) {
  // Nothing longer than the work buffer is written from it.
  if (length > page_.size()) return work::kWriteFailed;
  // position already counts the bytes just read.
  const int32_t start = work_.position - static_cast<int32_t>(length);
  if (dos_.sys_seek(work_.work_handle, start, dos::kSeekFromStart) != start) {
    return work::kSeekFailed;
  }
  colour::translate_attributes(map_, page_.data(), length);
  if (dos_.sys_write(work_.work_handle, page_.data(), length) != length) {
    return work::kWriteFailed;
  }
  return work::kOk;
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
