// The backup step: a Dos in front of another that, whenever a file is
// opened for writing, first makes sure that the backup folder holds a copy
// of it (the oldest original: a copy already there is never replaced, and
// a file is copied at most once per run). A file whose copy cannot be made
// completely is not opened: the open fails, copy_refused() says why, and
// the file is left untouched. The copy is read through the same Dos, with a
// handle of its own opened for reading only.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "dos/backup_store.h"
#include "dos/wrap/dos_wrapper.h"

namespace hueshift::dos {

class BackupDos final : public DosWrapper {
 public:
  // `inner` and `store` must outlive the wrapper.
  BackupDos(Dos& inner, BackupStore& store);

  // Opens for reading as `inner` does. Any other mode: opens the file in
  // `inner`, then makes its copy unless it has one; returns -1 (and the
  // handle is closed again) when the copy fails.
  int16_t sys_open(const char* path, uint16_t mode) override;
  // Searches are not its business: the hint goes on to `inner`.
  uint16_t sys_find_first_hinted(const char* pattern, uint16_t mask,
                                 const FcbName& files) override {
    return inner().sys_find_first_hinted(pattern, mask, files);
  }

  // True when the last open for writing failed because its copy could not
  // be made.
  bool copy_refused() const { return copy_refused_; }

 private:
  bool keep_original(const char* path);
  bool copy_into_store(const char* path);

  BackupStore& store_;
  std::set<std::string> kept_;  // DOS paths whose copy is known to be there
  bool copy_refused_ = false;
  std::array<uint8_t, 32768> buffer_{};
};

}  // namespace hueshift::dos
