// The file handles of a backend, numbered as DOS numbers them: 0 to 4 are
// the standard devices, so files get the lowest free handle from
// kFirstHandle on, and kHandleCount of them can be open at once.
//
// `File` is what a backend keeps of one open file; `bool open() const`
// says whether its slot is taken. A slot counts as free again once its file
// says it is no longer open.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace hueshift::dos {

template <typename File>
class HandleTable {
 public:
  static constexpr int kHandleCount = 20;
  static constexpr int16_t kFirstHandle = 5;

  // The open file of `handle`, or null when the handle names none.
  File* find(int16_t handle) {
    const int index = handle - kFirstHandle;
    if (index < 0 || index >= kHandleCount) return nullptr;
    File& file = files_[static_cast<std::size_t>(index)];
    return file.open() ? &file : nullptr;
  }

  // The lowest free handle, or -1 when every one is taken.
  int16_t free_handle() const {
    for (int index = 0; index < kHandleCount; ++index) {
      if (!files_[static_cast<std::size_t>(index)].open()) {
        return static_cast<int16_t>(kFirstHandle + index);
      }
    }
    return -1;
  }

  // The slot of `handle` (from free_handle), open or not.
  File& at(int16_t handle) { return files_[static_cast<std::size_t>(handle - kFirstHandle)]; }

  // Every slot, open or not: to close what is left, or to count.
  auto begin() { return files_.begin(); }
  auto end() { return files_.end(); }
  auto begin() const { return files_.begin(); }
  auto end() const { return files_.end(); }

 private:
  std::array<File, kHandleCount> files_{};
};

}  // namespace hueshift::dos
