/*
 * Turns the results of a scan into the one-line texts of the dry run. A record's header becomes a
 * line of numbers with singular or plural nouns. A verdict is sorted by its error code: success
 * gives totals, while a failure gives the converter's quoted message and, where known, the place
 * or the reason. A refused open with wording of its own is passed on to the refusal text. Nothing
 * is kept between calls.
 */
#include "view/page/listing.h"

#include <cstdio>
#include <cstring>

#include "work/convert_error.h"

namespace hueshift::view {

namespace {

// Only exactly 1 takes the singular, so zero reads "0 pages".
std::string count(unsigned long n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

std::string quoted_message(uint16_t code) {
  return std::string("\"") + work::convert_error_message(code) + "\"";
}

// hueshift stops at the first failure, but leaves the pages before it
// converted: the user should know that the file would change all the same.
std::string pages_before(const Verdict& verdict) {
  // With no page converted before the failure, the whole clause drops out, leading semicolon
  // included.
  if (verdict.pages == 0) return "";
  return "; hueshift would rewrite " + count(verdict.pages, "page", "pages") + " before it";
}

}  // namespace

std::string record_line(const RecordInfo& record) {
  const menufile::MenuHeader& h = record.header;
  char text[160];
  // The fixed text is 31 characters and the seven numbers have at most ten digits each, 101 in
  // all, so 160 is enough.
  std::snprintf(text, sizeof text, "menu %u: rows %u-%u, columns %u-%u, %u x %u, ",
                static_cast<unsigned>(record.menu_number), static_cast<unsigned>(h.upper_row),
                static_cast<unsigned>(h.lower_row), static_cast<unsigned>(h.left_column),
                static_cast<unsigned>(h.right_column), static_cast<unsigned>(h.row_count),
                static_cast<unsigned>(h.column_count));
  return text + count(h.field_count, "field", "fields") + ", " +
         count(h.page_count, "page", "pages") + ", offset " + std::to_string(record.offset);
}

std::string verdict_line(const Verdict& verdict, int open_error) {
  const std::string menu = std::to_string(verdict.menu);
  switch (verdict.code) {
    case work::kOk:
      return "ok: hueshift would convert " + count(verdict.records, "menu", "menus") + ", " +
             count(verdict.pages, "page", "pages");
    case work::kCannotOpen:
      // No refusal, a host error and a missing file go on to the read-only flag and then to errno;
      // every other refusal is worded by refusal_line.
      if (verdict.refusal != dos::OpenRefusal::kNone &&
          verdict.refusal != dos::OpenRefusal::kHostError &&
          verdict.refusal != dos::OpenRefusal::kNotFound) {
        return refusal_line(verdict.refusal, verdict.refusal_detail);
      }
      if (verdict.read_only) {
        return quoted_message(verdict.code) + ": the file is read-only";
      }
      return quoted_message(verdict.code) +
             (open_error != 0 ? std::string(": ") + std::strerror(open_error) : std::string());
    case work::kBadData:
      return quoted_message(verdict.code) + " at menu " + menu + ", offset " +
             std::to_string(verdict.offset) + pages_before(verdict);
    case work::kReadFailed: {
      std::string where;
      if (verdict.piece == Piece::kHeader) {
        where = "the header of menu " + menu;
      } else if (verdict.piece == Piece::kFieldTable) {
        where = "the field table of menu " + menu;
      } else {
        where = "menu " + menu + ", page " + std::to_string(verdict.page);
      }
      return quoted_message(verdict.code) + ": the file ends inside " + where + " (offset " +
             std::to_string(verdict.offset) + ", " + count(verdict.wanted, "byte", "bytes") + ", " +
             std::to_string(verdict.present) + " there)" + pages_before(verdict);
    }
    // Both seek failures end here: they happen before any record is read, so there is no menu or
    // offset to add.
    default:
      return quoted_message(verdict.code);
  }
}

std::string refusal_line(dos::OpenRefusal refusal, const std::string& detail) {
  if (refusal == dos::OpenRefusal::kDriveNotMapped) {
    return quoted_message(work::kCannotOpen) + ": drive " + detail + " is not mapped";
  }
  return quoted_message(work::kCannotOpen) + ": " + dos::open_refusal_text(refusal) +
         (detail.empty() ? std::string() : " (" + detail + ")");
}

}  // namespace hueshift::view
