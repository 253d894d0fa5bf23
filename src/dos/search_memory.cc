/*
 * Keeps a table of searches by serial and, for each path, the serial of its latest search. Each
 * new search marks the latest ones of the directories above it as used, then sweeps an overfull
 * table by age.
 */
#include "dos/search_memory.h"

#include "dos/host_search_state.h"

namespace hueshift::dos {

void SearchMemory::remember(uint32_t serial, const DirIdentity& identity, const std::string& path,
                            const FcbName* files) {
  places_[serial] =
      Place{identity, path, serial, files != nullptr, files != nullptr ? *files : FcbName{}};
  latest_search_[path] = serial;
  // "\A\B" is below "\A" and "\".
  for (std::size_t cut = path.size(); cut > 0;) {
    // For "\A\B" the cuts are 2 and 0, giving "\A" and then "\".
    cut = path.rfind('\\', cut - 1);
    if (cut == std::string::npos) break;
    const std::string above = cut == 0 ? std::string("\\") : path.substr(0, cut);
    const auto latest = latest_search_.find(above);
    if (latest != latest_search_.end()) {
      const auto place = places_.find(latest->second);
      if (place != places_.end()) place->second.touched = serial;
    }
    if (cut == 0) break;
  }
  if (places_.size() <= std::size_t{2} * kRememberedSearches) return;
  for (auto it = places_.begin(); it != places_.end();) {
    // The mask keeps the age right when serials have wrapped; an age of 1023 stays, 1024 goes.
    if (((serial - it->second.touched) & kMaxSearchSerial) < kRememberedSearches) {
      ++it;
      continue;
    }
    const auto latest = latest_search_.find(it->second.path);
    // A newer search of the same path may own this entry, which must then stay.
    if (latest != latest_search_.end() && latest->second == it->first) latest_search_.erase(latest);
    it = places_.erase(it);
  }
}

const SearchMemory::Place* SearchMemory::find(uint32_t serial) const {
  const auto found = places_.find(serial);
  return found == places_.end() ? nullptr : &found->second;
}

}  // namespace hueshift::dos
