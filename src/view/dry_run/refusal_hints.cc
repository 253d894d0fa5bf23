/*
 * Turns a refused file specification into one hint in parentheses, or an empty string.
 * refusal_hint tries the causes in a fixed order and the first that fits answers: a quote at
 * either end, whatever the code, then the drive or its current directory, then a hidden entry on
 * the path, then an 8.3 name. The drive causes belong to the invalid drive code, the last two to
 * the name, file and syntax codes; other codes get no hint.
 */
#include "view/dry_run/refusal_hints.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "dos/find_record.h"
#include "driver/short_path.h"
#include "select/selection_state.h"

namespace hueshift::view {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The size check comes first so that b[i] stays in range.
bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// One end is enough: cmd does not group words by single quotes, so 'MY FILE.MEN' arrives as two
// arguments with one quote each.
bool quoted(const std::string& argument) {
  auto quote = [](char c) { return c == '\'' || c == '"'; };
  return !argument.empty() && (quote(argument.front()) || quote(argument.back()));
}

// The file specification's path as a whole DOS path ("C:\APP\SCREENS\*.*"),
// switches left out; "" when the drive's current directory cannot be told.
std::string whole_path(const std::string& path_part, dos::Dos& dos) {
  std::array<char, 80> current{};
  uint16_t drive = 0;
  std::string rest = path_part;
  if (path_part.size() >= 2 && path_part[1] == ':') {
    // Drives count from 1 for A, so C gives 3; the 0 kept when no letter is typed means the
    // current drive.
    drive = static_cast<uint16_t>(upper(path_part[0]) - 'A' + 1);
    rest = path_part.substr(2);
  }
  if (dos.sys_current_directory(current.data(), drive) != 0) return "";
  std::string path(current.data());
  // A rest that starts at the root needs just the drive of the current directory: in C:\WORK,
  // \LONG NAME becomes C:\LONG NAME.
  if (!rest.empty() && rest[0] == '\\') return path.substr(0, 2) + rest;
  if (path.back() != '\\') path += '\\';
  return path + rest;
}

// A folder (or the name itself) on the way of `path_part` that the drive's
// searches never show.
std::string hidden_on_the_way(const std::string& path_part, dos::Dos& dos,
                              dos::HiddenEntryQuery& hidden) {
  const std::string path = whole_path(path_part, dos);
  if (path.size() < 3) return "";
  std::vector<dos::HiddenEntry> entries;
  for (std::size_t at = 3; at < path.size();) {
    const std::size_t next = path.find('\\', at);
    const std::string name = path.substr(at, next == std::string::npos ? next : next - at);
    // From a dot name on, the text no longer spells the folder's real path, so the walk gives up
    // without a hint.
    if (name.empty() || name == "." || name == "..") return "";
    const std::string parent = path.substr(0, at);
    if (hidden.hidden_entries(parent.c_str(), entries)) {
      for (const dos::HiddenEntry& entry : entries) {
        if (!same_name(entry.host_name, name)) continue;
        std::string hint = " (";
        hint += parent;
        hint += name;
        if (entry.reason == dos::HiddenReason::kBackupFolder) {
          hint +=
              " is the backup folder of HUESHIFT_BACKUP, which no search shows: keep the files to "
              "convert outside it)";
        } else {
          hint += " is passed over: ";
          hint += dos::hidden_reason_text(entry.reason);
          hint += ")";
        }
        return hint;
      }
    }
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return "";
}

bool drive_there(char letter, dos::Dos& dos) {
  dos::FindRecord record{};
  dos.sys_set_transfer_area(&record);
  const std::string root = std::string(1, letter) + ":\\*.*";
  const uint16_t found =
      dos.sys_find_first(root.c_str(), dos::kAttrDirectory | dos::kAttrHidden | dos::kAttrSystem);
  // Just these two codes mean a missing drive; success and any other error count as there.
  return found != dos::kErrInvalidDrive && found != dos::kErrPathNotFound;
}

std::string drive_hint(char letter) {
  const char* mapping = std::getenv("HUESHIFT_DRIVES");
  const bool mapped = mapping != nullptr && mapping[0] != '\0';
  const std::string drive = std::string(1, letter) + ":";
#ifdef _WIN32
  return mapped ? " (drive " + drive + " is neither mapped by HUESHIFT_DRIVES nor one of Windows')"
                : " (Windows has no drive " + drive + ")";
#else
  return mapped ? " (drive " + drive + " is not mapped by HUESHIFT_DRIVES)"
                : " (there is no drive " + drive +
                      " without HUESHIFT_DRIVES: drive C: is the current directory, and the only "
                      "one)";
#endif
}

// The long names of `path_part` that the host knows by 8.3 names
// (Windows), and the file specification to type with them.
std::string short_name_hint(const std::string& path_part, const std::string& switches) {
  const std::size_t last = path_part.find_last_of("\\:");
  const bool wild =
      path_part.find_first_of("*?", last == std::string::npos ? 0 : last) != std::string::npos;
  // With a wild card in the last part, only what precedes that part is looked up: LONG DIR\*.MEN
  // asks for LONG DIR, and \*.MEN is put back behind the short name.
  const std::string part =
      wild ? path_part.substr(0, last == std::string::npos ? 0 : last) : path_part;
  std::string shown;
  if (part.empty() || !driver::host_short_path(part, shown)) return "";
  std::string hint = " (";
  hint += part;
  hint += " is ";
  hint += shown;
  hint += " in 8.3 names, as dir /x shows: type ";
  hint += shown;
  hint += path_part.substr(part.size());
  hint += switches;
  hint += ")";
  return hint;
}

}  // namespace

std::string refusal_hint(const std::string& argument, int16_t code, dos::Dos& dos,
                         dos::HiddenEntryQuery* hidden) {
  if (quoted(argument)) {
#ifdef _WIN32
    return " (the quotes are part of the specification: cmd passes them on as typed; type it "
           "without them)";
#else
    return " (the quotes are part of the specification: type it without them)";
#endif
  }
  const std::size_t slash = argument.find('/');
  const std::string path_part = argument.substr(0, slash);
  const std::string switches = slash == std::string::npos ? "" : argument.substr(slash);
  if (code == select::kSpecInvalidDrive) {
    // The drive is there when its root can be searched; then it is its
    // current directory that could not be told.
    if (path_part.size() >= 2 && path_part[1] == ':' && !drive_there(upper(path_part[0]), dos)) {
      return drive_hint(upper(path_part[0]));
    }
    // A specification without a drive letter, such as *.MEN, also ends here, as it names no drive
    // to probe.
    return " (the current directory cannot be told as a DOS path: is it reached through a "
           "symbolic link or junction, which hueshift never follows? Change to the folder's own "
           "path)";
  }
  if (code != select::kSpecInvalidName && code != select::kSpecFileNotFound &&
      code != select::kSpecSyntax) {
    // Other codes, such as a month out of range in /D, are not about the path, so looking it up
    // would explain nothing.
    return "";
  }
  // Asked before the 8.3 name, so a path that fits both gets the reason it is hidden.
  if (hidden != nullptr) {
    std::string why = hidden_on_the_way(path_part, dos, *hidden);
    if (!why.empty()) return why;
  }
  return short_name_hint(path_part, switches);
}

}  // namespace hueshift::view
