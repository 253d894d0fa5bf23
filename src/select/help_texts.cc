/*
 * Turns the outcome of parsing a file specification into text for the user. Parse_and_report runs
 * the parser, looks its code up in a message table and, for a negative code, adds the option
 * listing. Format_selection goes the other way, from a parsed SelectionState back to option text.
 * No state is kept between calls: the tables are constant, and the caller supplies the state, the
 * output and the buffer.
 */
#include "select/help_texts.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "select/file_spec.h"

namespace hueshift::select {
namespace {

// Indexed by the absolute value of a SpecError code; 0 and 1 have no text.
constexpr std::array<const char*, 11> kSpecErrorMessages = {
    nullptr,
    nullptr,
    "Syntax error",
    "Invalid drive specification",
    "File name too long",
    "Invalid date specification",
    "Year out of range",
    "Month out of range",
    "Day out of range",
    "Invalid file name specification",
    "File not found",
};

constexpr std::array<const char*, 14> kSpecHelpLines = {
    "",
    "File name and options:",
    "",
    "[d:][path\\]filename.ext[/A][/S][/R][/H][/Y][/O][/M][/D:mm-dd-yy][/B:mm-dd-yy]",
    "",
    "/A - same as /S/R/H/Y",
    "/S - select including sub-directory files",
    "/R - select including read-only files",
    "/H - select including hidden files",
    "/Y - select including system files",
    "/O - select files in the original directory entry order",
    "/M - select files that have been modified since last backup",
    "/D - select files that have been modified on or after  the specified date",
    "/B - select files that have been modified on or before the specified date",
};

// Where /O is not allowed, the listing offers it nowhere: this syntax line
// stands in for the one above and the /O line is left out.
constexpr const char* kSyntaxLineWithoutOrder =
    "[d:][path\\]filename.ext[/A][/S][/R][/H][/Y][/M][/D:mm-dd-yy][/B:mm-dd-yy]";
// Positions in kSpecHelpLines, counted from 0 with blank lines included. A line inserted before
// either one shifts it, and print_spec_help would then replace or drop the wrong text.
constexpr std::size_t kSyntaxLine = 3;
constexpr std::size_t kOrderLine = 10;

constexpr uint16_t kAllAttributeOptions = dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem;

// Writes "/D:mm-dd-yy" (with `letter`) for a packed date into `out`; the
// year is printed as years since 1900, so 2001 gives 101.
void format_date(char letter, PackedDate date, std::array<char, 16>& out) {
  // From the low end, a packed date holds five bits of day, four of month and seven of year since
  // 1980. 4143 is 8 * 512 + 1 * 32 + 15 and prints as 01-15-88. The fields are not checked against
  // the calendar.
  const int month = (date >> 5) & 0x0F;
  const int day = date & 0x1F;
  const int year = (date >> 9) + 80;
  std::snprintf(out.data(), out.size(), "/%c:%02d-%02d-%02d", letter, month, day, year);
}

}  // namespace

const char* spec_error_message(int16_t code) {
  // Negated as int because -32768 has no positive counterpart in int16_t; as 32768 it fails the
  // range check below.
  const int index = code < 0 ? -static_cast<int>(code) : code;
  if (index >= static_cast<int>(kSpecErrorMessages.size())) return "";
  const char* message = kSpecErrorMessages[static_cast<std::size_t>(index)];
  return message != nullptr ? message : "";
}

void print_spec_help(dos::Output& out, uint16_t allow_directory_order) {
  for (std::size_t i = 0; i < kSpecHelpLines.size(); ++i) {
    const char* line = kSpecHelpLines[i];
    if (allow_directory_order == 0) {
      if (i == kOrderLine) continue;
      if (i == kSyntaxLine) line = kSyntaxLineWithoutOrder;
    }
    out.print("%s\n", line);
  }
}

int16_t parse_and_report(dos::Dos& dos, dos::FindRecord& find_record,
                         uint16_t allow_directory_order, const char* spec, SelectionState& state,
                         dos::Output& out) {
  const int16_t code = parse_file_spec(dos, find_record, allow_directory_order, spec, state);
  if (code == kSpecOk) return code;
  const char* message = spec_error_message(code);
  // kSpecEmpty has no message, so an empty specification prints the listing alone.
  if (message[0] != '\0') out.print("\n%s\n", message);
  if (code < 0) print_spec_help(out, allow_directory_order);
  return code;
}

void format_selection(const SelectionState& state, char* out) {
  const uint16_t attributes = state.search_attributes;
  // With all three bits set, one combined text replaces the single switches: /A when
  // sub-directories are included, else /R/H/Y. The single ones then stay empty, so nothing is
  // written twice.
  const bool all_three = (attributes & kAllAttributeOptions) == kAllAttributeOptions;
  const bool subdirectories = state.include_subdirectories != 0;

  const char* sub = !all_three && subdirectories ? "/S" : "";
  const char* read_only = !all_three && (attributes & dos::kAttrReadOnly) != 0 ? "/R" : "";
  const char* hidden = !all_three && (attributes & dos::kAttrHidden) != 0 ? "/H" : "";
  const char* system = !all_three && (attributes & dos::kAttrSystem) != 0 ? "/Y" : "";
  const char* combined = !all_three ? "" : subdirectories ? "/A" : "/R/H/Y";
  const char* order = state.directory_order != 0 ? "/O" : "";
  const char* modified = state.modified_only != 0 ? "/M" : "";

  std::array<char, 16> from{};
  std::array<char, 16> to{};
  // 0 and 0xFFFF are the state's open limits and print nothing; the zeroed buffer then serves as
  // an empty string.
  if (state.from_date != 0) format_date('D', state.from_date, from);
  if (state.to_date != 0xFFFF) format_date('B', state.to_date, to);

  // The ten texts never exceed kFormatSelectionSize - 1 characters together;
  // they are joined in a roomier buffer so that no compiler has to prove it.
  std::array<char, 2 * kFormatSelectionSize> text{};
  // The precision ends the path after 69 characters even without a NUL in the array. The longest
  // result is 69, plus 6 for three switches such as /S/R/H, 4 for /O/M and 12 for each date: 103
  // characters.
  std::snprintf(text.data(), text.size(), "%.*s%s%s%s%s%s%s%s%s%s",
                static_cast<int>(kFullPathSize - 1), state.full_path.data(), sub, read_only, hidden,
                system, combined, order, modified, from.data(), to.data());
  const std::size_t length = strnlen(text.data(), kFormatSelectionSize - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

}  // namespace hueshift::select
