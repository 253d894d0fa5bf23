// Menu files and expected texts shared by the end-to-end tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "expected_text.h"

namespace hueshift::e2e {

// What the program prints before anything else.
using expected::kBanner;

// A small menu file: one record with two pages of 1 x 2 cells, attributes
// 1F 4B and 70 08.
std::vector<uint8_t> small_menu();
// The same after one run with the built-in monochrome map.
std::vector<uint8_t> small_menu_mono();

// `records` records of 255 pages of 1 x 8 cells each, every attribute 1F.
std::vector<uint8_t> many_pages_menu(int records);

}  // namespace hueshift::e2e
