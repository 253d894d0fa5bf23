// Menu files that several test suites share, built with the fixture writer
// (testkit/menu_writer.h).
#pragma once

#include <cstdint>
#include <vector>

#include "testkit/menu_writer.h"

namespace hueshift::testkit {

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

// The bytes of kTwoPageMenu.
std::vector<uint8_t> small_menu();
// The same after one run with the built-in monochrome map.
std::vector<uint8_t> small_menu_mono();

// `records` records of 255 pages of 1 x 8 cells each, every attribute 1F.
std::vector<uint8_t> many_pages_menu(int records);

// A record on the rectangle (upper, left) .. (lower, right) with `fields`
// fields (field f on row upper + f, over the rectangle's columns) and
// `pages` pages of varied characters: cell (row, column) of page p (from 0)
// holds 'A' + (row + column + p) % 26. Without a palette its attribute is
// row * 31 + column * 7 + p * 3 and the page's fill 0x10 + p; with one, the
// attribute is palette[(row + column + p) % size], the fill palette[p %
// size], and only the first `rows` rows are written out (the rest keep the
// fill).
RecordSpec make_record(uint16_t upper, uint16_t left, uint16_t lower, uint16_t right, int pages,
                       int fields, uint16_t id = 0, const std::vector<uint8_t>& palette = {},
                       unsigned rows = 255);

}  // namespace hueshift::testkit
