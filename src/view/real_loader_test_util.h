// For hueview's tests: a colour table text loaded by hueshift's own loader
// (colour::load_color_table) from an in-memory drive, as a run would load
// a table named COLORS.TAB.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "colour/attribute_map.h"
#include "colour/color_table.h"
#include "dos/memory_dos.h"
#include "dos/output.h"
#include "driver/run_state.h"

namespace hueshift::view {

struct RealLoad {
  uint16_t code = 0;
  colour::AttributeMap map{};  // the identity with what the loader stored
  std::string said;            // what the loader printed
};

inline RealLoad load_with_hueshifts_loader(const std::string& text) {
  dos::MemoryDos dos;
  dos.add_file("C:\\COLORS.TAB", std::vector<uint8_t>(text.begin(), text.end()));
  auto run = std::make_unique<driver::RunState>();
  driver::set_current_path(*run, "COLORS.TAB");
  auto page = std::make_unique<driver::PageBuffer>();
  RealLoad load;
  colour::reset_attribute_map(load.map);
  dos::StringOutput out;
  load.code = colour::load_color_table(dos, out, *run, *page, load.map);
  driver::close_work_file(dos, *run);
  load.said = out.text();
  return load;
}

}  // namespace hueshift::view
