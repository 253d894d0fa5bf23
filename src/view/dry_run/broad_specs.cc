/*
 * Each argument goes through the same parser as a real run, and the ones that match everything
 * without a typed wild card become one line of text, in argument order. The parser's state
 * supplies the folder and the subdirectory flag, while the wording and the suggested spelling come
 * from the argument as typed.
 */
#include "view/dry_run/broad_specs.h"

#include <utility>

#include "dos/find_record.h"
#include "select/file_spec.h"
#include "select/selection_state.h"

namespace hueshift::view {

std::vector<std::string> broad_spec_lines(const std::vector<std::string>& args, dos::Dos& dos) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "//" is skipped only as the first argument; the empty test must precede arg[0].
    if ((i == 0 && arg == "//") || arg.empty() || arg[0] == '-') continue;
    // The name as typed: up to the first switch.
    const std::string typed = arg.substr(0, arg.find('/'));
    if (typed.find_first_of("*?") != std::string::npos) continue;
    select::SelectionState state;
    dos::FindRecord record{};
    if (select::parse_file_spec(dos, record, 1, arg.c_str(), state) != 0) continue;
    if ((state.mode_flags & select::kMatchAll) == 0) continue;
    const std::string folder(state.full_path.data(), state.prefix_length);
    const std::string switches = arg.substr(typed.size());
    const std::size_t name_at = typed.find_last_of("\\:");
    // `C:\` ends at its separator (2 == 3 - 1), so it has no name; `SCREENS` has no separator and
    // counts as a folder.
    const bool no_name = typed.empty() || name_at == typed.size() - 1;
    std::string line = "  ";
    line += arg;
    if (typed.empty()) {
      line += ": a specification of its own (a switch typed after a space?)";
    } else if (no_name) {
      line += ": no file name";
    } else {
      line += ": names a folder";
    }
    line += ": every file in ";
    line += folder;
    if (state.include_subdirectories != 0) line += " and in every folder below it";
    line += ", as ";
    if (typed.empty()) {
      line += "*.*";
      line += switches;
      line += " there; a switch belongs to the specification before it, with no space: *.MEN";
      line += switches;
    } else {
      line += typed;
      // `C:\` already ends in a separator and gives `C:\*.*`; `SCREENS` needs one added.
      line += no_name ? "*.*" : "\\*.*";
      line += switches;
      if (!no_name) {
        line += "; name the files in it: ";
        line += typed;
        line += "\\*.MEN";
        line += switches;
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace hueshift::view
