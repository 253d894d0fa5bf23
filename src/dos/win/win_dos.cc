#include "dos/win/win_dos.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/dos_name.h"
#include "dos/entry_index.h"
#include "dos/handle_table.h"
#include "dos/host_search_state.h"
#include "dos/root_drive.h"
#include "dos/search_memory.h"
#include "dos/seek.h"
#include "dos/transfer_area.h"
#include "dos/win/win_console.h"
#include "dos/win/win_handle.h"
#include "dos/win/win_names.h"
#include "dos/win/win_open.h"
#include "dos/win/win_snapshot.h"
#include "dos/win/win_transfer.h"
#include "dos/win/win_written_files.h"

namespace hueshift::dos {
namespace {

// Directories whose snapshots serve path lookups.
constexpr int kLookupSnapshots = 64;
// The longest current directory a DOS drive has: 63 characters after "D:\".
constexpr std::size_t kMaxCurrentDirectory = 63;
constexpr DWORD kDosAttributeBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                    FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The one drive of a backend rooted at a folder.
constexpr RootDrive kRooted('C');
constexpr uint16_t kRootedDrive = kRooted.letter() - 'A' + 1;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool drive_exists(uint16_t drive) {
  return drive >= 1 && drive <= 26 && (GetLogicalDrives() & (DWORD{1} << (drive - 1))) != 0;
}

// The drive of the process's current directory (1 for A), or 0 when it is
// on none (a UNC path).
uint16_t current_drive() {
  std::array<wchar_t, MAX_PATH + 1> cwd{};
  const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
  if (n < 2 || n >= cwd.size() || cwd[1] != L':') return 0;
  wchar_t letter = cwd[0];
  if (letter >= L'a' && letter <= L'z') letter = static_cast<wchar_t>(letter - L'a' + L'A');
  if (letter < L'A' || letter > L'Z') return 0;
  return static_cast<uint16_t>(letter - L'A' + 1);
}

// "\\?\X:\": the root of a drive, as every host path begins.
std::wstring drive_root(uint16_t drive) {
  std::wstring root = L"\\\\?\\A:\\";
  root[4] = static_cast<wchar_t>(L'A' + drive - 1);
  return root;
}

// The DOS path of the current directory of `drive` (1 for A) without the
// drive: "" for its root, else "A\B". False when the drive has none or a
// component of it has no DOS name.
bool current_directory_text(uint16_t drive, std::string& out) {
  out.clear();
  const wchar_t spec[3] = {static_cast<wchar_t>(L'A' + drive - 1), L':', L'\0'};
  std::vector<wchar_t> full(MAX_PATH + 1);
  DWORD n = GetFullPathNameW(spec, static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n + 1);
    n = GetFullPathNameW(spec, static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n < 3 || n >= full.size() || full[1] != L':' || full[2] != L'\\') return false;
  std::wstring_view rest(full.data() + 3, n - 3);
  std::wstring host = drive_root(drive);
  while (!rest.empty()) {
    const std::size_t cut = rest.find(L'\\');
    const std::wstring_view component = rest.substr(0, cut);
    rest = cut == std::wstring_view::npos ? std::wstring_view() : rest.substr(cut + 1);
    if (component.empty()) continue;
    const std::wstring entry = host + std::wstring(component);
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(entry.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return false;
    }
    std::array<char, 13> dos{};
    WinHostName by{};
    if (!win_dos_name(data.cFileName, data.cAlternateFileName, dos, by)) return false;
    if (!out.empty()) out += '\\';
    out += dos.data();
    host += data.cFileName;
    host += L'\\';
  }
  return out.size() <= kMaxCurrentDirectory;
}

// A directory as the search memory keeps it: "\X" for the root of drive X,
// "\X\A\B" below it.
std::string directory_text(uint16_t drive, const DosPath& path) {
  std::string text = "\\";
  text += static_cast<char>('A' + drive - 1);
  for (int i = 0; i < path.count; ++i) {
    text += '\\';
    text += path.components[i].data();
  }
  return text;
}

// The volume label of `drive` in its 11-byte form and as the name field
// holds it ("BASE.EXT", the first eight characters then the rest), upper
// case. False when the drive has none.
bool volume_label(uint16_t drive, FcbName& fcb, std::array<char, 13>& name) {
  const wchar_t root[4] = {static_cast<wchar_t>(L'A' + drive - 1), L':', L'\\', L'\0'};
  std::array<wchar_t, MAX_PATH + 1> label{};
  if (!GetVolumeInformationW(root, label.data(), static_cast<DWORD>(label.size()), nullptr, nullptr,
                             nullptr, nullptr, 0)) {
    return false;
  }
  std::string oem;
  if (!oem_from_wide(label.data(), oem) || oem.empty()) return false;
  if (oem.size() > fcb.size()) oem.resize(fcb.size());
  fcb.fill(' ');
  name.fill('\0');
  std::size_t n = 0;
  for (std::size_t i = 0; i < oem.size(); ++i) {
    fcb[i] = upper(oem[i]);
    if (i == 8) name[n++] = '.';
    name[n++] = fcb[i];
  }
  return true;
}

}  // namespace

struct WinDos::State {
  struct OpenFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int64_t position = 0;
    // sys_set_date_time: the last-write time given to the file at close.
    bool stamp_given = false;
    FILETIME stamp{};
    // Opened for writing: where it was found (the root of its drive, the
    // path below it), and whether anything was written through it.
    std::wstring root;
    std::wstring below;
    bool written = false;
    bool open() const { return handle != INVALID_HANDLE_VALUE; }
  };
  struct SearchSlot {
    uint32_t serial = 0;
    uint64_t last_used = 0;  // 0: free
    std::wstring path;
    std::shared_ptr<const WinSnapshot> snapshot;
  };
  struct LookupSlot {
    uint64_t last_used = 0;
    std::wstring path;
    std::shared_ptr<const WinSnapshot> snapshot;
  };

  // The root of a backend rooted at a folder; empty for Windows' drives.
  std::wstring folder;
  // The backup folder, never shown.
  bool hiding = false;
  WinHiddenFolder hidden;
  std::shared_ptr<const WinSnapshot> snapshot_of(const std::wstring& path, bool subdirectory) {
    return take_win_snapshot(path, subdirectory, hiding ? &hidden : nullptr);
  }
  TransferArea area;
  HandleTable<OpenFile> files;
  uint32_t next_serial = 1;
  uint64_t clock = 0;
  std::vector<SearchSlot> searches;
  std::vector<LookupSlot> lookups;
  SearchMemory memory;
  // What sync_writes flushes.
  WinWrittenFiles unsynced;

  ~State() {
    for (OpenFile& f : files) {
      if (f.open()) CloseHandle(f.handle);
    }
  }

  uint16_t current() const { return folder.empty() ? current_drive() : kRootedDrive; }
  bool exists(uint16_t drive) const {
    return folder.empty() ? drive_exists(drive) : drive == kRootedDrive;
  }
  std::wstring root(uint16_t drive) const { return folder.empty() ? drive_root(drive) : folder; }
  bool current_text(uint16_t drive, std::string& out) const {
    out.clear();
    return folder.empty() ? current_directory_text(drive, out) : true;
  }
  bool absolute(const char* path, DosPath& split);
  void install_lookup(const std::wstring& path, std::shared_ptr<const WinSnapshot> snapshot);
  template <typename Confirm>
  bool lookup(const std::wstring& dir, bool subdirectory, const FcbName& name, Confirm confirm);
  bool resolve(const DosPath& path, int count, std::wstring& host);
  // Opens the file `path`; `top` and `below`, where given, receive the root
  // of its drive and its path below that root.
  HANDLE open_entry(const char* path, DWORD desired, DWORD share, BY_HANDLE_FILE_INFORMATION& info,
                    DWORD& error, std::wstring* top = nullptr, std::wstring* below = nullptr);
  void release_before_snapshot(const std::wstring& path);
  void install_search(uint32_t serial, const std::wstring& path,
                      std::shared_ptr<const WinSnapshot> snapshot);
  std::shared_ptr<const WinSnapshot> find_search(uint32_t serial);
  bool advance(SearchState& search, const WinSnapshot& snapshot, FindRecord& record);
};

// Splits `path` and makes it absolute: the drive named, or the current
// one, and a relative path taken from that drive's current directory. False
// when the drive does not exist or the path can name nothing.
bool WinDos::State::absolute(const char* path, DosPath& split) {
  if (path == nullptr) return false;
  std::string_view rest(path);
  uint16_t drive = 0;
  if (rest.size() >= 2 && rest[1] == ':') {
    const char letter = upper(rest[0]);
    if (letter < 'A' || letter > 'Z') return false;
    drive = static_cast<uint16_t>(letter - 'A' + 1);
    rest.remove_prefix(2);
  } else {
    drive = current();
  }
  if (!exists(drive)) return false;
  std::string joined = "A:\\";
  joined[0] = static_cast<char>('A' + drive - 1);
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
    joined += rest.substr(1);
  } else {
    std::string text;
    if (!current_text(drive, text)) return false;
    joined += text;
    if (!text.empty() && !rest.empty()) joined += '\\';
    joined += rest;
  }
  return split_dos_path(joined.c_str(), split);
}

void WinDos::State::install_lookup(const std::wstring& path,
                                   std::shared_ptr<const WinSnapshot> snapshot) {
  LookupSlot* target = &lookups[0];
  for (LookupSlot& slot : lookups) {
    if (slot.snapshot && slot.path == path) {
      target = &slot;
      break;
    }
    if (slot.last_used < target->last_used) target = &slot;
  }
  target->path = path;
  target->snapshot = std::move(snapshot);
  target->last_used = ++clock;
}

// Looks the visible entry `name` up in the host directory `dir` and has
// `confirm(entry, host_path)` check it on the host (and take what it
// needs). A kept snapshot serves first; the directory is read again when
// the name is missing there or the check fails, and a miss or failed check
// in a snapshot just taken is final.
template <typename Confirm>
bool WinDos::State::lookup(const std::wstring& dir, bool subdirectory, const FcbName& name,
                           Confirm confirm) {
  std::shared_ptr<const WinSnapshot> snapshot;
  for (LookupSlot& slot : lookups) {
    if (slot.snapshot && slot.path == dir) {
      slot.last_used = ++clock;
      snapshot = slot.snapshot;
      break;
    }
  }
  bool taken = false;
  for (;;) {
    if (!snapshot) {
      snapshot = snapshot_of(dir, subdirectory);
      if (!snapshot) return false;
      install_lookup(dir, snapshot);
      taken = true;
    }
    const int64_t index = snapshot->find(name);
    if (index >= 0) {
      const WinEntry& entry = snapshot->entries[static_cast<std::size_t>(index)];
      if (confirm(entry, dir + entry.host_name.data())) return true;
    }
    if (taken) return false;
    snapshot = nullptr;
  }
}

// The host path ("\\?\X:\A\B\") of the directory named by the first `count`
// components of the absolute `path`. False when a component is missing or
// no directory.
bool WinDos::State::resolve(const DosPath& path, int count, std::wstring& host) {
  host = root(path.drive);
  for (int i = 0; i < count; ++i) {
    FcbName fcb{};
    if (!to_fcb_name(path.components[i].data(), fcb)) return false;
    std::wstring next;
    const bool found = lookup(host, i > 0, fcb, [&](const WinEntry& entry, const std::wstring& at) {
      if (!entry.directory) return false;
      const DWORD attributes = GetFileAttributesW(at.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return false;
      }
      next = at + L"\\";
      return true;
    });
    if (!found) return false;
    host = std::move(next);
  }
  return true;
}

// Lets go, before a search takes a new snapshot of the directory `path`, of
// what that snapshot replaces, so that at most one snapshot of a large
// directory is alive while the next one is read.
void WinDos::State::release_before_snapshot(const std::wstring& path) {
  for (LookupSlot& slot : lookups) {
    if (slot.snapshot && slot.path == path) {
      slot.snapshot = nullptr;
      slot.last_used = 0;
    }
  }
  for (SearchSlot& slot : searches) {
    if (slot.snapshot && slot.path == path) {
      slot.snapshot = nullptr;
      slot.last_used = 0;
    }
  }
}

void WinDos::State::install_search(uint32_t serial, const std::wstring& path,
                                   std::shared_ptr<const WinSnapshot> snapshot) {
  SearchSlot* target = &searches[0];
  for (SearchSlot& slot : searches) {
    if (slot.last_used < target->last_used) target = &slot;
  }
  target->serial = serial;
  target->path = path;
  target->snapshot = std::move(snapshot);
  target->last_used = ++clock;
}

// The snapshot of search `serial`: the kept one, or, once dropped, one taken
// again from the remembered directory (which must still be the same one).
std::shared_ptr<const WinSnapshot> WinDos::State::find_search(uint32_t serial) {
  for (SearchSlot& slot : searches) {
    if (slot.snapshot && slot.serial == serial) {
      slot.last_used = ++clock;
      return slot.snapshot;
    }
  }
  const SearchMemory::Place* place = memory.find(serial);
  if (place == nullptr || place->path.size() < 2) return nullptr;
  // "\X\A\B" back into "X:\A\B".
  std::string text = "A:\\";
  text[0] = place->path[1];
  if (place->path.size() > 3) text += place->path.substr(3);
  DosPath path;
  std::wstring host;
  if (!split_dos_path(text.c_str(), path) || !resolve(path, path.count, host)) return nullptr;
  std::shared_ptr<const WinSnapshot> snapshot = snapshot_of(host, path.count > 0);
  if (!snapshot || !(snapshot->identity == place->identity)) return nullptr;
  install_search(serial, host, snapshot);
  return snapshot;
}

// Puts the next eligible entry from `search.next_index` on into `record`
// and the updated state into its reserved bytes. False when there is none
// (the state then stands at the end).
bool WinDos::State::advance(SearchState& search, const WinSnapshot& snapshot, FindRecord& record) {
  const std::vector<WinEntry>& entries = snapshot.entries;
  const std::size_t i = next_eligible(entries, search.next_index, search.pattern, search.mask);
  search.next_index = static_cast<uint32_t>(i < entries.size() ? i + 1 : entries.size());
  if (i < entries.size()) {
    const WinEntry& entry = entries[i];
    record.set_entry(entry.attributes, entry.time, entry.date, entry.size, entry.dos_name.data());
  }
  encode_search_state(search, record.reserved);
  return i < entries.size();
}

WinDos::WinDos() : WinDos(kDefaultSearchSnapshots) {}

WinDos::WinDos(int search_snapshots) : state_(std::make_unique<State>()) {
  state_->searches.resize(static_cast<std::size_t>(search_snapshots < 1 ? 1 : search_snapshots));
  state_->lookups.resize(kLookupSnapshots);
}

WinDos::WinDos(const std::wstring& folder) : WinDos(kDefaultSearchSnapshots) {
  state_->folder = folder;
}

WinDos::~WinDos() = default;

bool WinDos::hide_directory(const std::wstring& path) {
  State& s = *state_;
  std::wstring text = path;
  while (text.size() > 1 && text.back() == L'\\') text.pop_back();
  const std::size_t cut = text.rfind(L'\\');
  if (cut == std::wstring::npos) return false;
  WinDirectoryInfo parent;
  WIN32_FIND_DATAW data{};
  HANDLE find =
      FindFirstFileExW(text.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  if (!win_directory_info(text.substr(0, cut + 1), parent)) return false;
  s.hidden.parent = parent.identity;
  s.hidden.name = data.cFileName;  // the long name, however the path named it
  s.hiding = true;
  for (State::LookupSlot& slot : s.lookups) slot = State::LookupSlot{};
  return true;
}

bool WinDos::hide_directory(const std::string& host_path) {
  std::wstring full;
  return win_full_folder_path(wide_from_utf8(host_path), full) && hide_directory(full);
}

bool WinDos::root_within(const std::string& host_path) const {
  std::wstring full;
  if (state_->folder.empty() || !win_full_folder_path(wide_from_utf8(host_path), full)) {
    return false;
  }
  return win_folder_within(win_long_folder_path(state_->folder), win_long_folder_path(full));
}

bool WinDos::hidden_entries(const char* dos_directory, std::vector<HiddenEntry>& entries) {
  State& s = *state_;
  entries.clear();
  // "C:\MENUS\" names the folder MENUS; "C:\" the root.
  std::string text = dos_directory == nullptr ? "" : dos_directory;
  while (text.size() > 3 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  DosPath split;
  std::wstring dir;
  WinDirectoryInfo own;
  if (!s.absolute(text.c_str(), split) || !s.resolve(split, split.count, dir) ||
      !win_directory_info(dir, own)) {
    return false;
  }
  const bool hiding_here = s.hiding && s.hidden.parent == own.identity;
  // The rules of take_win_snapshot, each entry it leaves out with its reason.
  std::vector<std::pair<FcbName, std::string>> shown;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileExW((dir + L"*").c_str(), FindExInfoStandard, &data,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    HiddenEntry entry;
    entry.host_name = oem_argument(data.cFileName);
    std::array<char, 13> dos_name{};
    WinHostName host{};
    FcbName fcb{};
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      entry.reason = HiddenReason::kSymbolicLink;
    } else if (hiding_here && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
               CompareStringOrdinal(data.cFileName, -1, s.hidden.name.c_str(), -1, TRUE) ==
                   CSTR_EQUAL) {
      entry.reason = HiddenReason::kBackupFolder;
    } else if (!win_dos_name(data.cFileName, data.cAlternateFileName, dos_name, host)) {
      entry.reason = HiddenReason::kNotDosName;
    } else {
      to_fcb_name(dos_name.data(), fcb);
      const auto first = std::find_if(shown.begin(), shown.end(),
                                      [&](const auto& seen) { return seen.first == fcb; });
      if (first == shown.end()) {
        shown.emplace_back(fcb, entry.host_name);
        continue;
      }
      entry.reason = HiddenReason::kShadowed;
      entry.shadowed_by = first->second;
    }
    entries.push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  const DWORD error = GetLastError();
  FindClose(find);
  std::sort(entries.begin(), entries.end(),
            [](const HiddenEntry& a, const HiddenEntry& b) { return a.host_name < b.host_name; });
  return error == ERROR_NO_MORE_FILES;
}

const std::wstring& WinDos::folder() const { return state_->folder; }

int32_t WinDos::sys_get_attributes(const char* path) {
  State& s = *state_;
  DosPath split;
  if (!s.absolute(path, split)) return -1;
  std::wstring dir;
  if (split.count == 0) {
    WinDirectoryInfo info;
    return win_directory_info(s.root(split.drive), info) ? kAttrDirectory : -1;
  }
  FcbName fcb{};
  if (!to_fcb_name(split.components[split.count - 1].data(), fcb) ||
      !s.resolve(split, split.count - 1, dir)) {
    return -1;
  }
  int32_t result = -1;
  s.lookup(dir, split.count > 1, fcb, [&](const WinEntry& entry, const std::wstring& at) {
    const DWORD attributes = GetFileAttributesW(at.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != entry.directory) {
      return false;
    }
    result = static_cast<int32_t>(attributes & kDosAttributeBits);
    return true;
  });
  return result;
}

HANDLE WinDos::State::open_entry(const char* path, DWORD desired, DWORD share,
                                 BY_HANDLE_FILE_INFORMATION& info, DWORD& error, std::wstring* top,
                                 std::wstring* below) {
  error = ERROR_FILE_NOT_FOUND;
  DosPath split;
  if (!absolute(path, split) || split.count == 0) return INVALID_HANDLE_VALUE;
  std::wstring dir;
  FcbName fcb{};
  if (!to_fcb_name(split.components[split.count - 1].data(), fcb) ||
      !resolve(split, split.count - 1, dir)) {
    return INVALID_HANDLE_VALUE;
  }
  HANDLE opened = INVALID_HANDLE_VALUE;
  // The open itself checks the entry: never through a reparse point, and
  // what was opened must be a file. Level by level from the drive's root:
  // a junction swapped into the path since the directories were read is
  // refused, never followed.
  lookup(dir, split.count > 1, fcb, [&](const WinEntry& entry, const std::wstring& at) {
    if (entry.directory) return false;
    const std::wstring drive_root = root(split.drive);
    if (at.compare(0, drive_root.size(), drive_root) != 0) return false;
    const std::wstring_view rest = std::wstring_view(at).substr(drive_root.size());
    HANDLE h = open_file_below(drive_root, rest, desired, share);
    if (h == INVALID_HANDLE_VALUE) {
      error = GetLastError();
      return false;
    }
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      CloseHandle(h);
      return false;
    }
    opened = h;
    if (top != nullptr) *top = drive_root;
    if (below != nullptr) below->assign(rest);
    return true;
  });
  return opened;
}

int16_t WinDos::sys_open(const char* path, uint16_t mode) {
  State& s = *state_;
  const int access = mode & 0x07;  // the low byte's access code; sharing bits are ignored
  DWORD desired = 0;
  if (access == 0) {
    desired = GENERIC_READ;
  } else if (access == 1) {
    desired = GENERIC_WRITE;
  } else if (access == 2) {
    desired = GENERIC_READ | GENERIC_WRITE;
  } else {
    return -1;
  }
  const int16_t handle = s.files.free_handle();
  if (handle < 0) return -1;
  // A file open for writing is written by this run alone: other writers
  // are denied (and a file another process writes is not opened for
  // writing), as DOS's sharing rules would answer.
  const DWORD share =
      (desired & GENERIC_WRITE) != 0 ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  BY_HANDLE_FILE_INFORMATION fi{};
  DWORD error = 0;
  std::wstring top;
  std::wstring below;
  HANDLE opened = s.open_entry(path, desired, share, fi, error, &top, &below);
  if (opened == INVALID_HANDLE_VALUE) return -1;
  const bool read_only = (fi.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // Read-only means read-only for everybody, whatever the host would let
  // this process write.
  if (access != 0 && read_only) {
    CloseHandle(opened);
    return -1;
  }
  State::OpenFile& file = s.files.at(handle);
  file.handle = opened;
  file.position = 0;
  file.written = false;
  file.root = access != 0 ? std::move(top) : std::wstring();
  file.below = access != 0 ? std::move(below) : std::wstring();
  return handle;
}

int16_t WinDos::sys_close(int16_t handle) {
  State::OpenFile* f = state_->files.find(handle);
  if (f == nullptr) return -1;
  bool ok = !f->stamp_given || SetFileTime(f->handle, nullptr, nullptr, &f->stamp) != 0;
  if (f->written || f->stamp_given) state_->unsynced.note(f->handle, f->root, f->below);
  f->stamp_given = false;
  f->written = false;
  if (CloseHandle(f->handle) == 0) ok = false;
  f->handle = INVALID_HANDLE_VALUE;
  return ok ? 0 : -1;
}

int16_t WinDos::sys_set_attributes(const char* path, uint16_t attributes) {
  State& s = *state_;
  constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD error = 0;
  std::wstring top;
  std::wstring below;
  // With write access where the file allows it (it is not read-only, and
  // nobody denies writers), so that the change is flushed at once, with
  // what was written to the file before: one flush where a file is written
  // and then made read-only, which no later open for writing could flush.
  WinHandle file(s.open_entry(path, FILE_WRITE_ATTRIBUTES | FILE_WRITE_DATA, kShareAll, info, error,
                              &top, &below));
  const bool flushable = file.valid();
  if (!flushable) {
    file.reset(s.open_entry(path, FILE_WRITE_ATTRIBUTES, kShareAll, info, error, &top, &below));
  }
  if (!file.valid()) return -1;
  DWORD wanted = (info.dwFileAttributes & ~kSettable) | (attributes & kSettable);
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  FILE_BASIC_INFO basic{};  // times of 0 are left as they are
  basic.FileAttributes = wanted;
  if (SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic) == 0) return -1;
  if (flushable) {
    s.unsynced.flush_open(file.get());
  } else {
    s.unsynced.note(file.get(), top, below);
  }
  return 0;
}

int16_t WinDos::sys_get_date_time(int16_t handle, uint16_t& date, uint16_t& time) {
  State::OpenFile* f = state_->files.find(handle);
  FILETIME written{};
  if (f == nullptr || GetFileTime(f->handle, nullptr, nullptr, &written) == 0) return -1;
  win_stamp((uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime, date, time);
  return 0;
}

int16_t WinDos::sys_set_date_time(int16_t handle, uint16_t date, uint16_t time) {
  State::OpenFile* f = state_->files.find(handle);
  if (f == nullptr) return -1;
  uint64_t stamp = 0;
  if (!win_filetime(date, time, stamp)) return -1;
  f->stamp.dwLowDateTime = static_cast<DWORD>(stamp);
  f->stamp.dwHighDateTime = static_cast<DWORD>(stamp >> 32);
  f->stamp_given = true;
  return 0;
}

bool WinDos::file_location(int16_t handle, FileLocation& where) {
  State::OpenFile* f = state_->files.find(handle);
  BY_HANDLE_FILE_INFORMATION fi{};
  if (f == nullptr || GetFileInformationByHandle(f->handle, &fi) == 0) return false;
  where = FileLocation{};
  where.device = fi.dwVolumeSerialNumber;
  where.inode = (uint64_t{fi.nFileIndexHigh} << 32) | fi.nFileIndexLow;
  std::wstring name(32768, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(f->handle, name.data(), static_cast<DWORD>(name.size()), 0);
  if (length > 0 && length < name.size()) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(length),
                                          nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
      where.host_path.resize(static_cast<std::size_t>(bytes));
      WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(length), where.host_path.data(),
                          bytes, nullptr, nullptr);
    }
  }
  return true;
}

namespace {

// The bytes a transfer moved, `position` moved on past them; -1 when the
// host failed before any.
int32_t moved_on(int64_t& position, const WinTransfer& transfer) {
  if (transfer.failed && transfer.done == 0) return -1;
  position += transfer.done;
  return static_cast<int32_t>(transfer.done);
}

}  // namespace

int32_t WinDos::sys_read(int16_t handle, void* buffer, uint32_t count) {
  State::OpenFile* f = state_->files.find(handle);
  if (f == nullptr || (buffer == nullptr && count > 0)) return -1;
  return moved_on(f->position,
                  win_read_at(f->handle, buffer, count, static_cast<uint64_t>(f->position)));
}

int32_t WinDos::sys_write(int16_t handle, const void* buffer, uint32_t count) {
  State::OpenFile* f = state_->files.find(handle);
  if (f == nullptr || (buffer == nullptr && count > 0)) return -1;
  // A count of 0 writes nothing. (DOS would cut the file at the position;
  // nothing in this program asks for that, and it would lose data.)
  if (count > 0) f->written = true;
  return moved_on(f->position,
                  win_write_at(f->handle, buffer, count, static_cast<uint64_t>(f->position)));
}

int32_t WinDos::sys_seek(int16_t handle, int32_t offset, uint16_t origin) {
  State::OpenFile* f = state_->files.find(handle);
  if (f == nullptr) return -1;
  LARGE_INTEGER size{};
  if (origin == kSeekFromEnd && !GetFileSizeEx(f->handle, &size)) return -1;
  const int32_t target = seek_position(f->position, size.QuadPart, offset, origin);
  if (target >= 0) f->position = target;
  return target;
}

uint16_t WinDos::sys_current_directory(char* buffer, uint16_t drive) {
  State& s = *state_;
  if (!s.folder.empty()) return kRooted.current_directory(buffer, drive);
  if (buffer == nullptr) return kErrInvalidDrive;
  const uint16_t number = drive == 0 ? s.current() : drive;
  buffer[0] = static_cast<char>(number >= 1 && number <= 26 ? 'A' + number - 1 : '?');
  buffer[1] = ':';
  buffer[2] = '\\';
  std::string text;
  if (!s.exists(number) || !s.current_text(number, text)) return kErrInvalidDrive;
  for (std::size_t i = 0; i < text.size(); ++i) buffer[3 + i] = upper(text[i]);
  buffer[3 + text.size()] = '\0';
  return 0;
}

uint16_t WinDos::sys_set_transfer_area(FindRecord* record) {
  state_->area.set(record);
  return 0;
}

uint16_t WinDos::sys_find_first(const char* pattern, uint16_t mask) {
  State& s = *state_;
  if (pattern == nullptr) return kErrPathNotFound;
  std::string directory;
  std::string_view name;
  split_search_pattern(pattern, directory, name);

  FindRecord& record = s.area.record();
  SearchState search;
  search.mask = static_cast<uint8_t>(mask);
  // Whatever happens next, a find_next on this record finds nothing more.
  encode_search_state(search, record.reserved);
  DosPath split;
  std::wstring host;
  if (!s.absolute(directory.c_str(), split) || !s.resolve(split, split.count, host)) {
    return kErrPathNotFound;
  }
  if (!to_fcb_name(name, search.pattern)) return kErrFileNotFound;
  if (mask == kAttrVolumeLabel) {
    FcbName label{};
    std::array<char, 13> label_name{};
    WinDirectoryInfo root;
    if (!s.folder.empty() || !volume_label(split.drive, label, label_name) ||
        !fcb_match(search.pattern, label) || !win_directory_info(s.root(split.drive), root)) {
      return kErrNoMoreFiles;
    }
    record.set_entry(kAttrVolumeLabel, root.time, root.date, 0, label_name.data());
    return 0;
  }
  s.release_before_snapshot(host);
  std::shared_ptr<const WinSnapshot> snapshot = s.snapshot_of(host, split.count > 0);
  if (!snapshot) return kErrPathNotFound;

  search.serial = s.next_serial++;
  if (s.next_serial > kMaxSearchSerial) s.next_serial = 1;
  s.memory.remember(search.serial, snapshot->identity, directory_text(split.drive, split));
  s.install_search(search.serial, host, snapshot);
  s.install_lookup(host, snapshot);
  return s.advance(search, *snapshot, record) ? 0 : kErrFileNotFound;
}

uint16_t WinDos::sys_find_next() {
  State& s = *state_;
  FindRecord& record = s.area.record();
  SearchState search;
  if (!decode_search_state(record.reserved, search)) return kErrNoMoreFiles;
  std::shared_ptr<const WinSnapshot> snapshot = s.find_search(search.serial);
  if (!snapshot) return kErrNoMoreFiles;
  return s.advance(search, *snapshot, record) ? 0 : kErrNoMoreFiles;
}

int WinDos::stop_requested() { return pending_console_stop(); }

bool WinDos::sync_writes() { return state_->unsynced.flush_all(); }

void WinDos::set_flush(WinFlush flush) { state_->unsynced.set_flush(std::move(flush)); }

OpenRefusal WinDos::check_open(const char* path, uint16_t mode, std::string& detail) {
  detail.clear();
  const int access = mode & 0x07;
  if (access > 2) return OpenRefusal::kHostError;
  // For writing, first the open that sys_open makes but for reading: it
  // shares with readers alone, so it fails where another program writes
  // the file.
  const DWORD share = access != 0 ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD error = 0;
  HANDLE h = state_->open_entry(path, GENERIC_READ, share, info, error);
  if (h == INVALID_HANDLE_VALUE) {
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
      return OpenRefusal::kInUse;
    }
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return OpenRefusal::kNotFound;
    }
    return OpenRefusal::kHostError;
  }
  CloseHandle(h);
  if (access == 0) return OpenRefusal::kNone;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return OpenRefusal::kReadOnly;
  // A reader whose share mode leaves writers out stops the open too, and
  // only an open with write access meets that share mode: one that may
  // append, closed at once with nothing written.
  h = state_->open_entry(path, FILE_APPEND_DATA, FILE_SHARE_READ, info, error);
  if (h == INVALID_HANDLE_VALUE) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION
               ? OpenRefusal::kInUse
               : OpenRefusal::kHostError;
  }
  CloseHandle(h);
  return OpenRefusal::kNone;
}

bool WinDos::file_identity(const char* path, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD error = 0;
  HANDLE h = state_->open_entry(path, FILE_READ_ATTRIBUTES, kShareAll, info, error);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  identity =
      FileIdentity{info.dwVolumeSerialNumber,
                   (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, 0};
  return true;
}

}  // namespace hueshift::dos
