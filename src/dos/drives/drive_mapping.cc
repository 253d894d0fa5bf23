/*
 * Parses the text of a drive mapping by cutting it at each ';' and checking an item's letter
 * before taking its path apart. Suffixes come off from the right, first "@N" and then ":FORMAT",
 * with the longer path kept beside each shorter one. Parsing stops at the first bad item, which
 * goes to `error` with the reason; the good items before it stay in `items`. Nothing on the host
 * is looked at.
 */
#include "dos/drives/drive_mapping.h"

#include "dos/container_format.h"

namespace hueshift::dos {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool parse_drive_mapping(std::string_view text, std::vector<DriveItem>& items,
                         DriveMappingError& error) {
  items.clear();
  while (true) {
    const std::size_t end = text.find(';');
    const std::string_view item = trim(text.substr(0, end));
    if (!item.empty()) {
      DriveItem d;
      d.text = std::string(item);
      const char first = item[0];
      const char letter =
          (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : first;
      // The length is tested first, which makes `item[1]` valid and also demands at least one byte
      // of path.
      if (item.size() < 3 || letter < 'A' || letter > 'Z' || item[1] != '=') {
        error = {d.text, "not a drive mapping (LETTER=FOLDER, LETTER=IMAGE or LETTER=IMAGE@N)"};
        return false;
      }
      for (const DriveItem& earlier : items) {
        if (earlier.letter == letter) {
          error = {d.text, std::string("drive ") + letter + ": is mapped twice"};
          return false;
        }
      }
      d.letter = letter;
      d.path = std::string(item.substr(2));
      d.path_before_partition = d.path;
      const std::size_t at = d.path.rfind('@');
      // An '@' that is not followed by one to three digits at the very end stays part of the path,
      // as in "a@b". The limit of three also keeps `std::stoi` within range.
      if (at != std::string::npos && at > 0 && at + 1 < d.path.size() &&
          d.path.find_first_not_of("0123456789", at + 1) == std::string::npos &&
          d.path.size() - at - 1 <= 3) {
        d.partition = std::stoi(d.path.substr(at + 1));
        d.path_before_partition = d.path.substr(0, at);
        if (d.partition == 0) {
          error = {d.text, "partitions are numbered from 1"};
          return false;
        }
      }
      d.path_before_format = d.path_before_partition;
      const std::size_t colon = d.path_before_partition.rfind(':');
      if (colon != std::string::npos && colon > 0) {
        // A colon counts only before a known format. In "c:/x.img" the text after it is "/x.img",
        // so the path stays whole.
        d.format = known_image_format(std::string_view(d.path_before_partition).substr(colon + 1));
        if (d.format != nullptr) d.path_before_format = d.path_before_partition.substr(0, colon);
      }
      items.push_back(std::move(d));
    }
    // The last item has no ';' after it, so the end is tested after the item has been handled.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace hueshift::dos
