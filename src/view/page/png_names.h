// The names of hueview's PNG images: NAME-mM-pP.png, where NAME is the
// viewed file's name without its directories. Two files of the same name
// (a/X.MEN and b/X.MEN, or the same file given twice) must not write to the
// same images, so each later file of a name gets a suffix ~2, ~3, ...
#pragma once

#include <string>
#include <vector>

namespace hueshift::view {

// One stem per entry of `files` (host paths), in order: the file's base
// name, or the base name with "~N" appended, N the smallest number from 2
// that makes it differ from every stem before it. Stems are compared
// without regard to ASCII letter case, so that they stay apart on a file
// system that ignores case too.
std::vector<std::string> image_stems(const std::vector<std::string>& files);

// The host path of `name` in the folder `dir`, with one kind of
// separator: on Windows a backslash (a slash in `name` becomes one too)
// unless `dir` is written with slashes only, elsewhere a slash; none is
// added where `dir` ends with one (or, on Windows, with a drive's colon).
std::string join_host_path(const std::string& dir, const std::string& name);

// join_host_path(DIR, "STEM-mMENU-pPAGE.png")
std::string image_path(const std::string& dir, const std::string& stem, unsigned menu,
                       unsigned page);

}  // namespace hueshift::view
