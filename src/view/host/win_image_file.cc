// The host files hueview writes, on Windows: opened in UTF-16 without
// following a reparse point, known by their volume's serial number and file
// index (which every name of a file, hard links and other spellings among
// them, shares).
#include <windows.h>

#include <filesystem>

#include "dos/win/win_error_text.h"
#include "dos/win/win_names.h"
#include "view/host/image_file.h"

namespace hueshift::view {

namespace {

// The file's identity, its attributes and its number of names (hard links).
bool identity_of(HANDLE h, FileIdentity& identity, DWORD& attributes, DWORD& links) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(h, &info) == 0) return false;
  identity = {info.dwVolumeSerialNumber,
              (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  attributes = info.dwFileAttributes;
  links = info.nNumberOfLinks;
  return true;
}

bool write_all(HANDLE h, const std::vector<uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t left = bytes.size() - done;
    DWORD n = 0;
    if (WriteFile(h, bytes.data() + done, static_cast<DWORD>(left > (1u << 30) ? (1u << 30) : left),
                  &n, nullptr) == 0 ||
        n == 0) {
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace

std::vector<FileIdentity> host_identities(const std::vector<std::string>& files) {
  std::vector<FileIdentity> identities;
  for (const std::string& file : files) {
    const std::wstring wide = dos::wide_from_oem(file);
    HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    FileIdentity identity;
    DWORD attributes = 0;
    DWORD links = 0;
    if (identity_of(h, identity, attributes, links)) identities.push_back(identity);
    CloseHandle(h);
  }
  return identities;
}

HostEntry host_entry(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(dos::wide_from_oem(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return HostEntry::kNone;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? HostEntry::kDirectory : HostEntry::kOther;
}

std::filesystem::path filesystem_path(const std::string& path) {
  return std::filesystem::path(dos::wide_from_oem(path));
}

bool write_host_file(const std::string& path, const std::vector<uint8_t>& bytes,
                     const std::vector<FileIdentity>& keep, std::vector<FileIdentity>& written,
                     std::string& error) {
  // Opened without truncating, so that a file that must be kept is seen
  // before anything of it is lost; a reparse point is opened itself, never
  // what it points to, and refused.
  const std::wstring wide = dos::wide_from_oem(path);
  HANDLE h =
      CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = dos::win_error_text(GetLastError());
    return false;
  }
  FileIdentity identity;
  DWORD attributes = 0;
  DWORD links = 0;
  if (!identity_of(h, identity, attributes, links) || GetFileType(h) != FILE_TYPE_DISK ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = "is not a regular file, not replaced";
    CloseHandle(h);
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = "is a symbolic link or junction, not replaced";
    CloseHandle(h);
    return false;
  }
  if (!claim_image_file(identity, links, keep, written, error)) {
    CloseHandle(h);
    return false;
  }
  if (SetEndOfFile(h) == 0 || !write_all(h, bytes)) {
    error = dos::win_error_text(GetLastError());
    CloseHandle(h);
    return false;
  }
  if (CloseHandle(h) == 0) {
    error = dos::win_error_text(GetLastError());
    return false;
  }
  return true;
}

}  // namespace hueshift::view
