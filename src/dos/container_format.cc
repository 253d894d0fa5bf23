#include "dos/container_format.h"

#include <cstring>

namespace hueshift::dos {
namespace {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

uint64_t be64(const uint8_t* p) { return (static_cast<uint64_t>(be32(p)) << 32) | be32(p + 4); }

}  // namespace

const char* container_format(const uint8_t* start) {
  if (std::memcmp(start, "conectix", 8) == 0) return "vpc";  // a dynamic VHD's footer copy
  if (std::memcmp(start, "vhdxfile", 8) == 0) return "vhdx";
  if (std::memcmp(start, "QFI\xfb", 4) == 0) return be32(start + 4) == 1 ? "qcow" : "qcow2";
  if (std::memcmp(start, "QED\0", 4) == 0) return "qed";
  if (std::memcmp(start, "KDMV", 4) == 0 || std::memcmp(start, "COWD", 4) == 0 ||
      std::memcmp(start, "# Disk DescriptorFile", 21) == 0) {
    return "vmdk";
  }
  if (le32(start + 0x40) == 0xBEDA107F) return "vdi";
  return nullptr;
}

const char* known_image_format(std::string_view name) {
  static constexpr const char* kFormats[] = {"raw", "qcow2", "qcow", "qed",
                                             "vdi", "vmdk",  "vpc",  "vhdx"};
  if (name == "vhd") return "vpc";
  for (const char* format : kFormats) {
    if (name == format) return format;
  }
  return nullptr;
}

const char* container_name(const char* format) {
  return std::strcmp(format, "vpc") == 0 ? "VHD" : format;
}

bool opens_unchanged_for_writing(const uint8_t* start) {
  const char* format = container_format(start);
  // The version 3 header: incompatible features at byte 72, compatible at
  // 80, auto-clear at 88.
  return format != nullptr && std::strcmp(format, "qcow2") == 0 && be32(start + 4) == 3 &&
         be64(start + 72) == 0 && be64(start + 88) == 0;
}

}  // namespace hueshift::dos
