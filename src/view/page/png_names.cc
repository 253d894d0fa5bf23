/*
 * Derives image names from the viewed files' paths. image_stems cuts each path to its base name
 * and numbers repeats against a set of case-folded stems; image_path adds menu and page to a stem
 * and leaves the separator to join_host_path.
 */
#include "view/page/png_names.h"

#include <algorithm>
#include <set>

namespace hueshift::view {

namespace {

std::string base_name(const std::string& path) {
  // The colon counts too, so "C:X.MEN" gives "X.MEN".
  const auto slash = path.find_last_of("/\\:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folded(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::vector<std::string> image_stems(const std::vector<std::string>& files) {
  std::vector<std::string> stems;
  std::set<std::string> taken;
  for (const std::string& file : files) {
    const std::string base = base_name(file);
    std::string stem = base;
    // Each try starts from the bare base name, so suffixes do not pile up: a third X.MEN becomes
    // X.MEN~3, not X.MEN~2~2.
    for (unsigned n = 2; taken.count(folded(stem)) != 0; ++n) stem = base + "~" + std::to_string(n);
    taken.insert(folded(stem));
    stems.push_back(stem);
  }
  return stems;
}

std::string join_host_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
#ifdef _WIN32
  const bool slashes = dir.find('/') != std::string::npos && dir.find('\\') == std::string::npos;
  const char separator = slashes ? '/' : '\\';
  std::string tail = name;
  // `dir` itself stays as written; only the name's slashes change.
  if (separator == '\\') std::replace(tail.begin(), tail.end(), '/', '\\');
  // A separator after "C:" would turn the drive's current folder into its root.
  if (last == '\\' || last == '/' || last == ':') return dir + tail;
  return dir + separator + tail;
#else
  if (last == '/') return dir + name;
  return dir + '/' + name;
#endif
}

std::string image_path(const std::string& dir, const std::string& stem, unsigned menu,
                       unsigned page) {
  return join_host_path(dir,
                        stem + "-m" + std::to_string(menu) + "-p" + std::to_string(page) + ".png");
}

}  // namespace hueshift::view
