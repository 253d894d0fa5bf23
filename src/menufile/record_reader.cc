#include "menufile/record_reader.h"

namespace hueshift::menufile {

namespace {

// Reads `count` bytes at `position` as `piece`. Returns true when all of them
// were read; otherwise fills `result` with what fell short.
bool read_piece(dos::Dos& dos, int16_t handle, void* buffer, uint16_t count, RecordPiece piece,
                int32_t position, RecordRead& result) {
  const int32_t moved = dos.sys_read(handle, buffer, count);
  if (moved == count) return true;
  result.code = work::kReadFailed;
  result.piece = piece;
  result.offset = position;
  result.wanted = count;
  result.present = moved < 0 ? 0 : moved;
  return false;
}

}  // namespace

RecordRead read_record_header(dos::Dos& dos, int16_t handle, int32_t& position, MenuHeader& header,
                              FieldTable& fields) {
  RecordRead result;
  constexpr uint16_t kHeaderSize = sizeof(MenuHeader);
  if (!read_piece(dos, handle, &header, kHeaderSize, RecordPiece::kHeader, position, result)) {
    return result;
  }
  const int32_t header_offset = position;
  position += kHeaderSize;
  if (!header_is_acceptable(header)) {
    result.code = work::kBadData;
    result.piece = RecordPiece::kHeader;
    result.offset = header_offset;
    result.wanted = kHeaderSize;
    result.present = kHeaderSize;
    return result;
  }

  if (header.field_count != 0) {
    const auto table_size = static_cast<uint16_t>(header.field_count * sizeof(FieldEntry));
    if (!read_piece(dos, handle, fields.data(), table_size, RecordPiece::kFieldTable, position,
                    result)) {
      return result;
    }
    position += table_size;
  }
  return result;
}

}  // namespace hueshift::menufile
