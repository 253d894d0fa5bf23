// The Windows host under the drives of HUESHIFT_DRIVES: folders as a
// WinDos rooted there, raw images as WinImage, paths from the current
// directory; the drive letters a mapping leaves alone stay Windows' own.
// This build has no virtual machines' containers: one is told by its first
// bytes and refused. Paths travel in UTF-8 and are opened in UTF-16.
#include <windows.h>

#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include "dos/container_format.h"
#include "dos/drives/drive_host.h"
#include "dos/drives/host_drives.h"
#include "dos/win/win_clock.h"
#include "dos/win/win_console.h"
#include "dos/win/win_dos.h"
#include "dos/win/win_image.h"
#include "dos/win/win_names.h"
#include "dos/win/win_open.h"

namespace hueshift::dos {
namespace {

// The host's reason, in the words the POSIX build prints for the same.
std::string error_text(DWORD error) {
  switch (error) {
    // A missing parent folder, a malformed name and an unknown network path all read the same as a
    // missing file; codes without a case keep their number.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_NOT_READY:
      return "No medium found";
    default:
      return "Windows error " + std::to_string(error);
  }
}

FolderBackend windows_folder(std::unique_ptr<WinDos> dos) {
  FolderBackend backend;
  // The raw pointer is taken before the move, which leaves dos null. It points into the object
  // that backend.dos owns, so it is valid only as long as that owner lives.
  backend.folder = dos.get();
  backend.dos = std::move(dos);
  return backend;
}

class WinDriveHost final : public DriveHost {
 public:
  std::string host_path(const std::string& start_directory,
                        const std::string& path) const override {
    // A drive letter with a colon counts as absolute even with no slash after it, so "D:x" is
    // returned untouched. With start "C:\w", "sub" becomes "C:\w\sub".
    const bool absolute = !path.empty() && (path[0] == '\\' || path[0] == '/' ||
                                            (path.size() >= 2 && path[1] == ':'));
    if (absolute || start_directory.empty()) return path;
    std::string joined = start_directory;
    if (joined.back() != '\\' && joined.back() != '/') joined += '\\';
    return joined + path;
  }

  std::string absolute_path(const std::string& path) const override {
    std::wstring full;
    std::string text;
    if (!win_full_folder_path(wide_from_utf8(path), full)) return path;
    full.pop_back();  // the final backslash
    // The long-path prefix goes only before a drive letter: "\\?\C:\x" becomes "C:\x". A network
    // form has no colon at index 5 and keeps it, as does a bare "\\?\C:", which is just six
    // characters long.
    if (full.rfind(L"\\\\?\\", 0) == 0 && full.size() > 6 && full[5] == L':') full.erase(0, 4);
    return utf8_from_wide(full, text) ? text : path;
  }

  std::string path_key(const std::string& absolute) const override {
    std::wstring folder = wide_from_utf8(absolute);
    if (folder.empty()) return absolute;
    // The backslash is there for win_long_folder_path and comes off again below. Upper-casing
    // makes "sub" and "SUB" give one key, so the same folder under two letters is noticed.
    if (folder.back() != L'\\') folder += L'\\';
    folder = win_long_folder_path(folder);
    CharUpperBuffW(folder.data(), static_cast<DWORD>(folder.size()));
    folder.pop_back();
    std::string text;
    return utf8_from_wide(folder, text) ? text : absolute;
  }

  Kind look(const std::string& path, HostFileId& id, std::string& why) override {
    // Backup semantics are needed to open a folder at all. Asking for attributes alone avoids a
    // sharing violation when another program has the file open.
    HANDLE h = CreateFileW(wide_from_utf8(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      why = error_text(GetLastError());
      return Kind::kMissing;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD type = GetFileType(h);
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    // Saved before CloseHandle, which may overwrite the thread's last error.
    const DWORD error = GetLastError();
    CloseHandle(h);
    // Tested before the query's result, so a device such as NUL is kOther even if it gives no file
    // information, and not reported as missing.
    if (type != FILE_TYPE_DISK) return Kind::kOther;
    if (!known) {
      why = error_text(error);
      return Kind::kMissing;
    }
    // The two halves make one 64-bit index: high 1 and low 2 give 0x100000002. The id is left
    // unset on the returns above.
    id = HostFileId{info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) |
                                                   static_cast<uint64_t>(info.nFileIndexLow)};
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Kind::kFolder;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return Kind::kOther;
    return Kind::kFile;
  }

  FolderBackend open_folder(const std::string& path, std::string& why) override {
    std::wstring folder;
    if (!win_full_folder_path(wide_from_utf8(path), folder)) {
      why = error_text(GetLastError());
      return {};
    }
    WIN32_FIND_DATAW data{};
    // Starting a listing proves that the folder exists and may be read, before a WinDos is rooted
    // there. The pattern is appended directly because the full path already ends in a backslash.
    HANDLE find = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
      why = error_text(GetLastError());
      return {};
    }
    FindClose(find);
    return windows_folder(std::make_unique<WinDos>(folder));
  }

  std::unique_ptr<DiskImage> open_image(const std::string& path, bool writable,
                                        std::string& why) override {
    std::unique_ptr<WinImage> image;
    DWORD error = 0;
    // Only kOpened returns from inside the switch; the other results set why and share the null
    // return. The error code is used just for kHostError and kLockFailed.
    switch (WinImage::open(wide_from_utf8(path), writable, image, error)) {
      case WinImage::OpenResult::kOpened:
        return image;
      case WinImage::OpenResult::kHostError:
        why = error_text(error);
        break;
      case WinImage::OpenResult::kNotAFile:
        why = "neither a folder nor a disk image file";
        break;
      case WinImage::OpenResult::kInUse:
        why = "the image is in use: another program (an emulator?) holds a lock on it";
        break;
      case WinImage::OpenResult::kLockFailed:
        why = "cannot lock the image: " + error_text(error);
        break;
    }
    return nullptr;
  }

  const char* container_format(const std::string& path) override {
    // Zeroed because a file shorter than the probe still reads successfully and leaves the rest of
    // the buffer as it was.
    std::array<uint8_t, kContainerProbeBytes> start{};
    HANDLE h = CreateFileW(wide_from_utf8(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    DWORD done = 0;
    const bool read =
        ReadFile(h, start.data(), static_cast<DWORD>(start.size()), &done, nullptr) != 0;
    CloseHandle(h);
    if (!read) return nullptr;
    // Qualified, since the member of the same name hides the free function here.
    return dos::container_format(start.data());
  }

  std::unique_ptr<ContainerImage> open_container(const std::string&, const char* format,
                                                 DriveAccess, std::string& why) override {
    why = std::string("a ") + container_name(format) +
          " container: the Windows build opens raw images only (qemu-img convert -O raw "
          "makes one)";
    return nullptr;
  }

  std::unique_ptr<Dos> unmapped_drives(const std::string&, DriveFolders& folders) override {
    auto own = std::make_unique<WinDos>();
    // The folders get a raw pointer to the object returned, so the caller must keep that Dos for
    // as long as it uses them.
    folders.fill(own.get());
    return own;
  }
  FolderBackend other_drives() override { return windows_folder(std::make_unique<WinDos>()); }
  std::function<int()> stop_source() override { return pending_console_stop; }
  std::unique_ptr<DosClock> clock() override { return std::make_unique<WinClock>(); }
};

}  // namespace

std::unique_ptr<DriveHost> make_drive_host() { return std::make_unique<WinDriveHost>(); }

bool open_drives_from_environment(DriveAccess access, HostDrives& out, std::string& error) {
  std::string mapping;
  const wchar_t* value = _wgetenv(L"HUESHIFT_DRIVES");
  if (value != nullptr && !utf8_from_wide(value, mapping)) {
    error = kDrivesVariable;
    error += ": not a text of characters";
    return false;
  }
  std::vector<wchar_t> cwd(MAX_PATH + 1);
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
  // On success the count excludes the terminator; when the buffer is too small it is the size
  // needed, terminator included. A 300-character directory gives 301 against 261, so the second
  // call gets 302.
  if (n >= cwd.size()) {
    cwd.resize(n + 1);
    n = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
  }
  std::string start;
  // Also catches a directory that grew between the two calls; relative paths then start from ".".
  if (n == 0 || n >= cwd.size() || !utf8_from_wide(std::wstring_view(cwd.data(), n), start)) {
    start.assign(1, '.');
  }
  // An unset variable is passed as null, which keeps it distinct from one set to an empty text.
  return open_host_drives(value == nullptr ? nullptr : mapping.c_str(), start, access, out, error);
}

}  // namespace hueshift::dos
