#include "view/page/ansilove_reference_test_util.h"

#include <ansilove.h>

#include "view/page/png_page.h"

namespace hueshift::view {

bool ansilove_png(const PageCells& grid, bool blink_as_bright, int scale, std::vector<uint8_t>& png,
                  std::string& error) {
  png.clear();
  ansilove_ctx ctx{};
  ansilove_options options{};
  if (ansilove_init(&ctx, &options) != 0) {
    error = "cannot start libansilove";
    return false;
  }
  options.bits = kCellWidth;
  options.font = ANSILOVE_FONT_CP437;
  options.columns = static_cast<int16_t>(grid.columns);
  options.icecolors = blink_as_bright;
  options.scale_factor = static_cast<uint8_t>(scale == 1 ? 0 : scale);

  // libansilove draws from a buffer that it would otherwise have mapped
  // from a file; the cells are lent to it, and taken back before it cleans
  // up, so that it unmaps nothing of ours.
  std::vector<uint8_t> cells = grid.cells;
  uint8_t* const unmapped = ctx.buffer;
  ctx.buffer = cells.data();
  ctx.length = cells.size();
  const int drawn = ansilove_binary(&ctx, &options);
  ctx.buffer = unmapped;
  ctx.length = 0;
  const bool ok = drawn == 0 && ctx.png.buffer != nullptr && ctx.png.length > 0;
  if (ok) {
    png.assign(ctx.png.buffer, ctx.png.buffer + ctx.png.length);
  } else {
    const char* message = ansilove_error(&ctx);
    error = message != nullptr ? message : "libansilove failed";
  }
  ansilove_clean(&ctx);
  return ok;
}

}  // namespace hueshift::view
