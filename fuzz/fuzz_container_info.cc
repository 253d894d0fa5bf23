// Fuzz target: what the drives read of a container before serving it: its
// first sector (the format, the qcow2 header's facts) and what qemu-img
// answers about it (its JSON text, a VMDK descriptor's extent lines).
//
// Input: any bytes, taken both as the start of an image (padded with zeros
// to a sector) and as the answer's text. Nothing may crash, and the facts
// must agree with each other: a qcow2 served read-write at once shows no
// corrupt flag and no data file elsewhere.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dos/container_format.h"
#include "dos/image_info.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<uint8_t> start(hueshift::dos::kContainerProbeBytes, 0);
  std::memcpy(start.data(), data, size < start.size() ? size : start.size());
  const char* format = hueshift::dos::container_format(start.data());
  const hueshift::dos::Qcow2Facts facts = hueshift::dos::qcow2_facts(start.data());
  FUZZ_CHECK(facts.qcow2 == (format != nullptr && std::strcmp(format, "qcow2") == 0));
  if (hueshift::dos::opens_unchanged_for_writing(start.data())) {
    FUZZ_CHECK(facts.qcow2 && !facts.corrupt && !facts.external_data);
  }

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  hueshift::dos::ImageInfo info;
  if (hueshift::dos::parse_image_info(text, info)) {
    for (const std::string& extent : info.extents) FUZZ_CHECK(!extent.empty());
  }
  for (const std::string& name : hueshift::dos::vmdk_descriptor_extents(text)) {
    FUZZ_CHECK(name.find('"') == std::string::npos && name.size() < size);
  }
  return 0;
}
