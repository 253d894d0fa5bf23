#include "select/date_option.h"

#include <array>

namespace hueshift::select {
namespace {

// The greatest day of each month; February always allows 29 (no leap-year
// test).
constexpr std::array<uint8_t, 12> kDaysInMonth = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Any value above this is out of range for every field. Digits keep adding
// up to just past it and then stop, so a long number can never wrap around
// into range.
constexpr uint32_t kNumberLimit = 65535;

constexpr uint32_t kFirstYear = 1980;
constexpr uint32_t kLastYear = 2107;  // the 7-bit year field's last year

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads `separator` and one or more digits at spec[at]. On success moves
// `at` past the digits, stores the number (at most kNumberLimit + 1) and its
// digit count, and returns true.
bool read_number(const char* spec, std::size_t& at, char separator, uint32_t& value,
                 std::size_t& digits) {
  if (spec[at] != separator || !is_digit(spec[at + 1])) return false;
  std::size_t pos = at + 1;
  uint32_t number = 0;
  std::size_t count = 0;
  while (is_digit(spec[pos])) {
    number = number * 10 + static_cast<uint32_t>(spec[pos] - '0');
    if (number > kNumberLimit) number = kNumberLimit + 1;
    ++count;
    ++pos;
  }
  at = pos;
  value = number;
  digits = count;
  return true;
}

}  // namespace

int16_t parse_date_option(const char* spec, std::size_t& cursor, PackedDate& date) {
  std::size_t at = cursor;
  uint32_t month = 0;
  uint32_t day = 0;
  uint32_t year = 0;
  std::size_t digits = 0;
  if (!read_number(spec, at, ':', month, digits) || !read_number(spec, at, '-', day, digits) ||
      !read_number(spec, at, '-', year, digits)) {
    return kSpecSyntax;
  }
  // One or two digits name a year of the 1900s; three or more (leading
  // zeros included) are taken as written.
  if (digits <= 2) year += 1900;

  if (month < 1 || month > 12) return kSpecMonthRange;
  if (day < 1 || day > kDaysInMonth[month - 1]) return kSpecDayRange;
  if (year < kFirstYear || year > kLastYear) return kSpecYearRange;

  date = static_cast<PackedDate>((year - kFirstYear) * 512 + month * 32 + day);
  cursor = at;
  return kSpecOk;
}

}  // namespace hueshift::select
