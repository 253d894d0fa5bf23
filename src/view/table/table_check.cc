/*
 * Turns a colour table's text into entries, a colour map and either one located error or a list of
 * warnings. A same-length token copy of the text is scanned from a single moving position, so that
 * an offset in the tokens is also an offset in the text and can be turned into a line. Storing an
 * entry marks its bytes as used. The warnings come after all entries are stored, because they look
 * for bytes that are neither used nor in a comment, and they are put in line order last.
 */
#include "view/table/table_check.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "view/page/colour_names.h"
#include "work/convert_error.h"
#include "work/page_buffer.h"

namespace hueshift::view {

namespace {

constexpr char kNul = '\0';

bool is_hex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// ASCII letters only: the bytes of a character such as "ü" do not count, so they are never joined
// to an entry and are left to stray_text().
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The loader's tokens: comments and every byte that is not a hexadecimal
// digit or '=' become NUL, a-f become A-F.
std::string tokenise(std::string_view text) {
  std::string tokens(text);
  bool in_comment = false;
  for (char& c : tokens) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ';') in_comment = true;
    if (byte == '\r' || byte == '\n') in_comment = false;
    // Within a comment even digits and '=' become NUL: "1F=70 ; 2E=07" leaves the one entry 1F=70.
    if (in_comment || (!is_hex(byte) && byte != '=')) {
      c = kNul;
    } else if (byte >= 'a' && byte <= 'f') {
      // Clearing bit 0x20 turns 'a' (0x61) into 'A' (0x41), so the scanner needs to know capitals
      // only.
      c = static_cast<char>(byte & ~0x20);
    }
  }
  return tokens;
}

// The loader's number scanner, over the tokens, with the place of the
// digits. `value` -1: a value above FF or an '=' before any digit; -2: the
// text ended before any digit.
struct Number {
  int value = -2;
  // Stays 0 when `value` is -2, so look at `value` before using it as a place.
  std::size_t begin = 0;  // first digit, or the byte that made it bad
  std::size_t end = 0;    // just past the last digit
};

// Skips NULs up to the first digit, then stops at the first byte that is no digit without
// consuming it. After the 1F of "1F=70" `pos` is 2, on the '=' that find_equal_sign() expects. In
// "1G=70" the NUL left by the G ends the number, hence 01.
Number scan_number(const std::string& t, std::size_t& pos) {
  Number n;
  bool seen = false;
  int value = 0;
  while (pos < t.size()) {
    const char c = t[pos];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit >= 0) {
      if (!seen) n.begin = pos;
      seen = true;
      value = value * 16 + digit;
      // The test is on the value, not on the count of digits: "100" goes 1, 16, 256 and fails at
      // its third digit, while "0001F" is still 1F.
      if (value > 0xFF) {
        n.value = -1;
        return n;
      }
      ++pos;
      n.end = pos;
    } else if (seen) {
      n.value = value;
      return n;
    } else if (c == '=') {
      n.begin = pos;
      n.value = -1;
      return n;
    } else {
      ++pos;
    }
  }
  // Digits that run up to the end of the text are a whole number: a table need not end with a line
  // end.
  if (seen) n.value = value;
  return n;
}

// Passes over NULs only. On success the '=' is consumed and `pos` is just past it; a digit met
// first, as the 3 in "4E 30=07", or the end of the text gives false.
bool find_equal_sign(const std::string& t, std::size_t& pos) {
  while (pos < t.size()) {
    const char c = t[pos++];
    if (c == '=') return true;
    if (c != kNul) return false;
  }
  return false;
}

// Maps offsets to lines and back through the offset at which each line starts. CR LF counts as one
// line end, and so does a CR or an LF alone. Text that ends with a line end has an empty last
// line.
class Lines {
 public:
  explicit Lines(std::string_view text) : size_(text.size()) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const bool lf = text[i] == '\n';
      const bool lone_cr = text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n');
      if (lf || lone_cr) starts_.push_back(i + 1);
    }
  }
  // The 1-based line of offset `at`.
  int line_of(std::size_t at) const {
    return static_cast<int>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin());
  }
  std::size_t count() const { return starts_.size(); }
  std::size_t start(int line) const { return starts_[static_cast<std::size_t>(line - 1)]; }
  // Just past the last byte of `line` (its line end included).
  std::size_t end(int line) const {
    // `line` is 1-based, so as an index it names the start of the next line; the last line has
    // none and ends with the text.
    return static_cast<std::size_t>(line) < starts_.size() ? starts_[static_cast<std::size_t>(line)]
                                                           : size_;
  }

 private:
  std::size_t size_;
  std::vector<std::size_t> starts_;
};

// The original text from `begin` to `end`, for a message.
std::string quoted(std::string_view text, std::size_t begin, std::size_t end) {
  // Control bytes become blanks so that a message stays on one line; bytes from 0x80 up pass
  // unchanged, which keeps UTF-8 text readable.
  std::string part(text.substr(begin, end - begin));
  for (char& c : part) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  return "\"" + part + "\"";
}

// Good for one read(): entries, warnings and the used marks add up and are not cleared. It keeps a
// view of the text, so the text must outlive it.
class Checker {
 public:
  explicit Checker(std::string_view text)
      : text_(text), lines_(text), used_(text.size(), false), comment_(text.size(), false) {
    bool in_comment = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == ';') in_comment = true;
      if (text[i] == '\r' || text[i] == '\n') in_comment = false;
      comment_[i] = in_comment;
    }
  }

  // Each round is one entry attempt, and `number` counts attempts. Blanks or comments after the
  // last entry cost one more round that stores nothing. A bad entry ends the loop, so the map and
  // the entries then hold only what came before it.
  TableReading read() {
    colour::reset_attribute_map(reading_.map);
    const std::string tokens = tokenise(text_);
    std::size_t pos = 0;
    int number = 0;
    do {
      ++number;
      if (!read_entry(tokens, pos, number)) break;
    } while (pos < tokens.size());
    if (reading_.error == 0) warn();
    return reading_;
  }

 private:
  // One entry attempt; false after a bad entry.
  bool read_entry(const std::string& t, std::size_t& pos, int number) {
    const Number old_color = scan_number(t, pos);
    // No digit was left, so `pos` is at the end of the text and read() stops without an error.
    if (old_color.value == -2) return true;
    if (old_color.value == -1) return fail(work::kBadOldColor, number, old_color.begin);
    if (!find_equal_sign(t, pos)) {
      fail(work::kNeedsEqualSign, number, old_color.begin);
      const std::size_t b = old_color.begin;
      // The tokens have a NUL in place of the x, so the original text is looked at. "0x1F=0x70"
      // fails here because the number 0 is followed by the digit 1, not by '='.
      if (text_[b] == '0' && b + 1 < text_.size() && (text_[b + 1] == 'x' || text_[b + 1] == 'X')) {
        reading_.error_hint = "write the numbers without \"0x\": 1F=70, not 0x1F=0x70";
      }
      return false;
    }
    const std::size_t equal = pos - 1;
    const Number new_color = scan_number(t, pos);
    // Both a bad number and a missing one ("30=" at the end) are refused. The place given is that
    // of OLDCOLOR, since a missing number has no place of its own.
    if (new_color.value < 0) return fail(work::kBadNewColor, number, old_color.begin);

    TableEntry entry;
    entry.number = number;
    entry.begin = old_color.begin;
    entry.new_begin = new_color.begin;
    entry.end = new_color.end;
    entry.old_color = static_cast<uint8_t>(old_color.value);
    entry.new_color = static_cast<uint8_t>(new_color.value);
    // Entries are stored in the order of the text, so the last one for an attribute wins.
    reading_.map[entry.old_color] = entry.new_color;
    reading_.entries.push_back(entry);
    // Only the digits and the '=' are marked. Bytes between them stay unmarked, which is how
    // warn() finds the G of "1G=70".
    for (std::size_t i = old_color.begin; i < old_color.end; ++i) used_[i] = true;
    for (std::size_t i = new_color.begin; i < new_color.end; ++i) used_[i] = true;
    used_[equal] = true;
    return true;
  }

  // Returns false so that read_entry() can pass the result straight on to read(), which stops.
  bool fail(uint16_t code, int number, std::size_t begin) {
    reading_.error = code;
    reading_.error_entry = number;
    reading_.error_line = lines_.line_of(begin);
    return false;
  }

  void add(int line, std::string text) { reading_.warnings.push_back({line, std::move(text)}); }

  // The letters right before `begin` and right after `end`, as a range.
  void letters_around(std::size_t& begin, std::size_t& end) const {
    while (begin > 0 && is_letter(static_cast<unsigned char>(text_[begin - 1]))) --begin;
    while (end < text_.size() && is_letter(static_cast<unsigned char>(text_[end]))) ++end;
  }

  // Runs only for a table without an error. `first_line` is 0 for an attribute not met yet, as
  // lines count from 1; `first_value` is updated by each entry, so a repeat is compared with the
  // value in force just before it.
  void warn() {
    std::array<int, 256> first_line{};
    std::array<uint8_t, 256> first_value{};
    for (const TableEntry& e : reading_.entries) {
      const int line = lines_.line_of(e.begin);
      const int last_line = lines_.line_of(e.end - 1);
      const std::string as_read = hex2(e.old_color) + "=" + hex2(e.new_color);

      std::size_t begin = e.begin;
      std::size_t end = e.end;
      letters_around(begin, end);
      // Letters within the entry and right around it, outside comments:
      // the G of "1G=70", the h of "1Fh=70h".
      std::vector<std::string> stray;  // the runs of such letters, each once
      std::string run;
      // Goes one step past the range, with c as 0 and without reading the text there, so that a
      // run reaching the end is still stored.
      for (std::size_t i = begin; i <= end; ++i) {
        const auto c = i < end ? static_cast<unsigned char>(text_[i]) : 0;
        // All entries were marked before this loop, so a neighbour's digits are not taken for
        // stray letters: in "1F=70xA=07" only the x is reported.
        if (i < end && is_letter(c) && !used_[i] && !comment_[i]) {
          run += static_cast<char>(c);
          // Marking the letter keeps the next entry and stray_text() from reporting it again.
          used_[i] = true;
          continue;
        }
        if (!run.empty() && std::find(stray.begin(), stray.end(), run) == stray.end()) {
          stray.push_back(run);
        }
        run.clear();
      }
      std::string letters;
      for (const std::string& r : stray)
        letters += (letters.empty() ? "" : ", ") + quoted(r, 0, r.size());
      const bool one = stray.size() == 1 && stray[0].size() == 1;
      const std::string not_hex =
          letters + (one ? " is not a hexadecimal digit" : " are not hexadecimal digits");
      const std::string lines = std::to_string(line) + "-" + std::to_string(last_line);
      std::string warning;
      // The text itself is quoted only for an entry on one line; an entry over several lines is
      // named by its line range instead.
      if (!stray.empty() && last_line == line) {
        warning = quoted(text_, begin, end);
        warning += " is read as ";
        warning += as_read;
        warning += ": ";
        warning += not_hex;
      } else if (!stray.empty()) {
        warning = "an entry runs over lines ";
        warning += lines;
        warning += " and is read as ";
        warning += as_read;
        warning += ": ";
        warning += not_hex;
      } else if (last_line != line) {
        warning = "an entry runs over lines ";
        warning += lines;
        warning += ": it is read as ";
        warning += as_read;
      }
      if (!warning.empty()) add(line, warning);

      const int earlier = first_line[e.old_color];
      if (earlier != 0) {
        if (first_value[e.old_color] == e.new_color) {
          add(line, as_read + " is given again (first on line " + std::to_string(earlier) + ")");
        } else {
          add(line, hex2(e.old_color) + " is mapped again (first on line " +
                        std::to_string(earlier) + "): the later entry, " + as_read + ", wins");
        }
      } else {
        first_line[e.old_color] = line;
      }
      first_value[e.old_color] = e.new_color;
    }
    // Has to follow the loop above, which marks the stray letters it has already reported.
    stray_text();
    if (text_.size() > kNearTableLimit) {
      add(0, std::to_string(text_.size()) + " bytes, near hueshift's limit of " +
                 std::to_string(work::kPageBufferSize) + " for a colour table");
    }
    sort_by_line();
  }

  static bool quiet(unsigned char c) {
    return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n';
  }

  // Text outside comments that is neither an entry nor a separator that a
  // table writer means (blanks, tabs, commas): hueshift passes over it.
  void stray_text() {
    // In a table that loads, every digit and '=' outside comments belongs to an entry, so only
    // other bytes can be stray. A line gets at most one warning, quoting its first stray run: "zz
    // yy" quotes "zz". The inner loop still goes through the whole line, because an entry further
    // on changes the wording.
    for (int line = 1; static_cast<std::size_t>(line) <= lines_.count(); ++line) {
      const std::size_t from = lines_.start(line);
      const std::size_t to = lines_.end(line);
      bool has_entry = false;
      std::size_t first = to;
      for (std::size_t i = from; i < to; ++i) {
        if (comment_[i]) continue;
        if (used_[i]) {
          has_entry = true;
        } else if (first == to && !quiet(static_cast<unsigned char>(text_[i]))) {
          first = i;
        }
      }
      if (first == to) continue;
      std::size_t last = first;
      while (last < to && !comment_[last] && !used_[last] &&
             !quiet(static_cast<unsigned char>(text_[last]))) {
        ++last;
      }
      const std::string what = quoted(text_, first, last);
      add(line, has_entry ? what + " is neither an entry nor a comment: hueshift passes over it"
                          : "not an entry and not a comment: hueshift passes over " + what +
                                " (a comment starts with ';')");
    }
  }

  void sort_by_line() {
    std::vector<TableWarning>& w = reading_.warnings;
    // Stable insertion sort: a table has few warnings, and the order within
    // a line stays the order of discovery.
    for (std::size_t i = 1; i < w.size(); ++i) {
      for (std::size_t j = i; j > 0; --j) {
        const int a = w[j - 1].line == 0 ? 1 << 30 : w[j - 1].line;
        const int b = w[j].line == 0 ? 1 << 30 : w[j].line;
        // Stopping at equal lines as well is what keeps the sort stable.
        if (a <= b) break;
        std::swap(w[j - 1], w[j]);
      }
    }
  }

  std::string_view text_;
  Lines lines_;
  std::vector<bool> used_;     // bytes of stored entries (and letters reported with them)
  std::vector<bool> comment_;  // bytes of comments, the ';' included
  TableReading reading_;
};

}  // namespace

TableReading read_color_table_text(std::string_view text) { return Checker(text).read(); }

}  // namespace hueshift::view
