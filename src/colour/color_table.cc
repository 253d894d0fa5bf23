#include "colour/color_table.h"

#include "dos/far_memory.h"
#include "driver/convert_error.h"
#include "menufile/work_file.h"

namespace hueshift::colour {

namespace {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kEqual = '=';
constexpr uint8_t kComment = ';';
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;

// scan_hex_value results other than a value.
constexpr int16_t kBadNumber = -1;
constexpr int16_t kNoNumber = -2;

// Parses the colour table text held in the page buffer. The text is first
// reduced in place to the digits 0-9, the letters A-F, equal signs and NUL
// separators; then entries are read with run.color_table_position as the one
// cursor. The entry count lives here and not in the run state: it only
// serves the entry-error line.
class ColorTableParser {
 public:
  ColorTableParser(dos::Output& out, driver::RunState& run, driver::PageBuffer& text,
                   AttributeMap& map)
      : out_(out), run_(run), text_(text), map_(map) {}
  ColorTableParser(const ColorTableParser&) = delete;
  ColorTableParser& operator=(const ColorTableParser&) = delete;

  // Tokenises the text and parses every entry. Returns 0, or the code (11,
  // 12, 13) of the first bad entry after printing its entry-error line.
  uint16_t parse_color_table() {
    tokenise();
    run_.color_table_position = 0;
    uint16_t result = 0;
    do {
      result = parse_color_entry();
    } while (result == 0 && run_.color_table_position < run_.color_table_length);
    return result;
  }

 private:
  // Comments (from ';' up to the next CR or LF) and every byte that is not a
  // hexadecimal digit or '=' become NUL; a-f become A-F.
  void tokenise() {
    bool in_comment = false;
    for (uint16_t i = 0; i < run_.color_table_length; ++i) {
      const uint8_t byte = text_[i];
      if (byte == kComment) in_comment = true;
      if (byte == kCarriageReturn || byte == kLineFeed) in_comment = false;
      const bool lower_hex = byte >= 'a' && byte <= 'f';
      const bool kept = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F') || lower_hex ||
                        byte == kEqual;
      if (in_comment || !kept) {
        text_[i] = kNul;
      } else if (lower_hex) {
        text_[i] = static_cast<uint8_t>(byte & ~0x20);
      }
    }
  }

  // Parses one entry, or finds that none is left (then stores nothing).
  // Returns 0, or the entry's error code after printing the entry-error line.
  uint16_t parse_color_entry() {
    ++color_entry_number_;
    const int16_t old_color = scan_hex_value();
    if (old_color == kNoNumber) return 0;
    if (old_color == kBadNumber) return report(driver::kBadOldColor);
    if (find_equal_sign() != 0) return report(driver::kNeedsEqualSign);
    const int16_t new_color = scan_hex_value();
    if (new_color < 0) return report(driver::kBadNewColor);
    map_[static_cast<uint8_t>(old_color)] = static_cast<uint8_t>(new_color);
    return 0;
  }

  // Reads a hexadecimal number of value 0 to 255 from the cursor on,
  // skipping NUL separators before it. Returns the value (the cursor then
  // rests on the byte after its last digit), -1 for a value above 255 or an
  // equal sign before any digit (the cursor rests on the offending byte), or
  // -2 when the text ends before any digit.
  int16_t scan_hex_value() {
    int16_t value = 0;
    bool seen_digit = false;
    while (run_.color_table_position < run_.color_table_length) {
      const uint8_t byte = text_[run_.color_table_position];
      int16_t digit = -1;
      if (byte >= '0' && byte <= '9') digit = static_cast<int16_t>(byte - 0x30);
      if (byte >= 'A' && byte <= 'F') digit = static_cast<int16_t>(byte - 0x37);
      if (digit >= 0) {
        seen_digit = true;
        value = static_cast<int16_t>(value * 16 + digit);
        if (value > 0xFF) return kBadNumber;
        ++run_.color_table_position;
      } else if (seen_digit) {
        return value;
      } else if (byte == kEqual) {
        return kBadNumber;
      } else {
        ++run_.color_table_position;
      }
    }
    return seen_digit ? value : kNoNumber;
  }

  // Skips NUL separators. Returns 0 when an equal sign follows (the cursor
  // is then just past it), -1 when a digit comes first or the text ends.
  int16_t find_equal_sign() {
    while (run_.color_table_position < run_.color_table_length) {
      const uint8_t byte = text_[run_.color_table_position];
      ++run_.color_table_position;
      if (byte == kEqual) return 0;
      if (byte != kNul) return -1;
    }
    return -1;
  }

  uint16_t report(uint16_t code) {
    out_.print("\n");
    out_.print("%s: entry %d: %s\n", run_.current_path.data(), color_entry_number_,
               driver::convert_error_message(code));
    return code;
  }

  dos::Output& out_;
  driver::RunState& run_;
  driver::PageBuffer& text_;
  AttributeMap& map_;
  int16_t color_entry_number_ = 0;
};

}  // namespace

void announce_color_table(dos::Output& out, const driver::RunState& run) {
  out.print("\n");
  out.print("Processing color map file: %s\n", run.current_path.data());
}

uint16_t load_color_table(dos::Dos& dos, dos::Output& out, driver::RunState& run,
                          driver::PageBuffer& page, AttributeMap& map) {
  announce_color_table(out, run);

  const uint16_t opened = menufile::open_work_file(dos, run, dos::kOpenRead);
  if (opened != 0) return opened;
  if (run.file_size > static_cast<int32_t>(driver::kPageBufferSize)) {
    return driver::kAttributeFileTooBig;
  }
  run.color_table_length = static_cast<uint16_t>(run.file_size);
  if (run.color_table_length == 0) return driver::kAttributeFileNoData;

  // The whole text in one read; anything short of it is a failure.
  const int32_t moved = dos.sys_read(run.work_handle, page.data(), run.color_table_length);
  if (moved != run.color_table_length) return driver::kReadFailed;
  driver::close_work_file(dos, run);

  ColorTableParser parser(out, run, page, map);
  const uint16_t parsed = parser.parse_color_table();
  if (parsed != 0) return parsed;

  // Hand the buffers back clean for the conversion that follows.
  run.file_size = 0;
  dos::far_fill(run.current_path.data(), static_cast<uint16_t>(run.current_path.size()), 0);
  dos::far_fill(page.data(), static_cast<uint16_t>(page.size()), 0);
  if (run.verbose != 0) print_attribute_map(map, out);
  return 0;
}

}  // namespace hueshift::colour
