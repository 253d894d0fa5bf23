// Virtual disk containers: which one an image's first sector shows, and the
// format names a drive mapping may give.
//
// The names are QEMU's driver names, as qemu-img and qemu-nbd take them
// ("vpc" is the VHD of Virtual PC and Hyper-V; "vhd" is taken for it too).
// A fixed VHD keeps its footer at the end and its disk from byte 0, so it
// reads as a raw image and is not a container here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hueshift::dos {

// The bytes of an image's start that `container_format` looks at.
inline constexpr std::size_t kContainerProbeBytes = 512;

// The QEMU format of the container whose first `kContainerProbeBytes`
// bytes are `start`, or nullptr when they show none (a raw image).
const char* container_format(const uint8_t* start);

// The QEMU format that `name` (as written after ':' in a mapping) stands
// for: "raw" for a raw image, nullptr when it names no format.
const char* known_image_format(std::string_view name);

// The name of `format` (container_format's or known_image_format's) in a
// line for the user: "VHD" for QEMU's "vpc", which few know by that name;
// any other format as it is.
const char* container_name(const char* format);

// True when QEMU, opening the container whose first `kContainerProbeBytes`
// bytes are `start` for writing and closing it again with nothing written,
// leaves its file byte for byte as it was, so that it may be served for
// writing from the start. Only a qcow2 of version 3 whose header shows no
// feature that QEMU acts on when it opens for writing: none incompatible
// (dirty: it would be repaired; corrupt: refused), none auto-clear (the
// dirty bitmaps would be marked in use, unknown bits cleared). Every other
// container is served read-only until it is written (VHDX, for one,
// rewrites its headers on a read-write open alone).
bool opens_unchanged_for_writing(const uint8_t* start);

// What a qcow2 header says of the files QEMU opens with the container and
// of the state it is in.
struct Qcow2Facts {
  bool qcow2 = false;          // the bytes are a qcow2 header (of any version)
  bool backing = false;        // it names a backing file
  bool external_data = false;  // its data lives in another file (version 3)
  bool corrupt = false;        // QEMU found it damaged: it serves it read-only (version 3)
};

// The facts of the container whose first `kContainerProbeBytes` bytes are
// `start`.
Qcow2Facts qcow2_facts(const uint8_t* start);

}  // namespace hueshift::dos
