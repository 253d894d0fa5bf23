#include "view/page/menu_scan.h"

#include "menufile/record_reader.h"
#include "work/convert_error.h"

namespace hueshift::view {

namespace {

// Reads a page of `count` bytes; records in `verdict` how many of them the
// file held when it held fewer. Returns true when all of them were read.
bool read_page(dos::Dos& dos, int16_t handle, void* buffer, uint16_t count, Verdict& verdict,
               int32_t position) {
  const int32_t moved = dos.sys_read(handle, buffer, count);
  if (moved == count) return true;
  verdict.code = work::kReadFailed;
  verdict.offset = position;
  verdict.wanted = count;
  verdict.present = moved < 0 ? 0 : moved;
  return false;
}

// Copies where the record reader stopped into `verdict`.
void note_record_failure(const menufile::RecordRead& read, Verdict& verdict) {
  verdict.code = read.code;
  verdict.piece =
      read.piece == menufile::RecordPiece::kFieldTable ? Piece::kFieldTable : Piece::kHeader;
  verdict.offset = read.offset;
  if (read.code == work::kReadFailed) {
    verdict.wanted = read.wanted;
    verdict.present = read.present;
  }
}

// Walks the records from offset 0 while the reading stays within the file.
void scan_records(dos::Dos& dos, int16_t handle, ScanVisitor& visitor, PageBytes& page,
                  Verdict& verdict) {
  menufile::FieldTable fields{};
  RecordInfo record;
  record.fields = &fields;
  int32_t position = 0;
  uint16_t menu_number = 0;
  while (position < verdict.file_size) {
    ++menu_number;
    record.menu_number = menu_number;
    record.offset = position;
    verdict.menu = menu_number;
    verdict.page = 0;

    const menufile::RecordRead read =
        menufile::read_record_header(dos, handle, position, record.header, fields);
    if (read.code != work::kOk) {
      note_record_failure(read, verdict);
      return;
    }
    visitor.on_record(record);

    verdict.piece = Piece::kPage;
    const uint16_t page_size = record.header.page_size;
    for (unsigned p = 1; p <= record.header.page_count; ++p) {
      verdict.page = static_cast<uint16_t>(p);
      if (!read_page(dos, handle, page.data(), page_size, verdict, position)) return;
      visitor.on_page(record, verdict.page, position, page.data(), page_size);
      position += page_size;
      ++verdict.pages;
    }
    ++verdict.records;
  }
  verdict.piece = Piece::kNone;
  verdict.menu = 0;
  verdict.page = 0;
  verdict.offset = position;
}

}  // namespace

Verdict scan_menu_file(dos::Dos& dos, const char* path, ScanVisitor& visitor, PageBytes& page,
                       dos::FileQuery* writer, const char* writer_path) {
  Verdict verdict;
  if (writer != nullptr) {
    verdict.refusal = writer->check_open(writer_path != nullptr ? writer_path : path,
                                         dos::kOpenReadWrite, verdict.refusal_detail);
    verdict.read_only = verdict.refusal != dos::OpenRefusal::kNone;
  } else {
    const int32_t attributes = dos.sys_get_attributes(path);
    verdict.read_only = attributes >= 0 && (attributes & dos::kAttrReadOnly) != 0;
    if (verdict.read_only) verdict.refusal = dos::OpenRefusal::kReadOnly;
  }

  const int16_t handle = dos.sys_open(path, dos::kOpenRead);
  if (handle < 0) {
    verdict.code = work::kCannotOpen;
    if (writer != nullptr) {
      // Why reading failed, where the writing check did not already say.
      if (verdict.refusal == dos::OpenRefusal::kNone) {
        verdict.refusal = writer->check_open(writer_path != nullptr ? writer_path : path,
                                             dos::kOpenRead, verdict.refusal_detail);
      }
      verdict.read_only = false;
    }
    return verdict;
  }
  verdict.file_size = dos.sys_seek(handle, 0, dos::kSeekFromEnd);
  if (verdict.file_size < 0) {
    verdict.file_size = 0;
    verdict.code = work::kCannotSeekToEof;
  } else if (dos.sys_seek(handle, 0, dos::kSeekFromStart) != 0) {
    verdict.code = work::kCannotSeekToBof;
  } else {
    scan_records(dos, handle, visitor, page, verdict);
    // hueshift cannot open such a file for writing: that stops it before
    // anything else, however sound the records are.
    if (verdict.read_only) {
      verdict.code = work::kCannotOpen;
    }
  }
  dos.sys_close(handle);
  return verdict;
}

}  // namespace hueshift::view
