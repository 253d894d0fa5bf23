/*
 * Checks on real files which targets write_host_file refuses and which it replaces. The tests work
 * in a ScratchDir, pass in the identities to protect and the list of images written so far, then
 * compare the error text and read the bytes back through contents. The refusals for a viewed file,
 * a hard link and an image of the same run have different messages, so a test shows which rule
 * stopped the write.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "testkit/scratch_dir.h"
#include "view/host/image_file.h"

namespace hueshift::view {
namespace {

// Reads at most 64 bytes, enough for the short texts used here. Sharing is for reading alone, so a
// handle still open for writing would show up as "(cannot open)".
std::string contents(const std::string& path) {
  std::string bytes(64, '\0');
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // Starts at 0 so that a failed read gives an empty string after the resize.
  DWORD n = 0;
  if (h == INVALID_HANDLE_VALUE) return "(cannot open)";
  ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  CloseHandle(h);
  bytes.resize(n);
  return bytes;
}

TEST(WinImageFile, ReportsAMissingFolder) {
  testkit::ScratchDir dir("hv");
  std::string error;
  std::vector<FileIdentity> written;
  EXPECT_FALSE(write_host_file(dir.root() + "\\no-such-folder\\x.png", {1, 2}, {}, written, error));
  EXPECT_EQ(error, "No such file or directory");
}

// An image never replaces a file being viewed (under any of its names); an
// older image is replaced whole.
TEST(WinImageFile, KeepsTheFilesBeingViewed) {
  testkit::ScratchDir dir("hv");
  const std::string input = dir.make_file("A.MEN", "menu bytes");
  const std::string old_image = dir.make_file("old.png", "a longer old image");
  const std::vector<FileIdentity> keep = host_identities({input, dir.root() + "\\missing.men"});
  // The missing file has no identity, so two names give one entry.
  ASSERT_EQ(keep.size(), 1u);
  const std::string other_name = dir.path("other.png");
  ASSERT_NE(CreateHardLinkA(other_name.c_str(), input.c_str(), nullptr), 0);

  std::string error;
  std::vector<FileIdentity> written;
  // The same path, the same name in another case, and a second link. The link gives the file two
  // names, yet the message expected is the one for viewed files, so that rule has to win over the
  // hard link rule.
  for (const std::string& path : {input, dir.root() + "\\a.men", other_name}) {
    EXPECT_FALSE(write_host_file(path, {1, 2}, keep, written, error)) << path;
    EXPECT_EQ(error, "is one of the files being viewed, not replaced");
  }
  EXPECT_TRUE(write_host_file(old_image, {'P', 'N', 'G'}, keep, written, error)) << error;
  EXPECT_EQ(contents(input), "menu bytes");
  // The old image held 18 bytes and the new one 3; equality shows that no old tail is left.
  EXPECT_EQ(contents(old_image), "PNG");
  EXPECT_EQ(written.size(), 1u);
}

// A file with another name is never written through either name (the link
// count of GetFileInformationByHandle).
TEST(WinImageFile, NeverWritesThroughAHardLink) {
  testkit::ScratchDir dir("hv");
  const std::string precious = dir.make_file("precious", "the user's own bytes");
  const std::string image = dir.path("A.MEN-m1-p1.png");
  ASSERT_NE(CreateHardLinkA(image.c_str(), precious.c_str(), nullptr), 0);
  std::string error;
  std::vector<FileIdentity> written;
  // Nothing is passed as kept or written before, so the link count alone can cause the refusal,
  // whichever of the two names is used.
  for (const std::string& path : {image, precious}) {
    EXPECT_FALSE(write_host_file(path, {'P', 'N', 'G'}, {}, written, error)) << path;
    EXPECT_EQ(error, "is a hard link (the file has other names), not replaced");
  }
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(contents(precious), "the user's own bytes");
}

TEST(WinImageFile, NeverReplacesAnImageOfTheSameRun) {
  testkit::ScratchDir dir("hv");
  const std::string first = dir.path("A.MEN-m1-p1.png");
  std::string error;
  std::vector<FileIdentity> written;
  ASSERT_TRUE(write_host_file(first, {'o', 'n', 'e'}, {}, written, error)) << error;
  ASSERT_EQ(written.size(), 1u);
  // The first write put its identity in `written`, which the later calls receive again. The second
  // spelling differs in case alone and reaches the same file.
  for (const std::string& path : {first, dir.root() + "\\a.men-M1-P1.PNG"}) {
    EXPECT_FALSE(write_host_file(path, {'t', 'w', 'o'}, {}, written, error)) << path;
    EXPECT_EQ(error, "is an image written before in this run, not replaced");
  }
  EXPECT_EQ(contents(first), "one");
}

}  // namespace
}  // namespace hueshift::view
