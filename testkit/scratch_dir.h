// A scratch directory on the host for the tests that need real files (the
// host backend's, hueview's and the end-to-end ones), removed with all it
// holds when the object goes. Files are made through it by host paths
// relative to its root, which is drive C:\ for a hueshift run inside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hueshift::testkit {

class ScratchDir {
 public:
  ScratchDir();  // an empty directory hueshift-test-XXXXXX in the temporary directory
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& root() const { return root_; }
  // root() + "/" + relative.
  std::string path(const std::string& relative) const;

  // Each returns false when the host refuses. Parents must exist.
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
};

}  // namespace hueshift::testkit
