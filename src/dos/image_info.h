// What `qemu-img info --output=json` says of one image in a virtual
// machine's container chain: the other host files that QEMU opens with it.
//
// QEMU serves a container together with its backing file (and that one's,
// and so on), a qcow2's external data file and a VMDK descriptor's
// extents; the drives list them and refuse those that are no local file
// (posix_container_chain.h). This reads the answer alone: a JSON object, parsed
// strictly (nesting at most 64 deep); anything else is no answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hueshift::dos {

struct ImageInfo {
  std::string format;                // "format": QEMU's driver name
  std::string backing;               // "full-backing-filename" (else "backing-filename"), or empty
  std::string backing_format;        // "backing-filename-format", or empty
  std::string data_file;             // a qcow2's "data-file", as stored, or empty
  std::vector<std::string> extents;  // a VMDK's extents' "filename"s, as stored
  bool corrupt = false;              // a qcow2 marked corrupt
};

// False when `json` is not one JSON object whose "format" is a string.
bool parse_image_info(std::string_view json, ImageInfo& out);

// The quoted file names of the extent lines of a VMDK text descriptor
// ("RW 2880 FLAT "disk-flat.vmdk" 0"), in order; none for a ZERO extent.
std::vector<std::string> vmdk_descriptor_extents(std::string_view descriptor);

}  // namespace hueshift::dos
