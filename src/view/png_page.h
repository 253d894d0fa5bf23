// Drawing a page of screen cells as a PNG image with libansilove: the PC's
// 9-pixel-wide VGA font (box characters joined across cells), its 16-colour
// palette, 16 pixel rows per text row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view/terminal_page.h"

namespace hueshift::view {

inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = 16;

// Renders `left` (and `right` beside it, after one black column) into `png`,
// which it replaces, each pixel drawn as `scale` x `scale` pixels (1 to 8). Bit 7 of an attribute
// is drawn as a bright background with `blink_as_bright`, and otherwise left out (the cell drawn as
// if not blinking). Cells a page's length does not reach are black. Returns true, or false with a
// message in `error` (an empty page has no image).
bool render_page_png(const PageImage& left, const PageImage* right, bool blink_as_bright, int scale,
                     std::vector<uint8_t>& png, std::string& error);

// A host file's identity: its device and inode.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Writes `bytes` to the host file `path`, creating or replacing it, but
// never through a symbolic link, never over any of the files `keep` (the
// files being viewed) and never over one of the files `written` (the
// images written before in the run), to which it adds the file it wrote.
// Returns true, or false with a message in `error`.
bool write_host_file(const std::string& path, const std::vector<uint8_t>& bytes,
                     const std::vector<FileIdentity>& keep, std::vector<FileIdentity>& written,
                     std::string& error);

}  // namespace hueshift::view
