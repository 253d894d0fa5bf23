/*
 * Spreads DOS calls over several backends chosen by drive letter. Path calls go through route(),
 * which picks the backend and the form of the path it gets; handle calls look up a table entry
 * that pairs a backend with that backend's own handle number. Searches have no handle: the drive
 * number is left in the shared find record, and the next step reads it back from there. Backends
 * are therefore given the transfer area when they are added and again whenever it changes. At
 * least one drive has to be added before paths without a letter lead anywhere.
 */
#include "dos/wrap/routing_dos.h"

#include <utility>

namespace hueshift::dos {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// Accepts capitals only, so callers fold with upper() first. The value 0 of an unset current drive
// fails here too.
bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

RoutingDos::RoutingDos(std::function<int()> stop_source) : stop_source_(std::move(stop_source)) {}

RoutingDos::~RoutingDos() = default;

// The backend is taken by value, so a refused one is destroyed on return. The letter test comes
// before the lookup because it keeps the index within 0 to 25: 'c' becomes 'C' and slot 2.
bool RoutingDos::add_drive(char letter, std::unique_ptr<Dos> backend) {
  const char l = upper(letter);
  if (!is_letter(l) || backend == nullptr || drives_[static_cast<std::size_t>(l - 'A')]) {
    return false;
  }
  // Done before any search can run, so the new backend writes its results to the record that
  // sys_find_next later reads.
  backend->sys_set_transfer_area(&area_.record());
  drives_[static_cast<std::size_t>(l - 'A')] = std::move(backend);
  if (current_ == 0) current_ = l;
  return true;
}

// Open handles hold plain pointers to their backend, so none may still be open on the previous
// `others` when it is replaced.
void RoutingDos::set_other_drives(std::unique_ptr<Dos> others) {
  others_ = std::move(others);
  if (others_) others_->sys_set_transfer_area(&area_.record());
}

// A character that is no letter gives nullptr even when there are other drives; only a real letter
// without a mapping falls through to them.
Dos* RoutingDos::backend_of(char letter) const {
  Dos* own = drive(letter);
  return own != nullptr || !is_letter(upper(letter)) ? own : others_.get();
}

bool RoutingDos::set_current_drive(char letter) {
  if (drive(letter) == nullptr) return false;
  current_ = upper(letter);
  return true;
}

Dos* RoutingDos::drive(char letter) const {
  const char l = upper(letter);
  return is_letter(l) ? drives_[static_cast<std::size_t>(l - 'A')].get() : nullptr;
}

// With C mapped, "c:\x.dat" gives drive 3 and rest "\x.dat". With D unmapped but other drives set,
// "d:\x.dat" gives drive 4 and keeps the whole path. "1:\x" gives drive 0 and nullptr.
Dos* RoutingDos::route(const char* path, const char*& rest, uint16_t& drive_number) const {
  rest = path;
  char letter = current_;
  // Testing the first character before the second keeps an empty path from being read past its
  // terminator.
  if (path != nullptr && path[0] != '\0' && path[1] == ':') {
    letter = upper(path[0]);
    rest = path + 2;
  }
  drive_number = is_letter(letter) ? static_cast<uint16_t>(letter - 'A' + 1) : 0;
  if (path == nullptr) return nullptr;
  if (Dos* own = drive(letter)) return own;
  // `rest == path` means that the path named no drive; such a path belongs to the current drive
  // and is not offered to the other drives.
  if (others_ == nullptr || rest == path || !is_letter(letter)) return nullptr;
  rest = path;  // the other drives take the path whole
  return others_.get();
}

int32_t RoutingDos::sys_get_attributes(const char* path) {
  const char* rest = nullptr;
  uint16_t drive_number = 0;
  Dos* backend = route(path, rest, drive_number);
  return backend == nullptr ? -1 : backend->sys_get_attributes(rest);
}

int16_t RoutingDos::sys_open(const char* path, uint16_t mode) {
  // A slot is found before the backend opens anything, so a full table fails without leaving a
  // file open in the backend. The slot stays free until line-up with a valid inner handle
  // succeeds.
  const int16_t handle = handles_.free_handle();
  const char* rest = nullptr;
  uint16_t drive_number = 0;
  Dos* backend = route(path, rest, drive_number);
  if (handle < 0 || backend == nullptr) return -1;
  const int16_t inner = backend->sys_open(rest, mode);
  if (inner < 0) return -1;
  handles_.at(handle) = Handle{backend, inner};
  return handle;
}

int16_t RoutingDos::sys_close(int16_t handle_number) {
  Handle* h = handles_.find(handle_number);
  if (h == nullptr) return -1;
  // Copied first because `h` points into the table entry that is cleared next. The router's handle
  // is free again even when the backend's close fails.
  const Handle taken = *h;
  *h = Handle{};
  return taken.backend->sys_close(taken.handle);
}

// Two backends may use the same handle number, so the number is swapped for the backend's own
// before the call, here and in the other handle operations.
int32_t RoutingDos::sys_read(int16_t handle_number, void* buffer, uint32_t count) {
  Handle* h = handles_.find(handle_number);
  return h == nullptr ? -1 : h->backend->sys_read(h->handle, buffer, count);
}

int32_t RoutingDos::sys_write(int16_t handle_number, const void* buffer, uint32_t count) {
  Handle* h = handles_.find(handle_number);
  return h == nullptr ? -1 : h->backend->sys_write(h->handle, buffer, count);
}

int32_t RoutingDos::sys_seek(int16_t handle_number, int32_t offset, uint16_t origin) {
  Handle* h = handles_.find(handle_number);
  return h == nullptr ? -1 : h->backend->sys_seek(h->handle, offset, origin);
}

int16_t RoutingDos::sys_set_attributes(const char* path, uint16_t attributes) {
  const char* rest = nullptr;
  uint16_t drive_number = 0;
  Dos* backend = route(path, rest, drive_number);
  return backend == nullptr ? int16_t{-1} : backend->sys_set_attributes(rest, attributes);
}

int16_t RoutingDos::sys_replace_file(const char* path, const void* data, uint32_t size,
                                     uint16_t attributes, uint16_t date, uint16_t time,
                                     FileLocation* where) {
  const char* rest = nullptr;
  uint16_t drive_number = 0;
  Dos* backend = route(path, rest, drive_number);
  return backend == nullptr
             ? int16_t{-1}
             : backend->sys_replace_file(rest, data, size, attributes, date, time, where);
}

int16_t RoutingDos::sys_get_date_time(int16_t handle_number, uint16_t& date, uint16_t& time) {
  Handle* h = handles_.find(handle_number);
  return h == nullptr ? int16_t{-1} : h->backend->sys_get_date_time(h->handle, date, time);
}

int16_t RoutingDos::sys_set_date_time(int16_t handle_number, uint16_t date, uint16_t time) {
  Handle* h = handles_.find(handle_number);
  return h == nullptr ? int16_t{-1} : h->backend->sys_set_date_time(h->handle, date, time);
}

bool RoutingDos::file_location(int16_t handle_number, FileLocation& where) {
  Handle* h = handles_.find(handle_number);
  return h != nullptr && h->backend->file_location(h->handle, where);
}

uint16_t RoutingDos::sys_current_directory(char* buffer, uint16_t drive_number) {
  if (buffer == nullptr) return kErrInvalidDrive;
  // Drive 0 means the current drive, and 3 gives 'A' + 3 - 1 = 'C'.
  const char letter = drive_number == 0 ? current_ : static_cast<char>('A' + drive_number - 1);
  Dos* backend = drive_number <= 26 ? drive(letter) : nullptr;
  if (backend == nullptr && others_ != nullptr && is_letter(letter)) {
    // The other drives know their letters, so they get the real number, even when the caller
    // passed 0.
    return others_->sys_current_directory(buffer, static_cast<uint16_t>(letter - 'A' + 1));
  }
  if (backend == nullptr) {
    buffer[0] = letter;
    buffer[1] = ':';
    buffer[2] = '\\';
    return kErrInvalidDrive;
  }
  // A mapped backend is asked for its own current drive, since it is not told its letter; the
  // letter it wrote is then replaced by the mapped one.
  const uint16_t result = backend->sys_current_directory(buffer, 0);
  buffer[0] = letter;
  return result;
}

uint16_t RoutingDos::sys_set_transfer_area(FindRecord* record) {
  // Set first, because the loop hands out whatever record the area now holds.
  area_.set(record);
  for (const std::unique_ptr<Dos>& backend : drives_) {
    if (backend) backend->sys_set_transfer_area(&area_.record());
  }
  if (others_) others_->sys_set_transfer_area(&area_.record());
  return 0;
}

uint16_t RoutingDos::sys_find_first(const char* pattern, uint16_t mask) {
  return find_first(pattern, mask, nullptr);
}

uint16_t RoutingDos::sys_find_first_hinted(const char* pattern, uint16_t mask,
                                           const FcbName& files) {
  return find_first(pattern, mask, &files);
}

uint16_t RoutingDos::find_first(const char* pattern, uint16_t mask, const FcbName* files) {
  const char* rest = nullptr;
  uint16_t drive_number = 0;
  Dos* backend = route(pattern, rest, drive_number);
  if (backend == nullptr) {
    area_.record().reserved[0] = 0;  // a find_next on this record finds nothing
    return kErrPathNotFound;
  }
  const uint16_t result = files != nullptr ? backend->sys_find_first_hinted(rest, mask, *files)
                                           : backend->sys_find_first(rest, mask);
  // Written after the backend's search, so it stands whatever the backend left in that byte, and
  // also when nothing was found. A search on C: stores 3.
  area_.record().reserved[0] = static_cast<uint8_t>(drive_number);
  return result;
}

uint16_t RoutingDos::sys_find_next() {
  const uint8_t drive_number = area_.record().reserved[0];
  // Anything outside 1 to 26, such as the 0 left by an unrouted search, ends the search.
  // backend_of() is used rather than drive() so that searches begun on the other drives resume
  // there.
  Dos* backend = drive_number >= 1 && drive_number <= 26
                     ? backend_of(static_cast<char>('A' + drive_number - 1))
                     : nullptr;
  return backend == nullptr ? kErrNoMoreFiles : backend->sys_find_next();
}

int RoutingDos::stop_requested() {
  // A given source has the final word: its 0 is returned without asking the backends.
  if (stop_source_) return stop_source_();
  for (const std::unique_ptr<Dos>& backend : drives_) {
    if (backend) {
      if (const int signo = backend->stop_requested(); signo != 0) return signo;
    }
  }
  return 0;
}

OpenRefusal RoutingDos::check_open(const char* path, uint16_t mode, std::string& detail) {
  detail.clear();
  const char* rest = nullptr;
  uint16_t drive_number = 0;
  Dos* backend = route(path, rest, drive_number);
  if (backend == nullptr)
    return path == nullptr ? OpenRefusal::kNotFound : OpenRefusal::kDriveNotMapped;
  // FileQuery is an interface apart from Dos that a backend may lack, hence the run-time cast.
  auto* query = dynamic_cast<FileQuery*>(backend);
  return query != nullptr ? query->check_open(rest, mode, detail) : OpenRefusal::kHostError;
}

bool RoutingDos::file_identity(const char* path, FileIdentity& identity) {
  const char* rest = nullptr;
  uint16_t drive_number = 0;
  Dos* backend = route(path, rest, drive_number);
  // The cast of a null backend is null, so an unmapped drive needs no test of its own.
  auto* query = dynamic_cast<FileQuery*>(backend);
  return query != nullptr && query->file_identity(rest, identity);
}

OpenRefusal RoutingDos::check_open_identified(const char* path, uint16_t mode, std::string& detail,
                                              FileIdentity& identity, bool& identified) {
  return check_open_reading(path, mode, detail, identity, identified, nullptr);
}

OpenRefusal RoutingDos::check_open_reading(const char* path, uint16_t mode, std::string& detail,
                                           FileIdentity& identity, bool& identified,
                                           int16_t* handle) {
  // The outputs are reset before the early returns, so a refusal leaves no old detail or handle
  // behind.
  detail.clear();
  identified = false;
  if (handle != nullptr) *handle = -1;
  // With no slot free, or no `handle` wanted, the question is still answered, but the backend is
  // not asked for an open handle, as there would be nowhere to keep it.
  const int16_t kept = handle != nullptr ? handles_.free_handle() : -1;
  const char* rest = nullptr;
  uint16_t drive_number = 0;
  Dos* backend = route(path, rest, drive_number);
  if (backend == nullptr)
    return path == nullptr ? OpenRefusal::kNotFound : OpenRefusal::kDriveNotMapped;
  auto* query = dynamic_cast<FileQuery*>(backend);
  if (query == nullptr) return OpenRefusal::kHostError;
  int16_t inner = -1;
  const OpenRefusal answer = query->check_open_reading(rest, mode, detail, identity, identified,
                                                       kept >= 0 ? &inner : nullptr);
  // `inner` can only change when its address was passed, so here `kept` is a valid slot and
  // `handle` is not null.
  if (inner >= 0) {
    handles_.at(kept) = Handle{backend, inner};
    *handle = kept;
  }
  return answer;
}

bool RoutingDos::sync_writes() {
  bool ok = others_ == nullptr || others_->sync_writes();
  // The loop goes on after a failure so that the remaining drives are still synced; one failure
  // makes the result false.
  for (const std::unique_ptr<Dos>& drive : drives_) {
    if (drive != nullptr && !drive->sync_writes()) ok = false;
  }
  return ok;
}

}  // namespace hueshift::dos
