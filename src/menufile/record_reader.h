// Reading a record's header and field table: the one reader that the
// converter and hueview's record scan share, so that both read exactly the
// same bytes in the same order and accept exactly the same headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/dos.h"
#include "menufile/menu_header.h"
#include "work/convert_error.h"

namespace hueshift::menufile {

// The piece of a record at which a reading stopped.
enum class RecordPiece : uint8_t { kNone, kHeader, kFieldTable };

// The outcome of read_record_header.
struct RecordRead {
  // kOk, kReadFailed (the file held fewer bytes than a piece needed, or the
  // read failed) or kBadData (the header fails header_is_acceptable).
  work::ConvertError code = work::kOk;
  RecordPiece piece = RecordPiece::kNone;  // where it stopped; kNone after kOk
  int32_t offset = 0;                      // file offset of that piece
  uint16_t wanted = 0;                     // bytes that piece needed
  int32_t present = 0;                     // bytes of it that the read gave
};

// Reads the 16-byte header at `position` (the handle's current offset) into
// `header` and tests it; then, for an acceptable header with fields, reads
// its field table into `fields`. `position` advances past every piece read
// whole, a rejected header included. A record without fields costs one read.
RecordRead read_record_header(dos::Dos& dos, int16_t handle, int32_t& position, MenuHeader& header,
                              FieldTable& fields);

// The same reading from bytes already in memory: `bytes` holds `available`
// bytes of the file from `position` on, and a piece that does not lie wholly
// in them ends the reading as a short read would (kReadFailed, `present`
// the bytes of it that there were).
RecordRead take_record_header(const uint8_t* bytes, std::size_t available, int32_t& position,
                              MenuHeader& header, FieldTable& fields);

}  // namespace hueshift::menufile
