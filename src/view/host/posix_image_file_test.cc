#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testkit/scratch_dir.h"
#include "view/host/image_file.h"

namespace hueshift::view {
namespace {

TEST(ImageFile, ReportsAMissingDirectory) {
  std::string error;
  std::vector<FileIdentity> written;
  EXPECT_FALSE(write_host_file("/nonexistent-dir/x.png", {1, 2}, {}, written, error));
  EXPECT_EQ(error, "No such file or directory");
}

// An image never replaces a file being viewed, nor anything through a
// symbolic link; an older image is replaced whole.
TEST(ImageFile, KeepsTheFilesBeingViewed) {
  testkit::ScratchDir dir;
  const std::string input = dir.make_file("A.MEN", "menu bytes");
  const std::string old_image = dir.make_file("old.png", "a longer old image");
  struct stat st {};
  ASSERT_EQ(::stat(input.c_str(), &st), 0);
  const std::vector<FileIdentity> keep = {
      {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}};
  ASSERT_EQ(::symlink(input.c_str(), dir.path("link.png").c_str()), 0);

  std::string error;
  std::vector<FileIdentity> written;
  EXPECT_FALSE(write_host_file(input, {1, 2}, keep, written, error));
  EXPECT_EQ(error, "is one of the files being viewed, not replaced");
  EXPECT_FALSE(write_host_file(dir.path("link.png"), {1, 2}, keep, written, error));
  EXPECT_EQ(error, "is a symbolic link, not replaced");
  EXPECT_TRUE(write_host_file(old_image, {'P', 'N', 'G'}, keep, written, error)) << error;

  std::ifstream in(input, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "menu bytes");
  std::ifstream image(old_image, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(image), {}), "PNG");
}

// A FIFO (or any other file that is not a regular one) in an image's place
// is refused at once: the open does not wait for a reader. (An alarm ends
// a wait that would otherwise last for ever.)
TEST(ImageFile, NeverWaitsOnAFifo) {
  testkit::ScratchDir dir;
  const std::string image = dir.path("A.MEN-m1-p1.png");
  ASSERT_EQ(::mkfifo(image.c_str(), 0644), 0);
  struct sigaction wake {};
  wake.sa_handler = [](int) {};
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGALRM, &wake, &before), 0);
  ::alarm(2);
  std::string error;
  std::vector<FileIdentity> written;
  EXPECT_FALSE(write_host_file(image, {'P', 'N', 'G'}, {}, written, error));
  ::alarm(0);
  ::sigaction(SIGALRM, &before, nullptr);
  EXPECT_EQ(error, "is not a regular file, not replaced");
  EXPECT_TRUE(written.empty());
}

// A file with another name is never written through either name: the
// other one may be anything of the user's (ln ~/precious out/A.MEN-m1-p1.png).
TEST(ImageFile, NeverWritesThroughAHardLink) {
  testkit::ScratchDir dir;
  const std::string precious = dir.make_file("precious", "the user's own bytes");
  const std::string image = dir.path("A.MEN-m1-p1.png");
  ASSERT_EQ(::link(precious.c_str(), image.c_str()), 0);
  std::string error;
  std::vector<FileIdentity> written;
  for (const std::string& path : {image, precious}) {
    EXPECT_FALSE(write_host_file(path, {'P', 'N', 'G'}, {}, written, error)) << path;
    EXPECT_EQ(error, "is a hard link (the file has other names), not replaced");
  }
  EXPECT_TRUE(written.empty());
  std::ifstream in(precious, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own bytes");
  // Once the other name is gone, the image is an ordinary file again.
  ASSERT_EQ(::unlink(precious.c_str()), 0);
  EXPECT_TRUE(write_host_file(image, {'P', 'N', 'G'}, {}, written, error)) << error;
}

// An image written earlier in the run is never written over, under its own
// name or another (a hard link, or a name differing in case on a file
// system that ignores case).
TEST(ImageFile, NeverReplacesAnImageOfTheSameRun) {
  testkit::ScratchDir dir;
  const std::string first = dir.path("A.MEN-m1-p1.png");
  std::string error;
  std::vector<FileIdentity> written;
  ASSERT_TRUE(write_host_file(first, {'o', 'n', 'e'}, {}, written, error)) << error;
  ASSERT_EQ(written.size(), 1u);
  ASSERT_EQ(::link(first.c_str(), dir.path("other.png").c_str()), 0);
  for (const std::string& path : {first, dir.path("other.png")}) {
    EXPECT_FALSE(write_host_file(path, {'t', 'w', 'o'}, {}, written, error)) << path;
    EXPECT_EQ(error, "is an image written before in this run, not replaced");
  }
  std::ifstream in(first, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one");
}

}  // namespace
}  // namespace hueshift::view
