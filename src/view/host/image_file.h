// The host files hueview writes (its PNG images and its report): a file is
// created or replaced whole, but never through a link, never over a file
// being viewed, never over one written before in the run. On Windows paths
// are in the console's code page, as the arguments are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/output.h"

namespace hueshift::view {

// A host file's identity: its device and inode (on Windows: its volume's
// serial number and its file index).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identities of the host files among `files` (those that exist).
std::vector<FileIdentity> host_identities(const std::vector<std::string>& files);

// Makes the directory `path` (and its parents) unless it is one; a message
// on `err` and false when it cannot be, or is something else.
bool make_directory(const std::string& path, dos::Output& err);

// Each host's part of make_directory (posix_image_file.cc,
// win_image_file.cc): what is at the host path `path`, links followed, and
// the path as std::filesystem takes it.
enum class HostEntry { kNone, kDirectory, kOther };
HostEntry host_entry(const std::string& path);
std::filesystem::path filesystem_path(const std::string& path);

// Why a file with other names is not written: any of them may be something
// of the user's that no output of hueview should replace.
inline constexpr const char* kHardLinkRefusal =
    "is a hard link (the file has other names), not replaced";

// Writes `bytes` to the host file `path`, creating or replacing it, but
// never through a symbolic link (on Windows: any reparse point) nor over a
// file that has other names (a hard link: kHardLinkRefusal), never over
// any of the files `keep` (the files being viewed, or that the command
// being reviewed reads) and never over one of
// the files `written` (the images written before in the run), to which it
// adds the file it wrote. Returns true, or false with a message in `error`.
bool write_host_file(const std::string& path, const std::vector<uint8_t>& bytes,
                     const std::vector<FileIdentity>& keep, std::vector<FileIdentity>& written,
                     std::string& error);

// The rule of write_host_file on both hosts, once the file at hand is
// known by `identity` and its number of names (`links`): false with `error`
// when it is one of `keep` or of `written`, or has other names; otherwise
// true, and it joins `written` (from then on it is one of the run's images,
// even if writing it fails: nothing else of the run may land on it).
inline bool claim_image_file(const FileIdentity& identity, uint64_t links,
                             const std::vector<FileIdentity>& keep,
                             std::vector<FileIdentity>& written, std::string& error) {
  for (const FileIdentity& kept : keep) {
    if (kept == identity) {
      error = "is one of the files being viewed, not replaced";
      return false;
    }
  }
  for (const FileIdentity& earlier : written) {
    if (earlier == identity) {
      error = "is an image written before in this run, not replaced";
      return false;
    }
  }
  if (links > 1) {
    error = kHardLinkRefusal;
    return false;
  }
  written.push_back(identity);
  return true;
}

}  // namespace hueshift::view
