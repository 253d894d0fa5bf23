// Descriptions of small menu files (for the fixture writer,
// menufile/menu_writer.h) that several test suites share.
#pragma once

namespace hueshift::fixtures {

// One record on a 1 x 2 rectangle (4-byte pages) with one field and two
// pages: characters AB with attributes 1F 4B, then CD with 70 08.
inline constexpr const char* kTwoPageMenu =
    "menu id=0x0102 rect=3,4,3,5 fields=3:4:5\n"
    "page\n"
    "text |AB|\n"
    "attr 1F 4B\n"
    "page\n"
    "text |CD|\n"
    "attr 70 08\n";

}  // namespace hueshift::fixtures
