/*
 * Reads a menu file from start to end and reports its records and pages to a visitor, along with a
 * Verdict on how far the reading got. scan_menu_file opens and measures the file, then
 * scan_records walks header, field table and pages, taking each through read_piece. The verdict's
 * place is set before each read, so an early return leaves it pointing at the piece that failed.
 */
#include "view/menu_scan.h"

#include "driver/convert_error.h"

namespace hueshift::view {

namespace {

// Reads `count` bytes; records in `verdict` how many of them the file held
// when it held fewer. Returns true when all of them were read.
bool read_piece(dos::Dos& dos, int16_t handle, void* buffer, uint16_t count, Verdict& verdict,
                int32_t position) {
  // The result is 32 bits wide, so a count above 32767 does not look negative. With 100 bytes
  // wanted and 40 left, wanted is 100 and present 40; a read error counts as 0 present.
  const int32_t moved = dos.sys_read(handle, buffer, count);
  if (moved == count) return true;
  verdict.code = driver::kReadFailed;
  verdict.offset = position;
  verdict.wanted = count;
  verdict.present = moved < 0 ? 0 : moved;
  return false;
}

// Walks the records from offset 0 while the reading stays within the file.
void scan_records(dos::Dos& dos, int16_t handle, ScanVisitor& visitor, PageBytes& page,
                  Verdict& verdict) {
  // One table is reused for all records, so a visitor that needs the fields after the next record
  // is read must copy them.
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

    verdict.piece = Piece::kHeader;
    if (!read_piece(dos, handle, &record.header, sizeof(menufile::MenuHeader), verdict, position)) {
      return;
    }
    // Checked before the counts in the header are used; position has not moved yet, so the offset
    // is that of the header.
    if (!menufile::header_is_acceptable(record.header)) {
      verdict.code = driver::kBadData;
      verdict.offset = position;
      return;
    }
    position += static_cast<int32_t>(sizeof(menufile::MenuHeader));

    const uint16_t field_count = record.header.field_count;
    if (field_count != 0) {
      verdict.piece = Piece::kFieldTable;
      const auto table_size = static_cast<uint16_t>(field_count * sizeof(menufile::FieldEntry));
      if (!read_piece(dos, handle, fields.data(), table_size, verdict, position)) return;
      position += table_size;
    }
    // Called once the table is complete and before the first page; a record cut short in its table
    // is not reported.
    visitor.on_record(record);

    verdict.piece = Piece::kPage;
    const uint16_t page_size = record.header.page_size;
    for (unsigned p = 1; p <= record.header.page_count; ++p) {
      verdict.page = static_cast<uint16_t>(p);
      if (!read_piece(dos, handle, page.data(), page_size, verdict, position)) return;
      visitor.on_page(record, verdict.page, position, page.data(), page_size);
      position += page_size;
      // Counts whole pages. If the third page of the first record is cut short, pages is 2,
      // records is 0 and page is 3.
      ++verdict.pages;
    }
    ++verdict.records;
  }
  // Reached when the records end with the file, or at once for an empty file, so no piece is
  // named.
  verdict.piece = Piece::kNone;
  verdict.menu = 0;
  verdict.page = 0;
  verdict.offset = position;
}

}  // namespace

Verdict scan_menu_file(dos::Dos& dos, const char* path, ScanVisitor& visitor, PageBytes& page) {
  Verdict verdict;
  const int32_t attributes = dos.sys_get_attributes(path);
  // The sign is tested first because -1, the failure value, has all bits set and would pass for
  // read-only.
  verdict.read_only = attributes >= 0 && (attributes & dos::kAttrReadOnly) != 0;

  const int16_t handle = dos.sys_open(path, dos::kOpenRead);
  if (handle < 0) {
    verdict.code = driver::kCannotOpen;
    return verdict;
  }
  verdict.file_size = dos.sys_seek(handle, 0, dos::kSeekFromEnd);
  if (verdict.file_size < 0) {
    verdict.file_size = 0;
    verdict.code = driver::kCannotSeekToEof;
  } else if (dos.sys_seek(handle, 0, dos::kSeekFromStart) != 0) {
    verdict.code = driver::kCannotSeekToBof;
  } else {
    scan_records(dos, handle, visitor, page, verdict);
    // hueshift cannot open a read-only file for writing: that stops it before
    // anything else, however sound the records are.
    if (verdict.read_only) {
      // Replaces the code alone: the counts and the place found by the scan stay in the verdict.
      verdict.code = driver::kCannotOpen;
    }
  }
  dos.sys_close(handle);
  return verdict;
}

}  // namespace hueshift::view
