// The backup folder on a Windows host: copies under
// DIR\<drive>\<directories>\<name>, in the DOS names' upper case (OEM code
// page). A copy is written to a temporary file beside its place, moved to
// its name without replacing anything there (MoveFileExW without
// MOVEFILE_REPLACE_EXISTING; replace_copy replaces), and flushed once under
// that name (FlushFileBuffers), so that its bytes and its name are durable
// when finish_copy returns, as far as a flush of one file makes its entry
// durable (FAT writes the entry, NTFS its log, which holds the rename). A
// power cut before that flush may leave under the name a copy whose bytes
// were lost: the job writes its journal line first, whose hash tells such
// a copy, and replaces it (replace_copy). A failure removes the temporary
// file. Every folder below DIR is opened relative to the one above it and
// never through a reparse point (a junction or symbolic link there is
// refused), and from the start of a copy to its end DIR and each of those
// folders are held open without FILE_SHARE_DELETE, so that none of them
// can be renamed or replaced by a junction meanwhile: the move by name goes
// through exactly the folders that were opened.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dos/backup_store.h"

namespace hueshift::dos {

class WinBackupStore final : public BackupStore {
 public:
  // `folder` is a full host path in the "\\?\X:\DIR\" form (final
  // backslash); it must exist when copies are made (it is never made
  // here), the folders below it are made as needed.
  explicit WinBackupStore(std::wstring folder);
  ~WinBackupStore() override;

  Lookup find_copy(const char* dos_path) override;
  bool begin_copy(const char* dos_path) override;
  bool append_copy(const void* data, std::size_t size) override;
  bool finish_copy() override;
  void abandon_copy() override;
  bool replace_copy() override;
  std::string copy_name(const char* dos_path) override;
  bool read_copy(const char* dos_path, std::vector<uint8_t>& bytes) override;
  bool can_begin_copy(const char* dos_path) override;
  // The folder, as given.
  const std::wstring& folder() const { return folder_; }

 private:
  // Closes the folders held for the copy begun.
  void release_folders();
  // finish_copy, or with `replace` replace_copy.
  bool end_copy(bool replace);

  std::wstring folder_;
  std::vector<HANDLE> folders_;         // DIR and the copy's folders, held while it is made
  HANDLE file_ = INVALID_HANDLE_VALUE;  // the temporary file of the copy begun
  std::wstring temporary_path_;         // its full path
  std::wstring path_;                   // the full path of the copy
  std::wstring name_;                   // its name in its folder
  unsigned serial_ = 0;
};

}  // namespace hueshift::dos
