#include "view/view_map.h"

#include <memory>

#include "colour/color_table.h"
#include "dos/read_only_dos.h"
#include "driver/convert_error.h"
#include "driver/run_state.h"
#include "view/host_file.h"

namespace hueshift::view {

bool load_view_map(const std::string& table, colour::AttributeMap& map, dos::Output& err) {
  auto run = std::make_unique<driver::RunState>();
  driver::set_current_path(*run, table.c_str());
  // The loader opens the name in current_path; the backend shows the host
  // file under exactly that name (cut, like the name, at 255 characters).
  HostFile source(table, run->current_path.data());
  dos::ReadOnlyDos dos(source);
  auto page = std::make_unique<driver::PageBuffer>();

  colour::reset_attribute_map(map);
  dos::StringOutput said;
  const uint16_t code = colour::load_color_table(dos, said, *run, *page, map);
  driver::close_work_file(dos, *run);
  if (code == 0) return true;

  err.write(said.text().data(), said.text().size());
  // The loader prints an entry error itself; every other failure is
  // reported the way hueshift's driver reports it.
  if (code != driver::kBadOldColor && code != driver::kNeedsEqualSign &&
      code != driver::kBadNewColor) {
    err.print("\n%s: %s\n", run->current_path.data(), driver::convert_error_message(code));
  }
  return false;
}

}  // namespace hueshift::view
