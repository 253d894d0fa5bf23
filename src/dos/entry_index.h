// The host-independent part of a directory snapshot: its entries ordered and
// found by their 11-byte DOS names, duplicates of a name dropped, and the
// step of a search from one eligible entry to the next.
//
// An entry type needs the members `fcb` (FcbName) and, for
// `next_eligible`, `attributes` (the attribute byte).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dos/dos_name.h"

namespace hueshift::dos {

inline bool fcb_less(const FcbName& a, const FcbName& b) {
  return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

// Fills `by_name` with the indices of `entries` from `first` on, ordered by
// name; of entries sharing a name the first in directory order comes first.
template <typename Entry>
void index_by_name(const std::vector<Entry>& entries, std::size_t first,
                   std::vector<uint32_t>& by_name) {
  by_name.clear();
  by_name.reserve(entries.size() - first);
  for (std::size_t i = first; i < entries.size(); ++i) by_name.push_back(static_cast<uint32_t>(i));
  std::stable_sort(by_name.begin(), by_name.end(), [&](uint32_t a, uint32_t b) {
    return fcb_less(entries[a].fcb, entries[b].fcb);
  });
}

// Index in `entries` of the entry named `fcb`, by the index `by_name`, or -1.
template <typename Entry>
int64_t find_by_name(const std::vector<Entry>& entries, const std::vector<uint32_t>& by_name,
                     const FcbName& fcb) {
  auto it = std::lower_bound(
      by_name.begin(), by_name.end(), fcb,
      [&](uint32_t i, const FcbName& key) { return fcb_less(entries[i].fcb, key); });
  if (it == by_name.end() || entries[*it].fcb != fcb) return -1;
  return *it;
}

// Of the entries from `first` on that share a name keeps only the first in
// directory order (the others do not exist for the program), then indexes
// what is left into `by_name`.
template <typename Entry>
void index_unique_names(std::vector<Entry>& entries, std::size_t first,
                        std::vector<uint32_t>& by_name) {
  index_by_name(entries, first, by_name);
  std::vector<bool> dropped;
  for (std::size_t i = 1; i < by_name.size(); ++i) {
    if (entries[by_name[i]].fcb != entries[by_name[i - 1]].fcb) continue;
    if (dropped.empty()) dropped.resize(entries.size());
    dropped[by_name[i]] = true;
  }
  if (dropped.empty()) return;
  std::size_t kept = first;
  for (std::size_t i = first; i < entries.size(); ++i) {
    if (!dropped[i]) entries[kept++] = entries[i];
  }
  entries.resize(kept);
  index_by_name(entries, first, by_name);
}

// The index of the first entry from `from` on that a search for `pattern`
// under `mask` returns, or entries.size() when there is none.
template <typename Entry>
std::size_t next_eligible(const std::vector<Entry>& entries, std::size_t from,
                          const FcbName& pattern, uint16_t mask) {
  for (std::size_t i = from; i < entries.size(); ++i) {
    if (fcb_match(pattern, entries[i].fcb) && search_eligible(entries[i].attributes, mask))
      return i;
  }
  return entries.size();
}

}  // namespace hueshift::dos
