#include "colour/colour_table.h"

#include "dos/far_memory.h"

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

// Parses the colour table text held in the page buffer, its first `length`
// bytes. The text is first reduced in place to the digits 0-9, the letters
// A-F, equal signs and NUL separators; then entries are read with
// `position_` as the one cursor. `name` is the table's name for the
// entry-error line.
class ColorTableParser {
 public:
  ColorTableParser(dos::Output& out, const char* name, work::PageBuffer& text, uint16_t length,
                   AttributeMap& map)
      : out_(out), name_(name), text_(text), length_(length), map_(map) {}
  ColorTableParser(const ColorTableParser&) = delete;
  ColorTableParser& operator=(const ColorTableParser&) = delete;

  // Tokenises the text and parses every entry. Returns kOk, or the code
  // (kBadOldColor, kNeedsEqualSign, kBadNewColor) of the first bad entry
  // after printing its entry-error line.
  work::ConvertError parse_color_table() {
    tokenise();
    position_ = 0;
    work::ConvertError result = work::kOk;
    do {
      result = parse_color_entry();
    } while (result == work::kOk && position_ < length_);
    return result;
  }

 private:
  // Comments (from ';' up to the next CR or LF) and every byte that is not a
  // hexadecimal digit or '=' become NUL; a-f become A-F.
  void tokenise() {
    bool in_comment = false;
    for (uint16_t i = 0; i < length_; ++i) {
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
  // Returns kOk, or the entry's error code after printing the entry-error
  // line.
  work::ConvertError parse_color_entry() {
    ++color_entry_number_;
    const int16_t old_color = scan_hex_value();
    if (old_color == kNoNumber) return work::kOk;
    if (old_color == kBadNumber) return report(work::kBadOldColor);
    if (!find_equal_sign()) return report(work::kNeedsEqualSign);
    const int16_t new_color = scan_hex_value();
    if (new_color < 0) return report(work::kBadNewColor);
    map_[static_cast<uint8_t>(old_color)] = static_cast<uint8_t>(new_color);
    return work::kOk;
  }

  // Reads a hexadecimal number of value 0 to 255 from the cursor on,
  // skipping NUL separators before it. Returns the value (the cursor then
  // rests on the byte after its last digit), kBadNumber for a value above 255
  // or an equal sign before any digit (the cursor rests on the offending
  // byte), or kNoNumber when the text ends before any digit.
  int16_t scan_hex_value() {
    int16_t value = 0;
    bool seen_digit = false;
    while (position_ < length_) {
      const uint8_t byte = text_[position_];
      int16_t digit = -1;
      if (byte >= '0' && byte <= '9') digit = static_cast<int16_t>(byte - 0x30);
      if (byte >= 'A' && byte <= 'F') digit = static_cast<int16_t>(byte - 0x37);
      if (digit >= 0) {
        seen_digit = true;
        value = static_cast<int16_t>(value * 16 + digit);
        if (value > 0xFF) return kBadNumber;
        ++position_;
      } else if (seen_digit) {
        return value;
      } else if (byte == kEqual) {
        return kBadNumber;
      } else {
        ++position_;
      }
    }
    return seen_digit ? value : kNoNumber;
  }

  // Skips NUL separators. Returns true when an equal sign follows (the
  // cursor is then just past it), false when a digit comes first or the
  // text ends.
  bool find_equal_sign() {
    while (position_ < length_) {
      const uint8_t byte = text_[position_];
      ++position_;
      if (byte == kEqual) return true;
      if (byte != kNul) return false;
    }
    return false;
  }

  work::ConvertError report(work::ConvertError code) {
    out_.print("\n");
    out_.print("%s: entry %d: %s\n", name_, color_entry_number_, work::convert_error_message(code));
    return code;
  }

  dos::Output& out_;
  const char* name_;
  work::PageBuffer& text_;
  const uint16_t length_;  // bytes of text in text_
  AttributeMap& map_;
  uint16_t position_ = 0;  // the cursor
  int16_t color_entry_number_ = 0;
};

}  // namespace

void announce_color_table(dos::Output& out, const char* name) {
  out.print("\n");
  out.print("Processing color map file: %s\n", name);
}

work::ConvertError load_color_table(dos::Dos& dos, dos::Output& out, work::WorkFile& work,
                                    work::PageBuffer& page, AttributeMap& map, bool verbose) {
  announce_color_table(out, work.current_path.data());

  const work::ConvertError opened = work::open_work_file(dos, work, dos::kOpenRead);
  if (opened != work::kOk) return opened;
  if (work.file_size > static_cast<int32_t>(work::kPageBufferSize)) {
    return work::kAttributeFileTooBig;
  }
  const auto length = static_cast<uint16_t>(work.file_size);
  if (length == 0) return work::kAttributeFileNoData;

  // The whole text in one read; anything short of it is a failure.
  const int32_t moved = dos.sys_read(work.work_handle, page.data(), length);
  if (moved != length) return work::kReadFailed;
  work::close_work_file(dos, work);

  ColorTableParser parser(out, work.current_path.data(), page, length, map);
  const work::ConvertError parsed = parser.parse_color_table();
  if (parsed != work::kOk) return parsed;

  // Hand the buffers back clean for the conversion that follows.
  work.file_size = 0;
  dos::far_fill(work.current_path.data(), static_cast<uint16_t>(work.current_path.size()), 0);
  dos::far_fill(page.data(), static_cast<uint16_t>(page.size()), 0);
  if (verbose) print_attribute_map(map, out);
  return work::kOk;
}

}  // namespace hueshift::colour
