/*
 * Reads a host directory into a snapshot of DOS entries and converts between Windows file times
 * and packed DOS stamps. take_win_snapshot first examines the directory itself, for its identity
 * and the stamp of the dot entries, then lists it, drops what a DOS program cannot see, and builds
 * the name index that WinSnapshot::find searches. A failed listing gives null, never a partial
 * snapshot. Time conversions in both directions share the cached zone rules of zone_of_year.
 */
#include "dos/win/win_snapshot.h"

#include <windows.h>

#include <array>
#include <cstring>

#include "dos/dos.h"
#include "dos/dos_fields.h"
#include "dos/entry_index.h"

namespace hueshift::dos {
namespace {

// These Windows bits have the same values as the DOS attribute bits and fit in one byte, so
// masking is the whole conversion.
constexpr DWORD kDosAttributeBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                    FILE_ATTRIBUTE_ARCHIVE;

uint64_t to_u64(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

WinEntry dot_entry(const char* name, const WinDirectoryInfo& own) {
  WinEntry e;
  std::strcpy(e.dos_name.data(), name);
  for (std::size_t i = 0; name[i] != '\0'; ++i) e.host_name[i] = static_cast<wchar_t>(name[i]);
  to_fcb_name(name, e.fcb);
  e.directory = true;
  e.dot = true;
  e.attributes = kAttrDirectory;
  e.date = own.date;
  e.time = own.time;
  return e;
}

// The rules of the local time zone for `year` (those of the current year
// for a year Windows knows nothing of), read once per year and kept: a
// large directory has many entries of few years.
const TIME_ZONE_INFORMATION* zone_of_year(WORD year) {
  // A DOS date keeps the year in 7 bits counted from 1980, which ends at 1980 + 127 = 2107.
  constexpr WORD kFirst = 1980;
  constexpr WORD kLast = 2107;
  struct Kept {
    bool read = false;
    bool known = false;
    TIME_ZONE_INFORMATION zone{};
  };
  static std::array<Kept, kLast - kFirst + 1> kept;
  if (year < kFirst || year > kLast) return nullptr;
  Kept& k = kept[year - kFirst];
  if (!k.read) {
    // Set before the result is known, so a year whose rules cannot be read is not asked for again.
    k.read = true;
    k.known = GetTimeZoneInformationForYear(year, nullptr, &k.zone) != 0;
  }
  return k.known ? &k.zone : nullptr;
}

}  // namespace

void win_stamp(uint64_t filetime, uint16_t& date, uint16_t& time) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(filetime);
  ft.dwHighDateTime = static_cast<DWORD>(filetime >> 32);
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  DosStamp stamp;
  if (!FileTimeToSystemTime(&ft, &utc)) {
    stamp = pack_dos_stamp(2108, 1, 1, 0, 0, 0);  // beyond what SYSTEMTIME holds
  } else if (!SystemTimeToTzSpecificLocalTime(zone_of_year(utc.wYear), &utc, &local)) {
    // Without a local time the stamp falls back to UTC.
    stamp = pack_dos_stamp(utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond);
  } else {
    stamp = pack_dos_stamp(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                           local.wSecond);
  }
  date = stamp.date;
  time = stamp.time;
}

// Unpacks the bit fields and takes them as local time. Date 0x58B1 is year 44, month 5, day 17, so
// 17 May 2024; time 0x6DAF is 13:45 and 15 two-second steps, so 13:45:30. A month or day of zero
// is no valid date: the conversion fails and `filetime` stays as it was.
bool win_filetime(uint16_t date, uint16_t time, uint64_t& filetime) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(1980 + (date >> 9));
  local.wMonth = static_cast<WORD>((date >> 5) & 0x0F);
  local.wDay = static_cast<WORD>(date & 0x1F);
  local.wHour = static_cast<WORD>(time >> 11);
  local.wMinute = static_cast<WORD>((time >> 5) & 0x3F);
  local.wSecond = static_cast<WORD>((time & 0x1F) * 2);
  SYSTEMTIME utc{};
  FILETIME ft{};
  if (TzSpecificLocalTimeToSystemTime(zone_of_year(local.wYear), &local, &utc) == 0 ||
      SystemTimeToFileTime(&utc, &ft) == 0) {
    return false;
  }
  filetime = (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  return true;
}

int64_t WinSnapshot::find(const FcbName& fcb) const { return find_by_name(entries, by_name, fcb); }

bool win_directory_info(const std::wstring& path, WinDirectoryInfo& info) {
  // Opening the reparse point itself lets the attribute test below see and refuse a junction,
  // where a normal open would report its target.
  HANDLE h = CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION fi{};
  const bool ok = GetFileInformationByHandle(h, &fi) != 0;
  CloseHandle(h);
  if (!ok || (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (fi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  info.identity.volume = fi.dwVolumeSerialNumber;
  info.identity.file = (static_cast<uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
  win_stamp(to_u64(fi.ftLastWriteTime), info.date, info.time);
  return true;
}

std::shared_ptr<const WinSnapshot> take_win_snapshot(const std::wstring& path, bool subdirectory,
                                                     const WinHiddenFolder* hidden) {
  WinDirectoryInfo own;
  if (!win_directory_info(path, own)) return nullptr;
  auto snapshot = std::make_shared<WinSnapshot>();
  snapshot->identity = own.identity;
  std::vector<WinEntry>& entries = snapshot->entries;
  if (subdirectory) {
    entries.push_back(dot_entry(".", own));
    entries.push_back(dot_entry("..", own));
  }
  // Listed entries start here: at 2 behind the dot entries of a subdirectory, at 0 otherwise.
  const std::size_t first = entries.size();
  // The hidden folder matters only in its own parent; dropping the pointer elsewhere keeps folders
  // of the same name in other directories visible.
  if (hidden != nullptr && !(hidden->parent == own.identity)) hidden = nullptr;

  // The pattern is formed by plain appending, so `path` must end in a backslash.
  const std::wstring pattern = path + L"*";
  WIN32_FIND_DATAW data{};
  // FindExInfoStandard is needed for the short names; the basic level leaves them out, and entries
  // with long names would then vanish.
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    // An empty directory (only possible at a drive's root) lists nothing.
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return nullptr;
  } else {
    do {
      // In this loop `continue` goes to the FindNextFileW condition, so a skipped entry still
      // advances the search.
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
      if (hidden != nullptr && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          CompareStringOrdinal(data.cFileName, -1, hidden->name.c_str(), -1, TRUE) == CSTR_EQUAL) {
        continue;
      }
      WinEntry e;
      // This also drops the "." and ".." that Windows lists, which are no 8.3 names; the snapshot
      // has its own from dot_entry.
      if (!win_dos_name(data.cFileName, data.cAlternateFileName, e.dos_name, e.host_name)) continue;
      to_fcb_name(e.dos_name.data(), e.fcb);
      e.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      e.attributes = static_cast<uint8_t>(data.dwFileAttributes & kDosAttributeBits);
      win_stamp(to_u64(data.ftLastWriteTime), e.date, e.time);
      e.size =
          e.directory
              ? 0
              : dos_size((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
      entries.push_back(e);
    } while (FindNextFileW(find, &data));
    // Read before FindClose, which may change the last error. Any end other than
    // ERROR_NO_MORE_FILES means that the listing broke off early.
    const DWORD error = GetLastError();
    FindClose(find);
    if (error != ERROR_NO_MORE_FILES) return nullptr;
  }
  index_unique_names(entries, first, snapshot->by_name);
  return snapshot;
}

}  // namespace hueshift::dos
