#include "view/view_map.h"

#include <memory>

#include "colour/color_table.h"
#include "dos/read_only_dos.h"
#include "view/host_file.h"
#include "work/convert_error.h"
#include "work/page_buffer.h"
#include "work/work_file.h"

namespace hueshift::view {

bool load_view_map(const std::string& table, colour::AttributeMap& map, dos::Output& err) {
  work::WorkFile work;
  work::set_current_path(work, table.c_str());
  // The loader opens the name in current_path; the backend shows the host
  // file under exactly that name (cut, like the name, at 255 characters).
  HostFile source(table, work.current_path.data());
  dos::ReadOnlyDos dos(source);
  auto page = std::make_unique<work::PageBuffer>();

  colour::reset_attribute_map(map);
  dos::StringOutput said;
  const work::ConvertError code =
      colour::load_color_table(dos, said, work, *page, map, /*verbose=*/false);
  work::close_work_file(dos, work);
  if (code == work::kOk) return true;

  err.write(said.text().data(), said.text().size());
  // Every failure but an entry's, which the loader has printed itself, is
  // reported the way hueshift's driver reports it.
  if (!work::reported_by_loader(code)) {
    err.print("\n%s: %s\n", work.current_path.data(), work::convert_error_message(code));
  }
  return false;
}

}  // namespace hueshift::view
