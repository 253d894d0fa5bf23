// The pages of a set of files kept in memory, as the files hold them: what
// the designer redraws through every new map, and what the colour warnings
// look at. A PageStore is a PageOutput; name the file before reading it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "view/page/page_output.h"

namespace hueshift::view {

struct StoredPage {
  std::size_t file = 0;  // index into PageStore::files()
  uint16_t menu = 0;     // 1-based
  uint16_t page = 0;     // 1-based
  uint8_t upper_row = 0;
  uint8_t left_column = 0;
  uint8_t rows = 0;
  uint8_t columns = 0;
  std::vector<uint8_t> bytes;  // character/attribute pairs, the page's length

  // The cell at grid row `r`, column `c`: its character and attribute, or
  // false when the page's length does not reach it.
  bool cell(unsigned r, unsigned c, uint8_t& character, uint8_t& attribute) const {
    const std::size_t at = (static_cast<std::size_t>(r) * columns + c) * 2;
    if (at + 1 >= bytes.size()) return false;
    character = bytes[at];
    attribute = bytes[at + 1];
    return true;
  }
  PageImage image() const {
    return {bytes.data(), static_cast<uint16_t>(bytes.size()), rows, columns};
  }
};

class PageStore final : public PageOutput {
 public:
  PageStore() = default;
  PageStore(PageStore&& from) noexcept
      : files_(std::move(from.files_)), pages_(std::move(from.pages_)) {}
  PageStore& operator=(PageStore&&) = delete;
  ~PageStore() override = default;

  // The pages handed over from now on belong to the file `name`.
  void begin_file(const std::string& name) { files_.push_back(name); }
  void on_page(const DrawnPage& page) override;

  const std::vector<std::string>& files() const { return files_; }
  const std::vector<StoredPage>& pages() const { return pages_; }

 private:
  std::vector<std::string> files_;
  std::vector<StoredPage> pages_;
};

}  // namespace hueshift::view
