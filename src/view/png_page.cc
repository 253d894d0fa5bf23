#include "view/png_page.h"

#include <ansilove.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace hueshift::view {

namespace {

// Copies one row of `page` into `cells` (a row of the combined image).
void copy_row(const PageImage& page, unsigned row, bool blink_as_bright, uint8_t* cells) {
  for (unsigned column = 0; column < page.columns; ++column) {
    const std::size_t at = (static_cast<std::size_t>(row) * page.columns + column) * 2;
    uint8_t character = 0;
    uint8_t attribute = 0;
    if (at + 1 < page.length) {
      character = page.bytes[at];
      attribute = page.bytes[at + 1];
    }
    // Without bright backgrounds libansilove still takes background 8 (bit 7
    // on black) as dark grey; the cell must arrive without its blink bit.
    if (!blink_as_bright) attribute = static_cast<uint8_t>(attribute & 0x7F);
    cells[static_cast<std::size_t>(column) * 2] = character;
    cells[static_cast<std::size_t>(column) * 2 + 1] = attribute;
  }
}

}  // namespace

bool render_page_png(const PageImage& left, const PageImage* right, bool blink_as_bright, int scale,
                     std::vector<uint8_t>& png, std::string& error) {
  png.clear();
  if (scale < 1 || scale > 8) {
    error = "the scale must be 1 to 8";
    return false;
  }
  if (left.rows == 0 || left.columns == 0) {
    error = "the page has no cells";
    return false;
  }
  const unsigned gap = right != nullptr ? 1 : 0;
  const unsigned columns = left.columns + (right != nullptr ? gap + right->columns : 0);
  std::vector<uint8_t> cells(static_cast<std::size_t>(left.rows) * columns * 2, 0);
  for (unsigned row = 0; row < left.rows; ++row) {
    uint8_t* line = cells.data() + static_cast<std::size_t>(row) * columns * 2;
    copy_row(left, row, blink_as_bright, line);
    if (right != nullptr && row < right->rows) {
      copy_row(*right, row, blink_as_bright,
               line + static_cast<std::size_t>(left.columns + gap) * 2);
    }
  }

  ansilove_ctx ctx{};
  ansilove_options options{};
  if (ansilove_init(&ctx, &options) != 0) {
    error = "cannot start libansilove";
    return false;
  }
  options.bits = kCellWidth;
  options.font = ANSILOVE_FONT_CP437;
  options.columns = static_cast<int16_t>(columns);
  options.icecolors = blink_as_bright;
  options.scale_factor = static_cast<uint8_t>(scale == 1 ? 0 : scale);

  // libansilove draws from a buffer that it would otherwise have mapped
  // from a file; the cells are lent to it, and taken back before it cleans
  // up, so that it unmaps nothing of ours.
  uint8_t* const unmapped = ctx.buffer;
  ctx.buffer = cells.data();
  ctx.length = cells.size();
  const int drawn = ansilove_binary(&ctx, &options);
  ctx.buffer = unmapped;
  ctx.length = 0;
  bool ok = drawn == 0 && ctx.png.buffer != nullptr && ctx.png.length > 0;
  if (ok) {
    png.assign(ctx.png.buffer, ctx.png.buffer + ctx.png.length);
  } else {
    const char* message = ansilove_error(&ctx);
    error = message != nullptr ? message : "libansilove failed";
  }
  ansilove_clean(&ctx);
  return ok;
}

bool write_host_file(const std::string& path, const std::vector<uint8_t>& bytes,
                     const std::vector<FileIdentity>& keep, std::vector<FileIdentity>& written,
                     std::string& error) {
  // Opened without truncating, so that a file that must be kept is seen
  // before anything of it is lost.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno == ELOOP ? "is a symbolic link, not replaced" : std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "is not a regular file, not replaced";
    ::close(fd);
    return false;
  }
  const FileIdentity identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  for (const FileIdentity& kept : keep) {
    if (kept == identity) {
      error = "is one of the files being viewed, not replaced";
      ::close(fd);
      return false;
    }
  }
  for (const FileIdentity& earlier : written) {
    if (earlier == identity) {
      error = "is an image written before in this run, not replaced";
      ::close(fd);
      return false;
    }
  }
  // From here on the file is one of this run's images, even if writing it
  // fails: nothing else of the run may land on it.
  written.push_back(identity);
  if (::ftruncate(fd, 0) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::strerror(n < 0 ? errno : EIO);
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace hueshift::view
