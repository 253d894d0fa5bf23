// The file-selection module's texts: the SpecError messages, the help
// listing, the parse-and-report service and the rendering of a selection.
#pragma once

#include <cstdint>

#include "dos/dos.h"
#include "dos/find_record.h"
#include "dos/output.h"
#include "select/selection_state.h"

namespace hueshift::select {

// The message of a SpecError code, by its absolute value; "" when there is
// none (0, -1, and codes out of the table).
const char* spec_error_message(int16_t code);

// Prints the 14 lines of the help listing, each with "%s\n". With
// `allow_directory_order` 0 the listing does not offer /O: its syntax line
// goes without [/O] and the /O line is left out (13 lines).
void print_spec_help(dos::Output& out, uint16_t allow_directory_order = 1);

// Parses `spec` into `state` and returns the code; on a non-zero code first
// prints "\n%s\n" with its message (when it has one) and, for a negative
// code, the help listing (without /O when `allow_directory_order` is 0).
int16_t parse_and_report(dos::Dos& dos, dos::FindRecord& find_record,
                         uint16_t allow_directory_order, const char* spec, SelectionState& state,
                         dos::Output& out);

inline constexpr std::size_t kFormatSelectionSize = 104;

// Writes `state` as specification text into `out` (at least 104 bytes).
void format_selection(const SelectionState& state, char* out);

}  // namespace hueshift::select
