#include "view/png_page.h"

#include <ansilove.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "view/page_cells.h"

namespace hueshift::view {

bool render_page_png(const PageImage& left, const PageImage* right, bool blink_as_bright, int scale,
                     std::vector<uint8_t>& png, std::string& error) {
  png.clear();
  PageCells grid;
  if (!page_cells(left, right, blink_as_bright, scale, grid, error)) return false;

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
  uint8_t* const unmapped = ctx.buffer;
  ctx.buffer = grid.cells.data();
  ctx.length = grid.cells.size();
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
