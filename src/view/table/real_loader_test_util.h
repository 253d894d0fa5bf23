// For hueview's tests: a colour table text loaded by hueshift's own loader
// (colour::load_color_table) from an in-memory drive, as a run would load
// a table named COLORS.TAB.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "colour/attribute_map.h"
#include "colour/colour_table.h"
#include "dos/output.h"
#include "dos/testing/memory_dos.h"
#include "work/page_buffer.h"
#include "work/work_file.h"

namespace hueshift::view {

struct RealLoad {
  uint16_t code = 0;
  colour::AttributeMap map{};  // the identity with what the loader stored
  std::string said;            // what the loader printed
};

inline RealLoad load_with_hueshifts_loader(const std::string& text) {
  dos::MemoryDos dos;
  dos.add_file("C:\\COLORS.TAB", std::vector<uint8_t>(text.begin(), text.end()));
  work::WorkFile work;
  work::set_current_path(work, "COLORS.TAB");
  auto page = std::make_unique<work::PageBuffer>();
  RealLoad load;
  colour::reset_attribute_map(load.map);
  dos::StringOutput out;
  load.code = colour::load_color_table(dos, out, work, *page, load.map, /*verbose=*/false);
  work::close_work_file(dos, work);
  load.said = out.text();
  return load;
}

}  // namespace hueshift::view
