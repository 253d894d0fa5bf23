/*
 * Checks which identities end up in the kept list, by comparing them with what host_identities
 * gives for the same files. DrivesVariable sets the mapping for one block, so the cases with a
 * good mapping, a bad one and none at all follow each other in a single test.
 */
#include "view/kept_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "testkit/scratch_dir.h"

namespace hueshift::view {
namespace {

// HUESHIFT_DRIVES set for one test.
class DrivesVariable {
 public:
  // The last argument makes setenv replace a value that is already there.
  explicit DrivesVariable(const std::string& mapping) {
    ::setenv("HUESHIFT_DRIVES", mapping.c_str(), 1);
  }
  // Removes the variable and does not bring back an earlier value, so the lifetimes of two objects
  // must not overlap.
  ~DrivesVariable() { ::unsetenv("HUESHIFT_DRIVES"); }
  // The destructor of a copy would unset the variable while the first object still relied on it.
  DrivesVariable(const DrivesVariable&) = delete;
  DrivesVariable& operator=(const DrivesVariable&) = delete;
};

// The disk images of the mapping are kept, however a report or an image
// would name them; a mapping that does not parse keeps nothing.
TEST(KeptFiles, TheMappedImagesAndTheNamedFiles) {
  testkit::ScratchDir dir;
  const std::string image = dir.make_file("disk.img", "an image");
  const std::string other = dir.make_file("hd.img", "a partitioned image");
  const std::string menu = dir.make_file("A.MEN", "a menu");
  const std::vector<FileIdentity> image_identity = host_identities({image});
  const std::vector<FileIdentity> menu_identity = host_identities({menu});
  const std::vector<FileIdentity> other_identity = host_identities({other});
  // The comparisons below index element 0, so the test has to stop here if an identity is missing.
  ASSERT_EQ(image_identity.size(), 1u);
  ASSERT_EQ(other_identity.size(), 1u);
  ASSERT_EQ(menu_identity.size(), 1u);
  {
    // A folder, an image with a format suffix and an image with a number after `@`: both images
    // must be found by their bare paths.
    DrivesVariable drives("C=" + dir.root() + ";D=" + image + ":raw;E=" + other + "@2");
    std::vector<FileIdentity> keep;
    keep_mapped_images(keep);
    EXPECT_NE(std::find(keep.begin(), keep.end(), image_identity[0]), keep.end());
    EXPECT_NE(std::find(keep.begin(), keep.end(), other_identity[0]), keep.end());
  }
  {
    DrivesVariable drives("D=" + image + ";D=" + image);  // mapped twice
    std::vector<FileIdentity> keep;
    keep_mapped_images(keep);
    EXPECT_TRUE(keep.empty());
  }
  std::vector<FileIdentity> keep;
  keep_mapped_images(keep);
  EXPECT_TRUE(keep.empty());
  // The extra `/./` is another spelling of the same file, and the name that does not exist adds
  // nothing, so the list equals the menu's one identity.
  keep_named_files({dir.root() + "/./A.MEN", dir.path("none.men")}, nullptr, keep);
  EXPECT_EQ(keep, menu_identity);
}

}  // namespace
}  // namespace hueshift::view
