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
  if (run_ != nullptr && work_.file_size > 0 &&
      run_->make_room(static_cast<std::size_t>(work_.file_size)) >=
          static_cast<std::size_t>(work_.file_size)) {
    error_code_ = convert_whole_file();
    if (error_code_ != work::kOk && error_code_ != work::kInterrupted) return error_code_;
    work::close_work_file(dos_, work_);
    return error_code_;
  }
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
  if (run_ != nullptr && menu_header_.page_size != 0 && run_->size() >= menu_header_.page_size) {
    return convert_pages_in_runs();
  }
  for (unsigned i = 0; i < menu_header_.page_count; ++i) {
    const work::ConvertError page_result = convert_page();
    if (page_result != work::kOk) return page_result;
    // A stop is honoured here, between pages, never inside one.
    if (dos_.stop_requested() != 0) return work::kInterrupted;
  }
  return work::kOk;
}

unsigned Converter::pages_present(std::size_t present, std::size_t start) const {
  const uint16_t page_size = menu_header_.page_size;
  const unsigned count = menu_header_.page_count;
  if (page_size == 0) return count;
  return static_cast<unsigned>(std::min<std::size_t>(count, (present - start) / page_size));
}

Converter::Span Converter::translate_present_pages(std::size_t present) {
  uint8_t* const data = run_->data();
  Span span;
  int32_t position = 0;
  while (position < work_.file_size) {
    const auto at = static_cast<std::size_t>(position);
    if (take_record_header(data + at, present - at, position, menu_header_, field_table_).code !=
        work::kOk) {
      break;
    }
    const auto start = static_cast<std::size_t>(position);
    const unsigned whole = pages_present(present, start);
    const std::size_t length = std::size_t{whole} * menu_header_.page_size;
    if (length != 0) {
      // Every page starts at an even offset of the file (headers, field
      // tables and pages are all of even size), so translating the pages
      // where they lie keeps their attribute bytes at odd offsets.
      colour::translate_attributes(map_, data + start, length);
      if (span.end == 0) span.start = start;
      span.end = start + length;
    }
    if (whole < menu_header_.page_count) break;
    position += static_cast<int32_t>(length);
  }
  return span;
}

work::ConvertError Converter::convert_whole_file() {
  const auto size = static_cast<uint32_t>(work_.file_size);
  uint8_t* const data = run_->data();
  const int32_t got = dos_.sys_read(work_.work_handle, data, size);
  // The file as far as the read went: a piece that goes beyond it is one
  // that a read of its own would have found cut short (a read stops where
  // the file ends or the host fails, and fails outright only when that is
  // where it began).
  const auto present = static_cast<std::size_t>(got < 0 ? 0 : got);

  // Every page read whole is translated where it lies, and the span from
  // the first page to the end of the last one goes back with one seek and
  // one write; the headers and field tables between them go back as they
  // were read.
  const Span span = translate_present_pages(present);
  std::size_t reached = span.end;  // what was written back
  work::ConvertError write_error = work::kOk;
  if (span.end != 0) {
    const auto start = static_cast<int32_t>(span.start);
    const auto length = static_cast<uint32_t>(span.end - span.start);
    if (dos_.sys_seek(work_.work_handle, start, dos::kSeekFromStart) != start) {
      write_error = work::kSeekFailed;
      reached = span.start;
    } else if (const int32_t written = dos_.sys_write(work_.work_handle, data + start, length);
               written != static_cast<int32_t>(length)) {
      write_error = work::kWriteFailed;
      reached = span.start + static_cast<std::size_t>(std::max(written, 0));
    }
  }

  // The records once more, reported as the page-by-page loop reports them:
  // the pages written whole converted, the first one that was not failing,
  // as does the first piece that was not read whole.
  while (work_.position < work_.file_size) {
    ++menu_number_;
    page_number_ = 0;
    const auto at = static_cast<std::size_t>(work_.position);
    const RecordRead read =
        take_record_header(data + at, present - at, work_.position, menu_header_, field_table_);
    if (read.code != work::kOk) return read.code;
    if (verbose_) dump_menu_header();
    const uint16_t page_size = menu_header_.page_size;
    const auto start = static_cast<std::size_t>(work_.position);
    const unsigned whole = pages_present(present, start);
    for (unsigned i = 0; i < whole; ++i) {
      if (write_error != work::kOk && page_size != 0 &&
          start + std::size_t{i + 1} * page_size > reached) {
        report_page("error occured", true);
        return write_error;
      }
      report_page("converted ok", false);
    }
    work_.position += static_cast<int32_t>(std::size_t{whole} * page_size);
    if (whole < menu_header_.page_count) {
      report_page("failed to read", true);
      return work::kReadFailed;
    }
    // A stop is honoured once every page written is reported, never before.
    if (span.end != 0 && static_cast<std::size_t>(work_.position) == span.end &&
        dos_.stop_requested() != 0) {
      return work::kInterrupted;
    }
  }
  return work::kOk;
}

work::ConvertError Converter::convert_pages_in_runs() {
  const uint16_t page_size = menu_header_.page_size;
  const auto per_run = static_cast<unsigned>(run_->size() / page_size);
  unsigned done = 0;
  while (done < menu_header_.page_count) {
    const unsigned count = std::min(menu_header_.page_count - done, per_run);
    const auto length = static_cast<uint32_t>(count * page_size);
    const int32_t got = dos_.sys_read(work_.work_handle, run_->data(), length);
    // The pages read whole are converted, and the first one not read whole
    // fails as its own read would have: a read stops where the file ends or
    // where the host fails, and fails outright (-1) only when that is where
    // it began.
    const unsigned whole = got <= 0 ? 0u : static_cast<unsigned>(got) / page_size;
    const int32_t start = work_.position;
    work_.position += static_cast<int32_t>(whole * page_size);
    if (whole != 0) {
      const work::ConvertError result = write_run(run_->data(), start, whole, page_size);
      if (result != work::kOk) return result;
    }
    if (whole < count) {
      report_page("failed to read", true);
      return work::kReadFailed;
    }
    done += count;
    // A stop is honoured here, between runs of pages, never inside one.
    if (dos_.stop_requested() != 0) return work::kInterrupted;
  }
  return work::kOk;
}

work::ConvertError Converter::write_run(uint8_t* data, int32_t start, unsigned count,
                                        uint16_t page_size) {
  if (dos_.sys_seek(work_.work_handle, start, dos::kSeekFromStart) != start) {
    report_page("error occured", true);
    return work::kSeekFailed;
  }
  const auto length = static_cast<uint32_t>(count * page_size);
  // Every page starts at an even offset of the run (page sizes are even),
  // so the run's odd offsets are the pages' attribute bytes.
  colour::translate_attributes(map_, data, length);
  const int32_t written = dos_.sys_write(work_.work_handle, data, length);
  const unsigned whole =
      written == static_cast<int32_t>(length)
          ? count
          : (written <= 0 || page_size == 0 ? 0u : static_cast<unsigned>(written) / page_size);
  for (unsigned i = 0; i < whole; ++i) report_page("converted ok", false);
  if (written != static_cast<int32_t>(length)) {
    report_page("error occured", true);
    return work::kWriteFailed;
  }
  return work::kOk;
}

void Converter::report_page(const char* status, bool failed) {
  ++page_number_;
  if (failed || verbose_) {
    out_.print("Menu%3d: Page%3d: %s\n", static_cast<int>(menu_number_),
               static_cast<int>(page_number_), status);
  }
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
