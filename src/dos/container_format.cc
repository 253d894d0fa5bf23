/*
 * Recognises disk image formats from the first bytes of a file and reads from a qcow2 header the
 * facts that decide how the image can be used. container_format does the recognising, and both
 * qcow2 functions go through it before they interpret any header field. Callers must supply at
 * least the 96 bytes of Qcow2Header, since nothing here takes or checks a length. The remaining
 * functions translate between format names.
 */
#include "dos/container_format.h"

#include <cstddef>
#include <cstring>

namespace hueshift::dos {
namespace {

// The bytes are widened before the shift because a value of 0x80 or more shifted left by 24 would
// not fit in an int.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

uint64_t be64(const uint8_t* p) { return (static_cast<uint64_t>(be32(p)) << 32) | be32(p + 4); }

// The start of a qcow2 header, every field big-endian. Versions 2 and 3
// share the first 72 bytes; the feature bits follow in version 3.
struct Qcow2Header {
  // Byte arrays need no padding or alignment, so the struct matches the bytes on disk; the asserts
  // below hold it to that.
  uint8_t magic[4];
  uint8_t version[4];
  uint8_t backing_file_offset[8];
  uint8_t backing_file_size[4];
  uint8_t cluster_bits[4];
  uint8_t size[8];
  uint8_t crypt_method[4];
  uint8_t l1_size[4];
  uint8_t l1_table_offset[8];
  uint8_t refcount_table_offset[8];
  uint8_t refcount_table_clusters[4];
  uint8_t nb_snapshots[4];
  uint8_t snapshots_offset[8];
  uint8_t incompatible_features[8];  // version 3
  uint8_t compatible_features[8];
  uint8_t autoclear_features[8];
};
static_assert(sizeof(Qcow2Header) == 96);
static_assert(offsetof(Qcow2Header, backing_file_offset) == 8);
static_assert(offsetof(Qcow2Header, incompatible_features) == 72);
static_assert(offsetof(Qcow2Header, autoclear_features) == 88);
static_assert(sizeof(Qcow2Header) <= kContainerProbeBytes);

// Incompatible feature bits.
constexpr uint64_t kQcow2Corrupt = 2;
// These are masks, not bit numbers: 4 is bit 2.
constexpr uint64_t kQcow2ExternalData = 4;

Qcow2Header header_of(const uint8_t* start) {
  Qcow2Header header;
  std::memcpy(&header, start, sizeof header);
  return header;
}

}  // namespace

Qcow2Facts qcow2_facts(const uint8_t* start) {
  Qcow2Facts facts;
  const char* format = container_format(start);
  if (format == nullptr || std::strcmp(format, "qcow2") != 0) return facts;
  const Qcow2Header header = header_of(start);
  facts.qcow2 = true;
  facts.backing = be64(header.backing_file_offset) != 0;
  // In a version 2 image the bytes from offset 72 on are not feature bits, so both flags keep
  // their initial values. In version 3 a field of 6 sets both.
  if (be32(header.version) >= 3) {
    const uint64_t incompatible = be64(header.incompatible_features);
    facts.corrupt = (incompatible & kQcow2Corrupt) != 0;
    facts.external_data = (incompatible & kQcow2ExternalData) != 0;
  }
  return facts;
}

const char* container_format(const uint8_t* start) {
  if (std::memcmp(start, "conectix", 8) == 0) return "vpc";  // a dynamic VHD's footer copy
  if (std::memcmp(start, "vhdxfile", 8) == 0) return "vhdx";
  // Both formats share this magic and differ in the version that follows; any version but 1 counts
  // as qcow2.
  if (std::memcmp(start, "QFI\xfb", 4) == 0) return be32(start + 4) == 1 ? "qcow" : "qcow2";
  if (std::memcmp(start, "QED\0", 4) == 0) return "qed";
  if (std::memcmp(start, "KDMV", 4) == 0 || std::memcmp(start, "COWD", 4) == 0 ||
      std::memcmp(start, "# Disk DescriptorFile", 21) == 0) {
    return "vmdk";
  }
  // This signature stands at offset 0x40, stored as 7F 10 DA BE, so four bytes from there must be
  // readable.
  if (le32(start + 0x40) == 0xBEDA107F) return "vdi";
  return nullptr;
}

// Matches exact lower-case names and returns a string constant, so the result is NUL-terminated
// and outlives `name`. "vhd" is taken as another name for "vpc".
const char* known_image_format(std::string_view name) {
  static constexpr const char* kFormats[] = {"raw", "qcow2", "qcow", "qed",
                                             "vdi", "vmdk",  "vpc",  "vhdx"};
  if (name == "vhd") return "vpc";
  for (const char* format : kFormats) {
    if (name == format) return format;
  }
  return nullptr;
}

// `format` must not be null, so a null result of container_format has to be handled first.
const char* container_name(const char* format) {
  return std::strcmp(format, "vpc") == 0 ? "VHD" : format;
}

bool opens_unchanged_for_writing(const uint8_t* start) {
  const char* format = container_format(start);
  if (format == nullptr || std::strcmp(format, "qcow2") != 0) return false;
  const Qcow2Header header = header_of(start);
  // The version is tested first, so feature fields count only where they exist; version 2 gives
  // false. Compatible feature bits are not looked at and do not change the answer.
  return be32(header.version) == 3 && be64(header.incompatible_features) == 0 &&
         be64(header.autoclear_features) == 0;
}

}  // namespace hueshift::dos
