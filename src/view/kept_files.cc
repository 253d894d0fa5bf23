/*
 * Collects the identities of host files that outputs must leave alone. Names are resolved as host
 * paths and, where the drives can answer, as DOS paths; the disk images come from the drive
 * mapping in the environment. The functions append to `keep` and leave earlier entries in place,
 * so callers can combine them. Duplicates are not removed.
 */
#include "view/kept_files.h"

#include <cstdlib>

#include "dos/drives/drive_mapping.h"
#include "dos/drives/host_drives.h"

#ifdef _WIN32
#include "dos/win/win_names.h"
#endif

namespace hueshift::view {

void keep_named_files(const std::vector<std::string>& names, dos::Dos* drives,
                      std::vector<FileIdentity>& keep) {
  for (const FileIdentity& identity : host_identities(names)) keep.push_back(identity);
  // The cast gives null both for null drives and for drives without FileQuery, so one test covers
  // the two cases.
  auto* const query = dynamic_cast<dos::FileQuery*>(drives);
  if (query == nullptr) return;
  std::vector<dos::FileIdentity> reached;
  for (const std::string& name : names) {
    dos::FileIdentity identity;
    if (query->file_identity(name.c_str(), identity)) reached.push_back(identity);
  }
  keep_identified_files(reached, keep);
}

void keep_identified_files(const std::vector<dos::FileIdentity>& files,
                           std::vector<FileIdentity>& keep) {
  for (const dos::FileIdentity& identity : files) keep.push_back({identity.device, identity.inode});
}

void keep_mapped_images(std::vector<FileIdentity>& keep) {
  // In the code page that host_identities takes its paths in.
#ifdef _WIN32
  std::string mapping;
  const wchar_t* value = _wgetenv(L"HUESHIFT_DRIVES");
  if (value == nullptr || !dos::oem_from_wide(value, mapping)) return;
#else
  const char* value = std::getenv(dos::kDrivesVariable);
  if (value == nullptr) return;
  const std::string mapping = value;
#endif
  std::vector<dos::DriveItem> items;
  dos::DriveMappingError error;
  // Paths are collected after the whole mapping has parsed, so an error in a later item also drops
  // the items before it.
  if (!dos::parse_drive_mapping(mapping, items, error)) return;
  std::vector<std::string> paths;
  // The path alone, without a suffix such as `:raw`, which would not name a file on the host.
  for (const dos::DriveItem& item : items) paths.push_back(item.path_before_format);
  for (const FileIdentity& identity : host_identities(paths)) keep.push_back(identity);
}

}  // namespace hueshift::view
