// A scratch directory under /tmp for end-to-end tests, removed with all it
// holds when the object goes. Files are made through it by host paths
// relative to its root, which is drive C:\ for the program run inside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hueshift::e2e {

class ScratchDir {
 public:
  ScratchDir();  // an empty directory /tmp/hueshift-e2e-XXXXXX
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& root() const { return root_; }
  // root() + "/" + relative.
  std::string path(const std::string& relative) const;

  // Each returns false when the host refuses. Parents must exist.
  bool write(const std::string& relative, const std::vector<uint8_t>& bytes) const;
  bool make_dir(const std::string& relative) const;
  bool make_fifo(const std::string& relative) const;
  bool make_symlink(const std::string& target, const std::string& relative) const;
  bool make_sparse(const std::string& relative, int64_t size) const;

  // The file's bytes, or an empty vector when it cannot be read.
  std::vector<uint8_t> read(const std::string& relative) const;

 private:
  std::string root_;
};

}  // namespace hueshift::e2e
