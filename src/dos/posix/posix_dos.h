// The host backend: the host's files as MS-DOS would show them.
//
// One drive, C:, whose root is the host directory given at construction
// (the program passes its starting directory) and whose current directory is
// its root. Only regular files and directories with 8.3 names are visible;
// names are compared in upper case; entries come back in creation order.
// The whole state of a search lives in the 21 reserved bytes of the find
// record, so a copy of the record written back later resumes the search.
// A file open for writing holds an exclusive lock, one open for reading a
// shared one (posix_lock.h): a file another process holds is not opened.
#pragma once

#include <memory>
#include <string>

#include "dos/dos.h"
#include "dos/file_query.h"
#include "dos/host_folder.h"

namespace hueshift::dos {

class HostDos final : public Dos, public HostFolder, public FileQuery {
 public:
  // How many directory snapshots of searches are kept at most; an older one
  // is dropped and taken again from its directory when its search goes on.
  static constexpr int kDefaultSearchSnapshots = 64;

  // `root` is a host directory path; it becomes C:\.
  explicit HostDos(const std::string& root);
  // The same, keeping at most `search_snapshots` (at least 1) snapshots.
  HostDos(const std::string& root, int search_snapshots);
  ~HostDos() override;

  // The host folder's own operations (host_folder.h).
  bool hide_directory(const std::string& host_path) override;
  bool root_within(const std::string& host_path) const override;
  // The entries of a directory that the operations never show, and why.
  // For a directory searched since note_hidden_entries, what that search
  // found (the last one, when there were several); otherwise the directory
  // is read now.
  bool hidden_entries(const char* dos_directory, std::vector<HiddenEntry>& entries) override;
  // Why an open would fail; the file's device and inode.
  OpenRefusal check_open(const char* path, uint16_t mode, std::string& detail) override;
  bool file_identity(const char* path, FileIdentity& identity) override;
  // One open of the file for both answers.
  OpenRefusal check_open_identified(const char* path, uint16_t mode, std::string& detail,
                                    FileIdentity& identity, bool& identified) override;
  // The same open of the file kept as the handle, without a lock.
  OpenRefusal check_open_reading(const char* path, uint16_t mode, std::string& detail,
                                 FileIdentity& identity, bool& identified,
                                 int16_t* handle) override;
  // From now on every search notes, from the listing it reads anyway, the
  // entries that its directory does not show (hueview's dry run lists them
  // afterwards). Memory: those entries alone.
  void note_hidden_entries() override;

  int32_t sys_get_attributes(const char* path) override;
  int16_t sys_open(const char* path, uint16_t mode) override;
  int16_t sys_close(int16_t handle) override;
  int32_t sys_read(int16_t handle, void* buffer, uint32_t count) override;
  int32_t sys_write(int16_t handle, const void* buffer, uint32_t count) override;
  int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) override;
  // Hidden, system and archive go to user.DOSATTRIB (not written where the
  // bits are the default, archive alone, and there is none); read-only
  // clears the owner's write bit.
  int16_t sys_set_attributes(const char* path, uint16_t attributes) override;
  // The modification time, in local time.
  int16_t sys_get_date_time(int16_t handle, uint16_t& date, uint16_t& time) override;
  // Becomes the modification time when the handle is closed.
  int16_t sys_set_date_time(int16_t handle, uint16_t date, uint16_t time) override;
  bool file_location(int16_t handle, FileLocation& where) override;
  // A new file made unnamed in the same folder (O_TMPFILE), given the old
  // one's owner and group (where allowed), rights and extended attributes,
  // then the DOS attributes and date, and staged (posix_replace.h): the
  // batch goes in place at sync_writes, or when it is full. The old file is
  // opened and locked as an open for writing, until then. Refused (-1) for
  // a file with other links, one read-only or in use, and where the file
  // system cannot.
  int16_t sys_replace_file(const char* path, const void* data, uint32_t size, uint16_t attributes,
                           uint16_t date, uint16_t time, FileLocation* where) override;
  uint16_t sys_current_directory(char* buffer, uint16_t drive) override;
  uint16_t sys_set_transfer_area(FindRecord* record) override;
  uint16_t sys_find_first(const char* pattern, uint16_t mask) override;
  // Files whose names do not match `files` are neither looked up nor
  // returned.
  uint16_t sys_find_first_hinted(const char* pattern, uint16_t mask, const FcbName& files) override;
  uint16_t sys_find_next() override;
  // The stop signal recorded by the handlers of posix_signals.h, or 0.
  int stop_requested() override;
  // The replacements staged put in place, then a syncfs of each file
  // system that a file was written, dated or replaced on.
  bool sync_writes() override;

 private:
  // Either search start; `files` is the hint, or null.
  uint16_t find_first(const char* pattern, uint16_t mask, const FcbName* files);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hueshift::dos
