/*
 * Expands wild cards in file arguments, one argument at a time, and keeps the order of the
 * arguments. name_start splits off the last part, and a drive letter then decides between the DOS
 * search and the Windows search. Both searches return bare names, so each match gets the typed
 * folders put back in front of it.
 */
#include "view/host/win_wild_cards.h"

#include <windows.h>

#include <string_view>

#include "dos/win/win_names.h"

namespace hueshift::view {
namespace {

// Where the last part of `argument` begins.
std::size_t name_start(const std::string& argument) {
  // For `C:\APP\*.MEN` the last separator is at 6 and the name begins at 7; for `C:*.MEN` it
  // begins at 2.
  const std::size_t separator = argument.find_last_of("\\/:");
  return separator == std::string::npos ? 0 : separator + 1;
}

void add_dos_matches(const std::string& argument, std::size_t name_at, dos::Dos& drives,
                     dos::FindRecord& area, std::vector<std::string>& found) {
  // Has to come before the search, whose results are read from `area` after each successful call.
  drives.sys_set_transfer_area(&area);
  for (uint16_t result = drives.sys_find_first(argument.c_str(), 0); result == 0;
       result = drives.sys_find_next()) {
    found.push_back(argument.substr(0, name_at) + area.name.data());
  }
}

void add_host_matches(const std::string& argument, std::size_t name_at,
                      std::vector<std::string>& found) {
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileW(dos::wide_from_oem(argument).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // In a do-while loop `continue` still evaluates the condition, so the search moves on to the
    // next entry.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    std::string name;
    // The short name is the second choice, and it is empty where the volume keeps none.
    if (!dos::oem_from_wide(entry.cFileName, name) &&
        (entry.cAlternateFileName[0] == L'\0' ||
         !dos::oem_from_wide(entry.cAlternateFileName, name))) {
      continue;  // a name this code page cannot write
    }
    found.push_back(argument.substr(0, name_at) + name);
  } while (FindNextFileW(search, &entry) != 0);
  FindClose(search);
}

}  // namespace

std::vector<std::string> expand_wild_cards(const std::vector<std::string>& arguments,
                                           dos::Dos& drives, dos::FindRecord& area) {
  std::vector<std::string> expanded;
  for (const std::string& argument : arguments) {
    const std::size_t name_at = name_start(argument);
    // Wild cards in a folder part do not count: `A*\B.MEN` is passed on as typed.
    if (argument.find_first_of("*?", name_at) == std::string::npos) {
      expanded.push_back(argument);
      continue;
    }
    std::vector<std::string> found;
    if (argument.size() >= 2 && argument[1] == ':') {
      add_dos_matches(argument, name_at, drives, area, found);
    } else {
      add_host_matches(argument, name_at, found);
    }
    if (found.empty()) found.push_back(argument);
    expanded.insert(expanded.end(), found.begin(), found.end());
  }
  return expanded;
}

}  // namespace hueshift::view
