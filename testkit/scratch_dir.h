// A scratch directory on the host for the tests that need real files (the
// host backends', hueview's and the end-to-end ones), on either host,
// removed with all it holds when the object goes (read-only entries too;
// links and junctions are removed, never followed). Files are made through
// it by host paths relative to its root, which is drive C:\ for a hueshift
// run inside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hueshift::testkit {

class ScratchDir {
 public:
  // An empty directory in the temporary directory: on POSIX hosts
  // hueshift-test-XXXXXX; on Windows `tag` and the process's number, a DOS
  // name (8.3, `tag` at most 4 letters), so that a backend shows the
  // folder's path as it is, and what an earlier process of that number
  // left there is removed first. Two at a time in one process take
  // different tags.
  explicit ScratchDir(const char* tag = "hs");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Empty when it could not be made. On Windows in UTF-8, without a final
  // backslash.
  const std::string& root() const { return root_; }
#ifdef _WIN32
  const std::wstring& wide_root() const { return wide_root_; }
#endif
  // root() + "/" + relative (on Windows "\\").
  std::string path(const std::string& relative) const;

  // Each returns false when the host refuses (on Windows always for FIFOs
  // and symbolic links). Parents must exist.
  bool write(const std::string& relative, const std::vector<uint8_t>& bytes) const;
  bool write(const std::string& relative, std::string_view bytes) const;
  bool make_dir(const std::string& relative) const;
  bool make_fifo(const std::string& relative) const;
  bool make_symlink(const std::string& target, const std::string& relative) const;
  bool make_sparse(const std::string& relative, int64_t size) const;
  // Writes `bytes` to `relative` and returns its host path ("" when the
  // host refuses).
  std::string make_file(const std::string& relative, std::string_view bytes) const;

  // The file's bytes, or an empty vector when it cannot be read.
  std::vector<uint8_t> read(const std::string& relative) const;

 private:
  std::string root_;
#ifdef _WIN32
  std::wstring wide_root_;
#endif
};

}  // namespace hueshift::testkit
