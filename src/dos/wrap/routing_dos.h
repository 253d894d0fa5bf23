// Drive letters: one backend per mapped drive, behind one `Dos`.
//
// Each path goes to the backend of its drive letter, or of the current
// drive when it names none, with the drive taken off (every mapped drive's
// current directory is its root, so a path without a drive means the same
// there). Handles are the router's own and name a backend and its handle.
// Every backend shares the router's transfer area; a search notes its drive
// in the drive byte of the find record (byte 0 of the reserved bytes,
// dos.h), and sys_find_next goes to the backend that the record names, so
// a copy of the record resumes its search whatever ran in between.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "dos/dos.h"
#include "dos/file_query.h"
#include "dos/handle_table.h"
#include "dos/transfer_area.h"

namespace hueshift::dos {

class RoutingDos final : public Dos, public FileQuery {
 public:
  // `stop_source`, when given, answers stop_requested(); otherwise the
  // backends are asked in turn.
  explicit RoutingDos(std::function<int()> stop_source = {});
  ~RoutingDos() override;

  // Maps `letter` (A-Z, either case) to `backend`, which must keep reserved
  // byte 0 of the find record free. The first drive added becomes the
  // current drive. False when the letter is no letter or already mapped.
  bool add_drive(char letter, std::unique_ptr<Dos> backend);
  // Gives the letters that are not mapped to `others` (null: none), with
  // their paths whole, drive and all: on Windows, the host's own drives
  // beside those a mapping shadows. It must keep reserved byte 0 free too.
  void set_other_drives(std::unique_ptr<Dos> others);
  // False when `letter` is not mapped.
  bool set_current_drive(char letter);
  char current_drive() const { return current_; }
  // The backend of `letter`, or nullptr.
  Dos* drive(char letter) const;
  // The backend of the letters not mapped, or nullptr.
  Dos* other_drives() const { return others_.get(); }

  int32_t sys_get_attributes(const char* path) override;
  int16_t sys_open(const char* path, uint16_t mode) override;
  int16_t sys_close(int16_t handle_number) override;
  int32_t sys_read(int16_t handle_number, void* buffer, uint32_t count) override;
  int32_t sys_write(int16_t handle_number, const void* buffer, uint32_t count) override;
  int32_t sys_seek(int16_t handle_number, int32_t offset, uint16_t origin) override;
  int16_t sys_set_attributes(const char* path, uint16_t attributes) override;
  int16_t sys_replace_file(const char* path, const void* data, uint32_t size, uint16_t attributes,
                           uint16_t date, uint16_t time, FileLocation* where) override;
  int16_t sys_get_date_time(int16_t handle_number, uint16_t& date, uint16_t& time) override;
  int16_t sys_set_date_time(int16_t handle_number, uint16_t date, uint16_t time) override;
  bool file_location(int16_t handle_number, FileLocation& where) override;
  uint16_t sys_current_directory(char* buffer, uint16_t drive) override;
  uint16_t sys_set_transfer_area(FindRecord* record) override;
  uint16_t sys_find_first(const char* pattern, uint16_t mask) override;
  uint16_t sys_find_first_hinted(const char* pattern, uint16_t mask, const FcbName& files) override;
  uint16_t sys_find_next() override;
  int stop_requested() override;
  // Every drive's, and the other drives'.
  bool sync_writes() override;

  // Asked of the drive's backend, where it answers (kHostError and false
  // where it does not; kDriveNotMapped and false for a drive not mapped).
  OpenRefusal check_open(const char* path, uint16_t mode, std::string& detail) override;
  bool file_identity(const char* path, FileIdentity& identity) override;
  OpenRefusal check_open_identified(const char* path, uint16_t mode, std::string& detail,
                                    FileIdentity& identity, bool& identified) override;
  // The backend's handle is handed over as one of the router's.
  OpenRefusal check_open_reading(const char* path, uint16_t mode, std::string& detail,
                                 FileIdentity& identity, bool& identified,
                                 int16_t* handle) override;

 private:
  struct Handle {
    Dos* backend = nullptr;
    int16_t handle = -1;
    bool open() const { return backend != nullptr; }
  };

  // The backend for `path` and the path without its drive (whole for the
  // other drives); the drive number (1 for A) in `drive`. nullptr when the
  // drive is not mapped and there are no other drives.
  Dos* route(const char* path, const char*& rest, uint16_t& drive) const;
  // Either search start, on the drive that `pattern` names; `files` is the
  // hint, or null.
  uint16_t find_first(const char* pattern, uint16_t mask, const FcbName* files);

  std::function<int()> stop_source_;
  // The backend of `letter`: its own, else the other drives (or null).
  Dos* backend_of(char letter) const;

  std::array<std::unique_ptr<Dos>, 26> drives_{};
  std::unique_ptr<Dos> others_;
  char current_ = 0;
  TransferArea area_;
  HandleTable<Handle> handles_;
};

}  // namespace hueshift::dos
