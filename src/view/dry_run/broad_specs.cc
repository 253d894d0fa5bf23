#include "view/dry_run/broad_specs.h"

#include "dos/find_record.h"
#include "select/file_spec.h"
#include "select/selection_state.h"

namespace hueshift::view {

std::vector<std::string> broad_spec_lines(const std::vector<std::string>& args, dos::Dos& dos) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if ((i == 0 && arg == "//") || arg.empty() || arg[0] == '-') continue;
    // The name as typed: up to the first switch.
    const std::string typed = arg.substr(0, arg.find('/'));
    if (typed.find_first_of("*?") != std::string::npos) continue;
    select::SelectionState state;
    dos::FindRecord record{};
    if (select::parse_file_spec(dos, record, 1, arg.c_str(), state) != 0) continue;
    if ((state.mode_flags & select::kMatchAll) == 0) continue;
    const std::string folder(state.full_path.data(), state.prefix_length);
    const std::string below =
        state.include_subdirectories != 0 ? " and in every folder below it" : "";
    const std::string switches = arg.substr(typed.size());
    const std::size_t name_at = typed.find_last_of("\\:");
    const bool no_name = typed.empty() || name_at == typed.size() - 1;
    if (no_name && typed.empty()) {
      lines.push_back(
          "  " + arg + ": a specification of its own (a switch typed after a space?): " +
          "every file in " + folder + below + ", as *.*" + switches +
          " there; a switch belongs to the specification before it, with no space: " + "*.MEN" +
          switches);
    } else if (no_name) {
      lines.push_back("  " + arg + ": no file name: every file in " + folder + below + ", as " +
                      typed + "*.*" + switches);
    } else {
      lines.push_back("  " + arg + ": names a folder: every file in " + folder + below + ", as " +
                      typed + "\\*.*" + switches + "; name the files in it: " + typed + "\\*.MEN" +
                      switches);
    }
  }
  return lines;
}

}  // namespace hueshift::view
