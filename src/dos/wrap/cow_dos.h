// A copy-on-write view of another Dos: everything is read from it, nothing
// is ever written to it. A file's first write copies it whole into memory
// (what the write covers from the write itself, the rest from the file),
// and from then on every open, read, seek and write of that file uses the
// copy, so a file opened again later is seen as the writes left it. An
// open for writing is first checked in the other Dos, so a file that cannot
// be written there (read-only, say) is refused here too: where the other
// Dos answers a FileQuery it is asked (nothing is then written, and no
// lock held), and the open it checked the file with is the handle read
// through (check_open_reading), else the open is made there,
// and its handle is only ever read through. A FileQuery also tells which file each path
// reaches: a file reached under two paths (a hard link, two drive letters)
// has one copy.
//
// It also notes what a run did through it: every open for writing, in
// order, with the contents it found, and every directory searched. hueview's
// dry run runs hueshift over it. Memory: the whole of every file written, in
// large blocks of huge pages where the host has them (copy_arena.h).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dos/dos_name.h"
#include "dos/file_query.h"
#include "dos/handle_table.h"
#include "dos/wrap/copy_arena.h"
#include "dos/wrap/dos_wrapper.h"

namespace hueshift::dos {

class CowDos final : public DosWrapper {
 public:
  // Nothing it is given is written to `inner`: nothing to sync.
  bool sync_writes() override { return true; }
  // A file's bytes, kept in the view's arena (copy_arena.h).
  using Bytes = std::vector<uint8_t, ArenaAllocator<uint8_t>>;

  // One open for writing, in the order they came.
  struct WriteOpen {
    std::string path;  // as given to sys_open, upper case, '\' separators
    bool refused = false;
    OpenRefusal refusal = OpenRefusal::kHostError;  // why, when refused and known
    std::string refusal_detail;
    bool identified = false;  // `identity` is known
    FileIdentity identity;
    // The contents the open found when an earlier write had changed the
    // file; null when they were the other Dos's own.
    std::shared_ptr<const Bytes> changed_contents;
  };

  // `inner` must outlive the view.
  explicit CowDos(Dos& inner);
  ~CowDos() override;

  int16_t sys_open(const char* path, uint16_t mode) override;
  int16_t sys_close(int16_t handle) override;
  int32_t sys_read(int16_t handle, void* buffer, uint32_t count) override;
  int32_t sys_write(int16_t handle, const void* buffer, uint32_t count) override;
  int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) override;
  uint16_t sys_set_transfer_area(FindRecord* record) override;
  uint16_t sys_find_first(const char* pattern, uint16_t mask) override;
  uint16_t sys_find_first_hinted(const char* pattern, uint16_t mask, const FcbName& files) override;
  uint16_t sys_find_next() override;
  // Never written through: attributes and dates set are dropped (0); the
  // date and the location are the other Dos's while a file has no copy.
  int16_t sys_set_attributes(const char* path, uint16_t attributes) override;
  // Nothing is replaced: -1.
  int16_t sys_replace_file(const char* /*path*/, const void* /*data*/, uint32_t /*size*/,
                           uint16_t /*attributes*/, uint16_t /*date*/, uint16_t /*time*/,
                           FileLocation* /*where*/) override {
    return -1;
  }
  int16_t sys_get_date_time(int16_t handle, uint16_t& date, uint16_t& time) override;
  int16_t sys_set_date_time(int16_t handle, uint16_t date, uint16_t time) override;
  bool file_location(int16_t handle, FileLocation& where) override;

  const std::vector<WriteOpen>& write_opens() const { return write_opens_; }
  // The identity of every file opened through the view, for reading or
  // writing (the colour table among them), each once, in the order first
  // opened; those whose identity the other Dos does not tell are left out.
  const std::vector<FileIdentity>& opened_files() const { return opened_; }
  // The directory part ("C:\MENUS\") of every search but the volume-label
  // one, each once, in the order first searched.
  const std::vector<std::string>& searched_directories() const { return searched_; }
  // An entry that a search left out for a hidden or system bit its mask
  // lacks. The searches are begun with those bits too, and leave such an
  // entry out here instead, so that what the run passed over is known
  // without searching again. An entry that the search's hint drops
  // (sys_find_first_hinted: a file whose name the hint does not match) is
  // not one of them. Each entry once, in the order found.
  struct PassedOver {
    std::string directory;  // "C:\MENUS\", as cow_path_key gives it
    std::string name;       // its 8.3 name
    uint16_t bits = 0;      // kAttrHidden, kAttrSystem or both
  };
  const std::vector<PassedOver>& passed_over() const { return passed_over_; }
  // The contents of `path` as the writes left them; null when it was never
  // written.
  const Bytes* changed_file(const std::string& path) const;
  // The same for the file that `open` reached (by its identity, when
  // known: nothing is asked of the other Dos).
  const Bytes* changed_file(const WriteOpen& open) const;
  int open_handles() const;

 private:
  struct OpenFile {
    bool used = false;
    std::string path;
    int16_t inner_handle = -1;  // until the file has a copy
    Bytes* copy = nullptr;      // once it has one (copies_ keeps it)
    int64_t position = 0;
    bool for_writing = false;
    // For writing: the file's first bytes as a read from its start gave
    // them (at most kHeadBytes), so that its copy need not read them again
    // (a menu file's first header, which its first write leaves out; a
    // small file whole).
    std::vector<uint8_t> head;
    bool open() const { return used; }
  };
  static constexpr std::size_t kHeadBytes = 1024;

  // The key of the file at `path` in copies_: its identity where known,
  // else its path key.
  std::string file_key(const char* path, FileIdentity* identity, bool* identified) const;
  Bytes* copy_of(const std::string& path);
  bool make_copy(OpenFile& f, const uint8_t* data, uint32_t count);
  // Notes the directory that a search with `pattern` and `mask` looks at.
  void note_search(const char* pattern, uint16_t mask);
  // What a search in progress leaves out, kept by its state in the
  // transfer area (the other Dos's, unique to each search in progress).
  struct SearchFilter {
    uint16_t mask = 0;  // as the caller gave it
    bool hinted = false;
    FcbName files{};
    std::string directory;
  };
  // Begins the search `pattern` with the hidden and system bits added to
  // the mask of `filter` (by `begin`), or as it is where no transfer area
  // is set or for the volume label.
  template <typename Begin>
  uint16_t begin_search(const char* pattern, SearchFilter filter, Begin begin);
  // Passes over the entries that `filter` leaves out, from the search's
  // answer `found` on; notes the filter for the search's next step.
  uint16_t filtered(uint16_t found, const SearchFilter& filter);

  CopyArena arena_;  // first, so that it goes last: every copy lives in it
  FileQuery* query_;
  HandleTable<OpenFile> files_;
  std::unordered_map<std::string, std::shared_ptr<Bytes>> copies_;
  std::vector<WriteOpen> write_opens_;
  std::vector<FileIdentity> opened_;
  std::set<FileIdentity> opened_set_;
  std::vector<std::string> searched_;
  std::set<std::string> searched_set_;
  FindRecord* transfer_ = nullptr;
  std::map<std::array<uint8_t, 21>, SearchFilter> filters_;
  std::vector<PassedOver> passed_over_;
  std::set<std::string> passed_over_set_;
};

// `path` with a-z in upper case and '/' as '\', the form CowDos keys by.
std::string cow_path_key(const char* path);

}  // namespace hueshift::dos
