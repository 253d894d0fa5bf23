// The Windows backend: the host's drives and files as MS-DOS would show
// them.
//
// Every drive letter that Windows has is a drive, each with the current
// directory that Windows keeps for it; the current drive is the one of the
// process's current directory. Entries are seen by their 8.3 names (the
// short name where the long one is none), with the attribute bits that the
// file system keeps, dates from the last-write time in local time, and the
// volume label. Reparse points (symbolic links, junctions, mount points)
// are invisible and never followed. Entries come back in the order in
// which the file system lists them. The whole state of a search lives in
// the 21 reserved bytes of the find record, so a copy of the record written
// back later resumes the search.
//
// Rooted at a folder (a drive of HUESHIFT_DRIVES), the backend is one drive
// alone, C:, whose root is that folder: every other drive number is
// invalid, its current directory is its root, it has no volume label, and
// nothing above the folder can be reached.
//
// As a HostFolder it hides the backup folder and lists what a directory
// does not show, with the reason: reparse points, entries without a DOS
// name, the second of two entries with one DOS name, the backup folder
// (each time from the directory itself: note_hidden_entries keeps
// nothing). Only a rooted backend has a root that can lie within a folder.
// As a FileQuery it tells hueview why an open for writing would be refused
// (read-only, or another program writing the file) without opening for
// writing, and which file a path reaches (the volume's serial number and
// the file's index).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/file_query.h"
#include "dos/host_folder.h"

namespace hueshift::dos {

class WinDos final : public Dos, public HostFolder, public FileQuery {
 public:
  // How many directory snapshots of searches are kept at most; an older one
  // is dropped and taken again from its directory when its search goes on.
  static constexpr int kDefaultSearchSnapshots = 64;

  WinDos();
  // The same, keeping at most `search_snapshots` (at least 1) snapshots.
  explicit WinDos(int search_snapshots);
  // One drive rooted at `folder`, a full host path ("\\?\D:\DOS\C\"
  // form, final backslash).
  explicit WinDos(const std::wstring& folder);
  ~WinDos() override;

  // Makes the folder `path` (a full host path, "\\?\" form, final
  // backslash) invisible to every search and path: the backup folder. A
  // folder that is not there hides nothing (false).
  bool hide_directory(const std::wstring& path);
  // The same for a UTF-8 path in any form Windows takes.
  bool hide_directory(const std::string& host_path) override;
  bool root_within(const std::string& host_path) const override;
  void note_hidden_entries() override {}
  bool hidden_entries(const char* dos_directory, std::vector<HiddenEntry>& entries) override;
  // The root folder of a rooted backend; empty for Windows' own drives.
  const std::wstring& folder() const;

  int32_t sys_get_attributes(const char* path) override;
  int16_t sys_open(const char* path, uint16_t mode) override;
  int16_t sys_close(int16_t handle) override;
  int32_t sys_read(int16_t handle, void* buffer, uint32_t count) override;
  int32_t sys_write(int16_t handle, const void* buffer, uint32_t count) override;
  int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) override;
  // Read-only, hidden, system and archive are the file system's own bits.
  // Set through a handle, and made durable at once where the file may be
  // opened for writing (otherwise by the next sync_writes).
  int16_t sys_set_attributes(const char* path, uint16_t attributes) override;
  // The last-write time, in local time.
  int16_t sys_get_date_time(int16_t handle, uint16_t& date, uint16_t& time) override;
  // Becomes the last-write time when the handle is closed.
  int16_t sys_set_date_time(int16_t handle, uint16_t date, uint16_t time) override;
  bool file_location(int16_t handle, FileLocation& where) override;
  uint16_t sys_current_directory(char* buffer, uint16_t drive) override;
  uint16_t sys_set_transfer_area(FindRecord* record) override;
  uint16_t sys_find_first(const char* pattern, uint16_t mask) override;
  uint16_t sys_find_next() override;
  // Flushes every file written, stamped or given attributes since the last
  // call (win_written_files.h), found again by the path it was opened by:
  // false when one cannot be found again or flushed. sys_set_attributes
  // flushes the file at once where it may open it for writing.
  bool sync_writes() override;
  // The stop recorded by the console control handler of win_console.h, or 0.
  int stop_requested() override;
  // How a file is flushed (FlushFileBuffers of the handle); for tests.
  void set_flush(std::function<bool(void* handle)> flush);

  // What sys_open(path, mode) would meet, found by opening for reading
  // alone: the read-only bit refuses writing, and a file that another
  // program has open for writing is in use.
  OpenRefusal check_open(const char* path, uint16_t mode, std::string& detail) override;
  bool file_identity(const char* path, FileIdentity& identity) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hueshift::dos
