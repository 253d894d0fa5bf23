// The FAT backend: one FAT12, FAT16 or FAT32 volume of a disk image, as
// MS-DOS shows it.
//
// Entries come in the order of their directory slots, "." and ".." as the
// disk holds them; long-name slots and deleted slots are passed over, so
// each file is seen by its short name; the end marker ends a directory.
// Attributes, dates and times are those stored; the volume label is the
// root's label entry. The current directory is the root.
//
// Writes go in place into the clusters that the file already has: nothing
// is allocated or freed and a file never changes its length. Closing a file
// that was written sets its archive bit and its date and time (from the
// clock) in its directory entry, as MS-DOS does; no other byte of the image
// changes. A file is opened for writing only when its cluster chain holds
// exactly its clusters, each one in the volume, none twice and none shared
// with another chain or entry; so on a damaged image a write can land nowhere but in
// the file's own clusters. Broken chains, directories that contain
// themselves or a parent, and an image cut short give failing reads, and
// files and paths that are not found. The volume of a partition is read
// and written within its partition only; one whose boot sector claims more
// than its partition holds is never written.
//
// Memory: a fixed cache of image blocks (the FAT and directories), a few
// directory cursors, the sorted names of the last four directories looked
// in (16 bytes a name), a table of predecessors (two bits per cluster: what
// points to it, FAT entries and directory entries alike, for the
// shared-chain test; built on the first open for writing, at most 64 MiB
// for the 2^28 clusters FAT32 can count), and per open file and per search
// a few words. The
// whole state of a search lives in bytes 1 to 20 of the find record.
#pragma once

#include <memory>
#include <string>

#include "dos/disk_image.h"
#include "dos/dos.h"
#include "dos/dos_clock.h"
#include "dos/fat/fat_volume.h"
#include "dos/file_query.h"

namespace hueshift::dos {

class FatDos final : public Dos, public FileQuery {
 public:
  // The volume `layout` (see locate_fat_volume) of `image`, as drive
  // `letter`. `image` and `clock` must outlive the backend.
  FatDos(DiskImage& image, const FatLayout& layout, DosClock& clock, char letter = 'C');
  ~FatDos() override;

  int32_t sys_get_attributes(const char* path) override;
  int16_t sys_open(const char* path, uint16_t mode) override;
  int16_t sys_close(int16_t handle) override;
  int16_t sys_set_attributes(const char* path, uint16_t attributes) override;
  int16_t sys_get_date_time(int16_t handle, uint16_t& date, uint16_t& time) override;
  int16_t sys_set_date_time(int16_t handle, uint16_t date, uint16_t time) override;
  bool file_location(int16_t handle, FileLocation& where) override;
  // What file_location names as the image: its host path and partition.
  void set_image_location(std::string path, uint32_t partition);
  int32_t sys_read(int16_t handle, void* buffer, uint32_t count) override;
  int32_t sys_write(int16_t handle, const void* buffer, uint32_t count) override;
  int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) override;
  uint16_t sys_current_directory(char* buffer, uint16_t drive) override;
  uint16_t sys_set_transfer_area(FindRecord* record) override;
  uint16_t sys_find_first(const char* pattern, uint16_t mask) override;
  uint16_t sys_find_next() override;
  // The image's sync: every write goes straight to it.
  bool sync_writes() override;

  // Why an open would fail, with the checks of a write open made whether
  // or not the image was opened for writing; the image and the entry.
  OpenRefusal check_open(const char* path, uint16_t mode, std::string& detail) override;
  bool file_identity(const char* path, FileIdentity& identity) override;
  // check_open and file_identity, then the open for reading where the
  // answer is kNone (one image, held by this process: nothing can come
  // between).
  OpenRefusal check_open_reading(const char* path, uint16_t mode, std::string& detail,
                                 FileIdentity& identity, bool& identified,
                                 int16_t* handle) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hueshift::dos
