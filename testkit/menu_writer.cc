#include "testkit/menu_writer.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <string>
#include <utility>

namespace hueshift::testkit {

using menufile::FieldEntry;
using menufile::MenuHeader;

namespace {

WriterResult failure(int line, std::string message) {
  return WriterResult{false, line, std::move(message)};
}

// Low byte first: 0x0102 is written as 02 01.
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Both edges count, so 3 to 3 is 1 and 4 to 5 is 2. The result is cut to 16 bits: a last edge one
// below the first gives 0, two below gives 65535.
uint16_t span(uint16_t first, uint16_t last) { return static_cast<uint16_t>(last - first + 1); }

// Appends one record; `out` is left as it was on failure.
WriterResult append_record(const RecordSpec& record, std::size_t index, std::vector<uint8_t>& out) {
  const std::string where = "record " + std::to_string(index + 1) + ": ";
  // Both sizes go into 8-bit header counts, so they are checked before header_for narrows them;
  // 256 pages would otherwise be counted as 0.
  if (record.fields.size() > 255) return failure(0, where + "more than 255 fields");
  if (record.pages.size() > 255) return failure(0, where + "more than 255 pages");
  const MenuHeader h = header_for(record);
  // The limits are the header's counts, not the rectangle's, so a row_count or column_count
  // override moves them too.
  const std::size_t rows = h.row_count;
  const std::size_t columns = h.column_count;
  for (std::size_t p = 0; p < record.pages.size(); ++p) {
    const PageSpec& page = record.pages[p];
    const std::string at = where + "page " + std::to_string(p + 1) + ": ";
    if (page.text.size() > rows || page.attributes.size() > rows) {
      return failure(0, at + "more rows than row_count");
    }
    for (const auto& r : page.text) {
      if (r.size() > columns) return failure(0, at + "text row wider than column_count");
    }
    for (const auto& r : page.attributes) {
      if (r.size() > columns) return failure(0, at + "attribute row wider than column_count");
    }
  }

  // Nothing from here on can return a failure, which is how `out` stays untouched when a check
  // above fails. The header takes 16 bytes: six 16-bit values, then four single bytes.
  put16(out, h.function_search_id);
  put16(out, h.page_size);
  put16(out, h.upper_row);
  put16(out, h.left_column);
  put16(out, h.lower_row);
  put16(out, h.right_column);
  out.push_back(h.page_count);
  out.push_back(h.field_count);
  out.push_back(h.row_count);
  out.push_back(h.column_count);
  // Fields and pages are written in full whatever the header's counts say: with page_count=3 and
  // one PageSpec, the header says 3 and one page follows.
  for (const FieldEntry& f : record.fields) {
    out.push_back(f.row);
    out.push_back(f.from_col);
    out.push_back(f.till_col);
  }
  for (const PageSpec& page : record.pages) {
    // The grid's cells row by row, then blank/fill cells, cut to page_size.
    for (std::size_t i = 0; i < h.page_size; ++i) {
      // With 3 columns, byte 9 belongs to cell 4, which is row 1, column 1; as an odd byte it is
      // that cell's attribute.
      const std::size_t cell = i / 2;
      // A column_count of 0 would divide by zero, so 1 stands in. The grid is then empty, in_grid
      // is false throughout, and the page consists of blanks with the fill.
      const std::size_t r = cell / (columns == 0 ? 1 : columns);
      const std::size_t c = cell % (columns == 0 ? 1 : columns);
      const bool in_grid = cell < rows * columns;
      if (i % 2 == 0) {
        char ch = ' ';
        // Missing rows and short rows fall through to the blank, so a spec need not pad its text.
        if (in_grid && r < page.text.size() && c < page.text[r].size()) ch = page.text[r][c];
        out.push_back(static_cast<uint8_t>(ch));
      } else {
        uint8_t attribute = page.fill;
        if (in_grid && r < page.attributes.size() && c < page.attributes[r].size()) {
          attribute = page.attributes[r][c];
        }
        out.push_back(attribute);
      }
    }
  }
  return WriterResult{};
}

// --- Text description ------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// '\r' counts as a blank, so lines ending in CR LF parse like those ending in LF.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Splits off the next blank-separated word of `s`.
std::string_view next_word(std::string_view& s) {
  s = trim(s);
  std::size_t n = 0;
  while (n < s.size() && !is_blank(s[n])) ++n;
  std::string_view word = s.substr(0, n);
  s.remove_prefix(n);
  // The rest is trimmed too, so callers can take rest.empty() to mean that no word is left.
  s = trim(s);
  return word;
}

// A decimal or 0x-prefixed hexadecimal number of at most `max`.
bool parse_number(std::string_view s, uint32_t max, uint32_t& value) {
  int base = 10;
  // A bare "0x" is too short for this branch; it is read as decimal, stops at the 'x' and is
  // refused.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  uint64_t v = 0;
  // Parsing into 64 bits leaves room to compare with a `max` of 0xFFFFFFFF. The end check refuses
  // trailing characters, as in "12a", and `value` is set only on success.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc{} || end != s.data() + s.size() || v > max) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Exactly two hex digits.
bool parse_hex_byte(std::string_view s, uint8_t& value) {
  if (s.size() != 2) return false;
  const int hi = hex_digit(s[0]);
  const int lo = hex_digit(s[1]);
  if (hi < 0 || lo < 0) return false;
  value = static_cast<uint8_t>(hi * 16 + lo);
  return true;
}

// "key=value": splits, or returns false when there is no '='.
bool split_key(std::string_view word, std::string_view& key, std::string_view& value) {
  // Splits at the first '=', so the value may itself contain one, and either part may be empty.
  const std::size_t eq = word.find('=');
  if (eq == std::string_view::npos) return false;
  key = word.substr(0, eq);
  value = word.substr(eq + 1);
  return true;
}

// Splits `s` at `sep` into at most `n` parts; false unless exactly `n`.
template <std::size_t N>
bool split_numbers(std::string_view s, char sep, uint32_t max, std::array<uint32_t, N>& out) {
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t at = s.find(sep);
    const bool last = i + 1 == N;
    // A separator must follow each part but the last, and none may follow the last. For four
    // parts, "1,2,3" fails at the third and "1,2,3,4,5" at the fourth. Parts read before a failure
    // stay in `out`.
    if (last != (at == std::string_view::npos)) return false;
    if (!parse_number(s.substr(0, at), max, out[i])) return false;
    if (!last) s.remove_prefix(at + 1);
  }
  return true;
}

struct BoxChar {
  uint16_t code_point;
  uint8_t cp437;
};
// decode_text goes on searching after a match, so a code point listed twice would give two bytes.
// An entry is found only if its UTF-8 form has three bytes and starts with E2.
constexpr std::array<BoxChar, 23> kBoxChars{{
    {0x2550, 0xCD}, {0x2551, 0xBA}, {0x2554, 0xC9}, {0x2557, 0xBB}, {0x255A, 0xC8}, {0x255D, 0xBC},
    {0x2560, 0xCC}, {0x2563, 0xB9}, {0x2566, 0xCB}, {0x2569, 0xCA}, {0x256C, 0xCE}, {0x2500, 0xC4},
    {0x2502, 0xB3}, {0x250C, 0xDA}, {0x2510, 0xBF}, {0x2514, 0xC0}, {0x2518, 0xD9}, {0x251C, 0xC3},
    {0x2524, 0xB4}, {0x2591, 0xB0}, {0x2592, 0xB1}, {0x2593, 0xB2}, {0x2588, 0xDB},
}};

// The bytes of a text row: escapes and box characters resolved.
bool decode_text(std::string_view s, std::string& out, std::string& error) {
  out.clear();
  // Each branch moves i by what it used up: 2 bytes for an escaped backslash, 4 for \xHH, 1 for
  // ASCII and 3 for a box character.
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (s[i] == '\\') {
      if (i + 1 < s.size() && s[i + 1] == '\\') {
        out.push_back('\\');
        i += 2;
        continue;
      }
      uint8_t v = 0;
      if (i + 3 < s.size() && s[i + 1] == 'x' && parse_hex_byte(s.substr(i + 2, 2), v)) {
        out.push_back(static_cast<char>(v));
        i += 4;
        continue;
      }
      error = "bad escape (use \\xHH or \\\\)";
      return false;
    }
    if (b < 0x80) {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    bool found = false;
    if (b == 0xE2 && i + 2 < s.size()) {
      const auto b1 = static_cast<uint8_t>(s[i + 1]);
      const auto b2 = static_cast<uint8_t>(s[i + 2]);
      // Joins the payload bits of a three-byte UTF-8 sequence: ═ is E2 95 90, which gives 0x2000 |
      // 0x540 | 0x10 = 0x2550.
      const uint32_t cp = ((b & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
      for (const BoxChar& box : kBoxChars) {
        // The masks above drop the top two bits, so without this test for continuation bytes a
        // malformed sequence could pass for a listed code point.
        if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80 && box.code_point == cp) {
          out.push_back(static_cast<char>(box.cp437));
          found = true;
        }
      }
    }
    if (!found) {
      error = "character from 0x80 on that is no box character (use \\xHH)";
      return false;
    }
    i += 3;
  }
  return true;
}

// One Parser reads one description: parse clears the spec, but the row counters and after_raw_ get
// their starting values only on construction. Statements act on the last page of the last record,
// so their order in the text matters.
class Parser {
 public:
  explicit Parser(MenuSpec& spec) : spec_(spec) {}

  WriterResult parse(std::string_view text) {
    spec_ = MenuSpec{};
    int line_number = 0;
    while (!text.empty()) {
      // Counted before blank lines and comments are skipped, so that errors give the line's place
      // in the whole text.
      ++line_number;
      const std::size_t nl = text.find('\n');
      std::string_view line = text.substr(0, nl);
      text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
      line = trim(line);
      if (line.empty() || line.front() == '#') continue;
      std::string error;
      // The first bad statement ends the parse; records read before it stay in the spec.
      if (!statement(line, error)) return failure(line_number, error);
    }
    return WriterResult{};
  }

 private:
  bool statement(std::string_view line, std::string& error) {
    std::string_view rest = line;
    const std::string_view word = next_word(rest);
    if (word == "menu") return menu(rest, error);
    if (word == "page") return page(rest, error);
    if (word == "text") return text(rest, error);
    if (word == "attr") return attr(rest, error);
    if (word == "raw") return raw(rest, error);
    if (word == "cut") return cut(rest, error);
    error = "unknown statement '" + std::string(word) + "'";
    return false;
  }

  bool menu(std::string_view rest, std::string& error) {
    if (after_raw_) {
      error = "menu after raw";
      return false;
    }
    // Filled here and added to the spec only at the end, so a bad menu line leaves no half-read
    // record behind.
    RecordSpec record;
    bool have_rect = false;
    while (!rest.empty()) {
      const std::string_view word = next_word(rest);
      std::string_view key;
      std::string_view value;
      if (!split_key(word, key, value)) {
        error = "expected key=value, got '" + std::string(word) + "'";
        return false;
      }
      // The fields loop uses up `value`, so the error message needs this copy.
      const std::string_view given = value;
      uint32_t n = 0;
      bool good = true;
      if (key == "id") {
        good = parse_number(value, 0xFFFF, n);
        record.function_search_id = static_cast<uint16_t>(n);
      } else if (key == "rect") {
        std::array<uint32_t, 4> r{};
        good = split_numbers(value, ',', 0xFFFF, r);
        record.upper_row = static_cast<uint16_t>(r[0]);
        record.left_column = static_cast<uint16_t>(r[1]);
        record.lower_row = static_cast<uint16_t>(r[2]);
        record.right_column = static_cast<uint16_t>(r[3]);
        have_rect = good;
      } else if (key == "fields") {
        // Takes one ROW:FROM:TILL group per pass, so "6:12:20,7:12:25" needs two. An empty value
        // gives no fields, a trailing comma is accepted, and a second fields= on the same line
        // adds to the first.
        while (good && !value.empty()) {
          const std::size_t comma = value.find(',');
          std::array<uint32_t, 3> f{};
          good = split_numbers(value.substr(0, comma), ':', 0xFF, f);
          record.fields.push_back(FieldEntry{static_cast<uint8_t>(f[0]), static_cast<uint8_t>(f[1]),
                                             static_cast<uint8_t>(f[2])});
          value.remove_prefix(comma == std::string_view::npos ? value.size() : comma + 1);
        }
      } else if (key == "page_size") {
        good = parse_number(value, 0xFFFF, n);
        record.page_size = static_cast<uint16_t>(n);
      } else if (key == "row_count") {
        good = parse_number(value, 0xFF, n);
        record.row_count = static_cast<uint8_t>(n);
      } else if (key == "column_count") {
        good = parse_number(value, 0xFF, n);
        record.column_count = static_cast<uint8_t>(n);
      } else if (key == "page_count") {
        good = parse_number(value, 0xFF, n);
        record.page_count = static_cast<uint8_t>(n);
      } else if (key == "field_count") {
        good = parse_number(value, 0xFF, n);
        record.field_count = static_cast<uint8_t>(n);
      } else {
        error = "unknown menu key '" + std::string(key) + "'";
        return false;
      }
      if (!good) {
        error = "bad value for " + std::string(key) + ": '" + std::string(given) + "'";
        return false;
      }
    }
    if (!have_rect) {
      error = "menu needs rect=UPPER,LEFT,LOWER,RIGHT";
      return false;
    }
    spec_.records.push_back(std::move(record));
    return true;
  }

  bool page(std::string_view rest, std::string& error) {
    if (spec_.records.empty() || after_raw_) {
      error = "page outside a menu";
      return false;
    }
    PageSpec p;
    if (!rest.empty()) {
      const std::string_view word = next_word(rest);
      std::string_view key;
      std::string_view value;
      if (!split_key(word, key, value) || key != "fill" || !parse_hex_byte(value, p.fill) ||
          !rest.empty()) {
        error = "expected 'page' or 'page fill=HH'";
        return false;
      }
    }
    spec_.records.back().pages.push_back(std::move(p));
    // Text and attribute rows are counted apart, so a page may give all its text first or
    // alternate the two. Both counts restart with each page.
    next_text_row_ = 0;
    next_attr_row_ = 0;
    return true;
  }

  // The page at hand, or nullptr (with `error` set) when there is none.
  PageSpec* current_page(std::string& error) {
    if (spec_.records.empty() || spec_.records.back().pages.empty() || after_raw_) {
      error = "text or attr outside a page";
      return nullptr;
    }
    // The pointer holds until a page or record is added, which text and attr never do.
    return &spec_.records.back().pages.back();
  }

  // Read from the header so that overrides count: with rect=0,0,0,1 and row_count=9, rows 0 to 8
  // are accepted.
  uint32_t rows() const { return header_for(spec_.records.back()).row_count; }
  uint32_t columns() const { return header_for(spec_.records.back()).column_count; }

  // An optional leading "row=N"; `row` keeps its value when there is none.
  bool row_option(std::string_view& rest, uint32_t& row, std::string& error) {
    if (rest.substr(0, 4) != "row=") return true;
    std::string_view copy = rest;
    const std::string_view word = next_word(copy);
    if (!parse_number(word.substr(4), 0xFF, row)) {
      error = "bad row '" + std::string(word) + "'";
      return false;
    }
    rest = copy;
    return true;
  }

  bool check_row(uint32_t row, std::string& error) const {
    // This also stops the automatic count: in a one-row menu, a second text line without row= asks
    // for row 1 and fails.
    if (row >= rows()) {
      error =
          "row " + std::to_string(row) + " is out of range (rows: " + std::to_string(rows()) + ")";
      return false;
    }
    return true;
  }

  bool text(std::string_view rest, std::string& error) {
    PageSpec* p = current_page(error);
    if (p == nullptr) return false;
    uint32_t row = next_text_row_;
    if (!row_option(rest, row, error)) return false;
    // The length test keeps a lone '|' from serving as both ends, while "||" is a valid empty row.
    // A '|' between the outer two is an ordinary character.
    if (rest.size() < 2 || rest.front() != '|' || rest.back() != '|') {
      error = "text needs its characters between '|' and '|'";
      return false;
    }
    if (!check_row(row, error)) return false;
    std::string bytes;
    if (!decode_text(rest.substr(1, rest.size() - 2), bytes, error)) return false;
    // Measured after decoding, so \xC9 and ═ each count as one cell.
    if (bytes.size() > columns()) {
      error = "text row of " + std::to_string(bytes.size()) + " characters is wider than the " +
              std::to_string(columns()) + " columns";
      return false;
    }
    // Rows skipped by row=N are created as empty strings, which append_record writes as blanks.
    if (p->text.size() <= row) p->text.resize(row + 1);
    p->text[row] = std::move(bytes);
    next_text_row_ = row + 1;
    return true;
  }

  bool attr(std::string_view rest, std::string& error) {
    PageSpec* p = current_page(error);
    if (p == nullptr) return false;
    if (rest.substr(0, 5) == "fill=") {
      // The page's fill.
      if (!p->attributes.empty()) {
        error = "attr fill= must come before the page's attribute rows";
        return false;
      }
      if (!parse_hex_byte(rest.substr(5), p->fill)) {
        error = "expected attr fill=HH";
        return false;
      }
      return true;
    }
    uint32_t row = next_attr_row_;
    const bool explicit_row = rest.substr(0, 4) == "row=";
    if (!row_option(rest, row, error)) return false;
    if (!check_row(row, error)) return false;
    std::vector<uint8_t> cells;
    // An '=' left after row=N marks the range form: "row=1 from=1 fill=70" is handled here, while
    // "row=1 4E 4F" is read as hex pairs.
    if (explicit_row && rest.find('=') != std::string_view::npos) {
      // attr row=N [from=C] [till=C] fill=HH
      uint32_t from = 0;
      // With no columns, columns() - 1 would wrap round to a huge number; till stays 0 and the
      // range check below refuses the statement.
      uint32_t till = columns() == 0 ? 0 : columns() - 1;
      bool have_fill = false;
      uint8_t fill = 0;
      while (!rest.empty()) {
        const std::string_view word = next_word(rest);
        std::string_view key;
        std::string_view value;
        bool good = split_key(word, key, value);
        if (good && key == "from") {
          good = parse_number(value, 0xFF, from);
        } else if (good && key == "till") {
          good = parse_number(value, 0xFF, till);
        } else if (good && key == "fill") {
          good = parse_hex_byte(value, fill);
          have_fill = good;
        } else {
          good = false;
        }
        if (!good) {
          error = "bad attr word '" + std::string(word) + "'";
          return false;
        }
      }
      if (!have_fill || from > till || till >= columns()) {
        error = "attr row= needs fill=HH and columns within the menu";
        return false;
      }
      // Starts from the row as it stands, so several ranges can be laid over one row. With fill
      // 1F, from=1 till=2 fill=70 on an empty row first grows it to 1F 1F 1F, then makes it 1F 70
      // 70.
      cells = row < p->attributes.size() ? p->attributes[row] : std::vector<uint8_t>{};
      if (cells.size() <= till) cells.resize(till + 1, p->fill);
      for (uint32_t c = from; c <= till; ++c) cells[c] = fill;
    } else {
      // Hex pairs, blanks allowed between cells.
      std::string_view s = rest;
      while (!s.empty()) {
        s = trim(s);
        uint8_t v = 0;
        // The two digits of a cell must be adjacent, so "1F 2" fails at the lone 2. Success also
        // proves that two characters are there for remove_prefix to drop.
        if (!parse_hex_byte(s.substr(0, 2), v)) {
          error = "attr needs two hex digits per cell";
          return false;
        }
        cells.push_back(v);
        s.remove_prefix(2);
      }
      if (cells.size() > columns()) {
        error = "attr row of " + std::to_string(cells.size()) + " cells is wider than the " +
                std::to_string(columns()) + " columns";
        return false;
      }
    }
    if (p->attributes.size() <= row) p->attributes.resize(row + 1);
    // Hex pairs replace the whole row, since `cells` started empty for them. The count then goes
    // on from this row: after row=1, a plain attr sets row 2.
    p->attributes[row] = std::move(cells);
    next_attr_row_ = row + 1;
    return true;
  }

  bool raw(std::string_view rest, std::string& error) {
    while (!rest.empty()) {
      const std::string_view word = next_word(rest);
      uint8_t v = 0;
      if (!parse_hex_byte(word, v)) {
        error = "raw needs bytes as two hex digits each, got '" + std::string(word) + "'";
        return false;
      }
      spec_.trailing.push_back(v);
    }
    // Set even when the line gives no bytes. From here on menu, page, text and attr are refused,
    // while raw and cut are still accepted.
    after_raw_ = true;
    return true;
  }

  bool cut(std::string_view rest, std::string& error) {
    uint32_t n = 0;
    const std::string_view word = next_word(rest);
    if (!parse_number(word, 0xFFFFFFFF, n) || !rest.empty()) {
      error = "expected cut N";
      return false;
    }
    spec_.cut += n;
    return true;
  }

  // The caller's object, filled in place; it must outlive the parser.
  MenuSpec& spec_;
  uint32_t next_text_row_ = 0;
  uint32_t next_attr_row_ = 0;
  bool after_raw_ = false;
};

}  // namespace

// An override replaces only its own value: with row_count=9 alone, page_size is still computed
// from the rectangle.
MenuHeader header_for(const RecordSpec& record) {
  MenuHeader h;
  const uint16_t rows = span(record.upper_row, record.lower_row);
  const uint16_t columns = span(record.left_column, record.right_column);
  h.function_search_id = record.function_search_id;
  // The cast keeps the product unsigned, because two 16-bit values would multiply as int, which
  // 65535 * 65535 overflows. One row of two columns gives 1 * 2 * 2 = 4 bytes.
  h.page_size =
      record.page_size.value_or(static_cast<uint16_t>(static_cast<uint32_t>(rows) * columns * 2u));
  h.upper_row = record.upper_row;
  h.left_column = record.left_column;
  h.lower_row = record.lower_row;
  h.right_column = record.right_column;
  h.page_count = record.page_count.value_or(static_cast<uint8_t>(record.pages.size()));
  h.field_count = record.field_count.value_or(static_cast<uint8_t>(record.fields.size()));
  h.row_count = record.row_count.value_or(static_cast<uint8_t>(rows));
  h.column_count = record.column_count.value_or(static_cast<uint8_t>(columns));
  return h;
}

WriterResult build_menu_file(const MenuSpec& spec, std::vector<uint8_t>& bytes) {
  // The file is gathered here and appended in one go at the end, so a failure leaves `bytes` alone
  // and a cut cannot reach bytes the caller already had.
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < spec.records.size(); ++i) {
    WriterResult r = append_record(spec.records[i], i, out);
    if (!r.ok) return r;
  }
  out.insert(out.end(), spec.trailing.begin(), spec.trailing.end());
  if (spec.cut > out.size()) {
    return failure(0, "cut of " + std::to_string(spec.cut) + " bytes is longer than the file");
  }
  out.resize(out.size() - spec.cut);
  bytes.insert(bytes.end(), out.begin(), out.end());
  return WriterResult{};
}

WriterResult parse_menu_description(std::string_view text, MenuSpec& spec) {
  Parser parser(spec);
  return parser.parse(text);
}

WriterResult build_menu_from_description(std::string_view text, std::vector<uint8_t>& bytes) {
  MenuSpec spec;
  WriterResult r = parse_menu_description(text, spec);
  if (!r.ok) return r;
  return build_menu_file(spec, bytes);
}

WriterResult generate_menu_file(uint8_t columns, uint8_t rows, uint8_t pages, uint32_t records,
                                std::vector<uint8_t>& bytes) {
  if (columns == 0 || rows == 0) return failure(0, "columns and rows must be 1 to 255");
  // A fixed seed makes equal arguments give equal files, and one state carried through the whole
  // file makes its records differ.
  uint32_t state = 0x2545F491u;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the lowest bits of this kind of generator repeat after very
    // short cycles.
    return static_cast<uint8_t>(state >> 16);
  };
  for (uint32_t i = 0; i < records; ++i) {
    RecordSpec record;
    record.function_search_id = static_cast<uint16_t>(i + 1);
    record.lower_row = static_cast<uint16_t>(rows - 1);
    record.right_column = static_cast<uint16_t>(columns - 1);
    // The first field spans the top row, the second runs along the bottom row from column 0 to
    // columns / 2, which is 40 for 80 columns. With one row, both lie on row 0.
    record.fields = {
        FieldEntry{0, 0, static_cast<uint8_t>(columns - 1)},
        FieldEntry{static_cast<uint8_t>(rows - 1), 0, static_cast<uint8_t>(columns / 2)}};
    record.pages.resize(pages);
    for (PageSpec& page : record.pages) {
      page.text.resize(rows);
      page.attributes.resize(rows);
      for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
          // Gives printable ASCII, 0x20 to 0x7E. The character is drawn before the attribute;
          // swapping the two calls would change the generated bytes.
          page.text[r].push_back(static_cast<char>(0x20 + next() % 0x5F));
          page.attributes[r].push_back(next());
        }
      }
    }
    // With no trailing bytes or cut to apply, the record goes straight to the caller's buffer.
    WriterResult result = append_record(record, i, bytes);
    if (!result.ok) return result;
  }
  return WriterResult{};
}

}  // namespace hueshift::testkit
