// The date switches /D (on or after) and /B (on or before): ":mm-dd-yy"
// read into a packed MS-DOS directory date.
#pragma once

#include <cstddef>
#include <cstdint>

#include "select/selection_state.h"

namespace hueshift::select {

// Reads ":month-day-year" at spec[cursor] (the character after the option
// letter). On success stores the packed date in `date`, moves `cursor` past
// the year's digits and returns kSpecOk. Otherwise returns kSpecSyntax (not
// the grammar), kSpecYearRange, kSpecMonthRange or kSpecDayRange and changes
// neither.
int16_t parse_date_option(const char* spec, std::size_t& cursor, PackedDate& date);

}  // namespace hueshift::select
