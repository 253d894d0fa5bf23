#include "menufile/record_reader.h"

#include <cstring>

namespace hueshift::menufile {

namespace {

// Reads `count` bytes at `position` as `piece` with `read(buffer, count)`,
// which returns the bytes moved or -1. Returns true when all of them were
// read; otherwise fills `result` with what fell short.
template <typename Read>
bool read_piece(Read& read, void* buffer, uint16_t count, RecordPiece piece, int32_t position,
                RecordRead& result) {
  const int32_t moved = read(buffer, count);
  if (moved == count) return true;
  result.code = work::kReadFailed;
  result.piece = piece;
  result.offset = position;
  result.wanted = count;
  result.present = moved < 0 ? 0 : moved;
  return false;
}

// The reading itself, whatever the bytes come from.
template <typename Read>
RecordRead read_header_with(Read read, int32_t& position, MenuHeader& header, FieldTable& fields) {
  RecordRead result;
  constexpr uint16_t kHeaderSize = sizeof(MenuHeader);
  if (!read_piece(read, &header, kHeaderSize, RecordPiece::kHeader, position, result)) {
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
    if (!read_piece(read, fields.data(), table_size, RecordPiece::kFieldTable, position, result)) {
      return result;
    }
    position += table_size;
  }
  return result;
}

}  // namespace

RecordRead read_record_header(dos::Dos& dos, int16_t handle, int32_t& position, MenuHeader& header,
                              FieldTable& fields) {
  return read_header_with(
      [&](void* buffer, uint16_t count) { return dos.sys_read(handle, buffer, count); }, position,
      header, fields);
}

RecordRead take_record_header(const uint8_t* bytes, std::size_t available, int32_t& position,
                              MenuHeader& header, FieldTable& fields) {
  const int32_t start = position;
  return read_header_with(
      [&](void* buffer, uint16_t count) {
        // The bytes of the pieces before this one have been taken already.
        const auto taken = static_cast<std::size_t>(position - start);
        const std::size_t left = available - taken;
        const std::size_t moved = count < left ? count : left;
        if (moved != 0) std::memcpy(buffer, bytes + taken, moved);
        return static_cast<int32_t>(moved);
      },
      position, header, fields);
}

}  // namespace hueshift::menufile
