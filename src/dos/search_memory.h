// Where the recent directory searches of a host backend run, so that a
// search whose snapshot was dropped (to bound memory) can take it again
// from the same directory and go on at its saved index.
//
// A search counts as used when it starts and whenever a search starts in a
// directory below its own, so the searches of a walk's enclosing
// directories are never forgotten, however large the subtree walked in
// between. Searches unused for kRememberedSearches starts are forgotten (a
// copy of such a record finds nothing more); the table is swept when it
// holds twice that many, so it stays bounded at a constant cost per search.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "dos/dos_name.h"

namespace hueshift::dos {

// A directory's identity on its host: device and inode, or volume serial
// and file index. A retaken snapshot must come from the same directory.
struct DirIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool operator==(const DirIdentity&) const = default;
};

class SearchMemory {
 public:
  static constexpr uint32_t kRememberedSearches = 1024;

  struct Place {
    DirIdentity identity;
    std::string path;      // the directory as a DOS path from the root: "\A\B", "\"
    uint32_t touched = 0;  // the serial of the latest search start that used it
    // The caller's hint of the files it keeps (sys_find_first_hinted),
    // which a snapshot taken again must follow too.
    bool hinted = false;
    FcbName files{};
  };

  // Records that search `serial` runs in the directory `path` of that form
  // (serials grow by one per search start and wrap after kMaxSearchSerial,
  // host_search_state.h).
  // `files`, when not null, is the search's hint.
  void remember(uint32_t serial, const DirIdentity& identity, const std::string& path,
                const FcbName* files = nullptr);

  // Where search `serial` runs, or null when it is forgotten.
  const Place* find(uint32_t serial) const;

  std::size_t size() const { return places_.size(); }

 private:
  std::unordered_map<uint32_t, Place> places_;               // by serial
  std::unordered_map<std::string, uint32_t> latest_search_;  // path -> serial
};

}  // namespace hueshift::dos
