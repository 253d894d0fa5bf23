// The record reader of hueview: walks a menu or help file record by record,
// reading exactly what hueshift's converter reads, in the same order and by
// the same acceptance rules, but never writing. It hands every accepted
// record and every complete page to a visitor, and ends with a verdict: the
// conversion would succeed, or the first thing that would stop it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "dos/dos.h"
#include "dos/file_query.h"
#include "menufile/menu_header.h"
#include "work/convert_error.h"

namespace hueshift::view {

// The largest page the format allows (page_size is 16 bits).
inline constexpr std::size_t kMaxPageBytes = 65535;
using PageBytes = std::array<uint8_t, kMaxPageBytes + 1>;

// Where in its record a reading stopped.
enum class Piece : uint8_t { kNone, kHeader, kFieldTable, kPage };

// What hueshift would do to the file.
struct Verdict {
  // kOk when the conversion would succeed; otherwise the error that would
  // stop it: kCannotOpen (`read_only` says whether the file could be read
  // but not written), kCannotSeekToEof, kCannotSeekToBof, kReadFailed or
  // kBadData.
  work::ConvertError code = work::kOk;
  bool read_only = false;
  // Why the open hueshift makes (for writing) would fail, where that is
  // known (kNone otherwise), and a note that goes with it.
  dos::OpenRefusal refusal = dos::OpenRefusal::kNone;
  std::string refusal_detail;
  Piece piece = Piece::kNone;
  uint16_t menu = 0;    // the record at which it stops (1-based), 0 for none
  uint16_t page = 0;    // the page at which it stops (1-based) for kPage
  int32_t offset = 0;   // file offset of the piece at which it stops
  int32_t wanted = 0;   // bytes that piece needed
  int32_t present = 0;  // bytes of it that the file holds
  int32_t file_size = 0;
  uint32_t records = 0;  // records read whole (header, fields and pages)
  uint32_t pages = 0;    // pages read whole: those hueshift would rewrite
};

// One accepted record, as the reader found it.
struct RecordInfo {
  uint16_t menu_number = 0;  // 1-based
  int32_t offset = 0;        // file offset of its header
  menufile::MenuHeader header{};
  const menufile::FieldTable* fields = nullptr;  // first header.field_count in use
};

class ScanVisitor {
 public:
  ScanVisitor() = default;
  ScanVisitor(const ScanVisitor&) = delete;
  ScanVisitor& operator=(const ScanVisitor&) = delete;
  virtual ~ScanVisitor() = default;

  // A header passed the acceptance rules and its field table was read.
  virtual void on_record(const RecordInfo& record) = 0;
  // A page was read whole: `length` (= header.page_size) bytes at `offset`.
  virtual void on_page(const RecordInfo& record, uint16_t page_number, int32_t offset,
                       const uint8_t* bytes, uint16_t length) = 0;
};

// Reads the file that `dos` finds at `path`, opened for reading only, and
// returns the verdict. hueshift opens its files for writing: with a
// `writer` (the backend as hueshift would open it), the verdict is
// kCannotOpen, with the reason, wherever the writer says an open for
// writing would fail (read-only, in use, a damaged chain); without one,
// where the file is read-only (attribute 0x01). Such a file is still read
// through. Headers and field tables go through menufile's record reader,
// the converter's own.
// `page` is the reader's page buffer. The file is closed on return.
Verdict scan_menu_file(dos::Dos& dos, const char* path, ScanVisitor& visitor, PageBytes& page,
                       dos::FileQuery* writer = nullptr, const char* writer_path = nullptr);

}  // namespace hueshift::view
