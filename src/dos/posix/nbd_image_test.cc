// The NBD image over containers that qemu-img makes, and the engine's own
// failures: a missing server or library, a lock, a server that ends or
// reports errors.
#include "dos/posix/nbd_image.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dos/container_format.h"
#include "testkit/fat_tools.h"
#include "testkit/pid_file.h"

namespace hueshift::dos {
namespace {

using testkit::ImageDir;
using testkit::run_tool;
using testkit::shell_quoted;

bool have_qemu() { return run_tool("qemu-img --version") == 0; }

#define SKIP_WITHOUT_QEMU() \
  if (!have_qemu()) GTEST_SKIP() << "qemu-img is not installed"

std::vector<uint8_t> pattern(std::size_t n) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
  return v;
}

// `bytes` as a raw image NAME.raw, converted into NAME in `format`.
std::string make_container(const ImageDir& dir, const std::string& name, const std::string& format,
                           const std::vector<uint8_t>& bytes, const std::string& options = "") {
  EXPECT_TRUE(testkit::write_host_file(dir.path(name + ".raw"), bytes));
  EXPECT_EQ(run_tool("qemu-img convert -O " + format + " " + options + " " +
                     shell_quoted(dir.path(name + ".raw")) + " " + shell_quoted(dir.path(name))),
            0);
  return dir.path(name);
}

// The disk inside a container, as qemu-img reads it.
std::vector<uint8_t> disk_of(const ImageDir& dir, const std::string& name) {
  EXPECT_EQ(run_tool("qemu-img convert -O raw " + shell_quoted(dir.path(name)) + " " +
                     shell_quoted(dir.path("out.raw"))),
            0);
  return testkit::read_host_file(dir.path("out.raw"));
}

// The SHA-256 of a host file (containers are large and mostly empty).
std::string digest(const std::string& path) {
  std::string out;
  EXPECT_EQ(run_tool("sha256sum < " + shell_quoted(path), &out), 0);
  return out;
}

std::unique_ptr<NbdImage> open_image(const std::string& path, const std::string& format,
                                     NbdAccess access, const NbdEngine& engine = {}) {
  std::unique_ptr<NbdImage> image;
  std::string error;
  EXPECT_EQ(NbdImage::open(path, format, access, engine, image, error),
            NbdImage::OpenResult::kOpened)
      << error;
  return image;
}

TEST(ContainerFormat, NamesWhatQemuImgMakes) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  struct Case {
    const char* format;
    const char* options;
    const char* expected;
  };
  const Case cases[] = {
      {"qcow2", "", "qcow2"},
      {"qcow", "", "qcow"},
      {"qed", "", "qed"},
      {"vdi", "", "vdi"},
      {"vmdk", "", "vmdk"},
      {"vmdk", "-o subformat=streamOptimized", "vmdk"},
      {"vpc", "", "vpc"},
      {"vhdx", "", "vhdx"},
      {"vpc", "-o subformat=fixed", nullptr},  // a fixed VHD reads as a raw image
      {"raw", "", nullptr},
  };
  for (const Case& c : cases) {
    const std::string path = dir.path("probe");
    std::string command = "rm -f " + path + " && qemu-img create -q -f ";
    command += c.format;
    command += std::string(" ") + c.options + " " + path + " 4M";
    ASSERT_EQ(run_tool(command), 0) << c.format;
    std::vector<uint8_t> start(kContainerProbeBytes);
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(start.data()), 512);
    const char* found = container_format(start.data());
    EXPECT_STREQ(found, c.expected) << c.format << " " << c.options;
  }
  EXPECT_STREQ(known_image_format("vhd"), "vpc");
  EXPECT_STREQ(known_image_format("raw"), "raw");
  EXPECT_STREQ(known_image_format("vmdk"), "vmdk");
  EXPECT_EQ(known_image_format("img"), nullptr);
  EXPECT_EQ(known_image_format("QCOW2"), nullptr);
}

// Only a qcow2 of version 3 with nothing in its header that QEMU acts on
// when it opens one for writing is served read-write from the start.
TEST(ContainerFormat, OnlyAPlainQcow2Version3OpensUnchangedForWriting) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  struct Case {
    const char* make;  // after "qemu-img create -q -f", before the path
    const char* then;  // run on the path afterwards, or nullptr
    int flip_byte;     // a header byte to set bit 0 or 1 of, or -1
    uint8_t bit;
    bool expected;
  };
  const Case cases[] = {
      {"qcow2", nullptr, -1, 0, true},
      {"qcow2 -o compat=0.10", nullptr, -1, 0, false},
      {"qcow2 -o lazy_refcounts=on", nullptr, -1, 0, true},
      {"qcow2", "qemu-img bitmap --add", -1, 0, false},  // an auto-clear feature
      {"qcow2", nullptr, 79, 1, false},                  // dirty
      {"qcow2", nullptr, 79, 2, false},                  // corrupt
      {"vhdx", nullptr, -1, 0, false},
      {"vdi", nullptr, -1, 0, false},
      {"vmdk", nullptr, -1, 0, false},
      {"vpc", nullptr, -1, 0, false},
      {"qed", nullptr, -1, 0, false},
      {"raw", nullptr, -1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.make) + (c.then != nullptr ? std::string(" then ") + c.then : ""));
    const std::string path = dir.path("probe");
    std::string make = "rm -f " + path + " && qemu-img create -q -f ";
    make += c.make;
    make += " " + path + " 4M";
    ASSERT_EQ(run_tool(make), 0);
    if (c.then != nullptr) {
      ASSERT_EQ(run_tool(std::string(c.then) + " " + path + " b0"), 0);
    }
    std::vector<uint8_t> start = testkit::read_host_file(path);
    start.resize(kContainerProbeBytes);
    if (c.flip_byte >= 0) start[c.flip_byte] |= c.bit;
    EXPECT_EQ(opens_unchanged_for_writing(start.data()), c.expected);
  }
}

// Reads and writes of any length at any offset reach the disk inside the
// container exactly, in every format, also where the server wants whole
// 512-byte blocks (VHDX, VPC).
TEST(NbdImage, ReadsAndWritesTheDiskInsideEachFormat) {
  SKIP_WITHOUT_QEMU();
  struct Piece {
    uint64_t offset;
    std::size_t count;
  };
  const Piece pieces[] = {{0, 512},      {1000, 3},       {511, 2},
                          {4000, 10000}, {65536, 131072}, {(1u << 20) - 1, 1}};
  for (const char* format : {"qcow2", "vdi", "vmdk", "vpc", "vhdx", "qed"}) {
    SCOPED_TRACE(format);
    ImageDir dir;
    std::vector<uint8_t> disk = pattern(std::size_t{1} << 20);
    make_container(dir, "disk", format, disk,
                   std::string(format) == "vpc" ? "-o force_size=on" : "");
    std::unique_ptr<NbdImage> image = open_image(dir.path("disk"), format, NbdAccess::kReadWrite);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), disk.size());
    EXPECT_TRUE(image->writable());
    for (const Piece& p : pieces) {
      std::vector<uint8_t> got(p.count);
      ASSERT_TRUE(image->read(p.offset, got.data(), got.size())) << p.offset;
      EXPECT_TRUE(std::equal(got.begin(), got.end(), disk.begin() + p.offset)) << p.offset;
      std::vector<uint8_t> put(p.count, static_cast<uint8_t>(p.offset));
      ASSERT_TRUE(image->write(p.offset, put.data(), put.size())) << p.offset;
      std::copy(put.begin(), put.end(), disk.begin() + p.offset);
    }
    EXPECT_TRUE(image->sync());  // the flush a job's batch sends before its journal lines
    // Read again (small reads from the pieces kept, which the writes
    // above went into), and once more after a write over all of them.
    for (int round = 0; round < 2; ++round) {
      for (const Piece& p : pieces) {
        std::vector<uint8_t> got(p.count);
        ASSERT_TRUE(image->read(p.offset, got.data(), got.size())) << p.offset;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), disk.begin() + p.offset)) << p.offset;
      }
      const std::vector<uint8_t> over(300000, static_cast<uint8_t>(0xA0 + round));
      ASSERT_TRUE(image->write(300, over.data(), over.size()));
      std::copy(over.begin(), over.end(), disk.begin() + 300);
    }
    uint8_t byte = 0;
    EXPECT_FALSE(image->read(disk.size(), &byte, 1));
    EXPECT_FALSE(image->write(disk.size() - 1, "ab", 2));
    std::string error;
    EXPECT_TRUE(image->finish(error)) << error;
    EXPECT_FALSE(image->read(0, &byte, 1));
    EXPECT_EQ(disk_of(dir, "disk"), disk);
  }
}

// Served read-only, nothing changes in the container file, not even the
// headers that some formats rewrite when opened for writing; and an image
// opened for writing that is never written is not changed either.
TEST(NbdImage, AReadOnlyOrUnwrittenImageLeavesTheFileAsItWas) {
  SKIP_WITHOUT_QEMU();
  for (const NbdAccess access :
       {NbdAccess::kReadOnly, NbdAccess::kReadOnlyOpenForWriting, NbdAccess::kReadWrite}) {
    ImageDir dir;
    make_container(dir, "disk.vhdx", "vhdx", pattern(1 << 20));
    const std::string before = digest(dir.path("disk.vhdx"));
    std::unique_ptr<NbdImage> image = open_image(dir.path("disk.vhdx"), "vhdx", access);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->writable(), access != NbdAccess::kReadOnly);
    uint8_t byte = 0;
    EXPECT_TRUE(image->read(5, &byte, 1));
    EXPECT_EQ(image->write(5, &byte, 1), access == NbdAccess::kReadWrite);
    if (access == NbdAccess::kReadWrite) {
      image.reset();
      continue;  // written: checked by the test above
    }
    EXPECT_TRUE(image->sync());  // nothing written: nothing sent
    std::string error;
    EXPECT_TRUE(image->finish(error)) << error;
    EXPECT_EQ(digest(dir.path("disk.vhdx")), before);
  }
  ImageDir dir;
  make_container(dir, "disk.vhdx", "vhdx", pattern(1 << 20));
  const std::string before = digest(dir.path("disk.vhdx"));
  std::unique_ptr<NbdImage> image =
      open_image(dir.path("disk.vhdx"), "vhdx", NbdAccess::kReadWrite);
  uint8_t byte = 0;
  EXPECT_TRUE(image->read(5, &byte, 1));
  image.reset();
  EXPECT_EQ(digest(dir.path("disk.vhdx")), before);
}

// A qcow2 served read-write from the start and never written is left byte
// for byte as it was, an overlay and its base alike; it is held for
// writing from the start, so another server is refused at once.
TEST(NbdImage, AQcow2ServedWritableAtOnceAndNotWrittenIsLeftAsItWas) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  std::vector<uint8_t> disk = pattern(1 << 20);
  make_container(dir, "base.qcow2", "qcow2", disk);
  ASSERT_EQ(run_tool("qemu-img create -q -f qcow2 -F qcow2 -b " + dir.path("base.qcow2") + " " +
                     dir.path("over.qcow2")),
            0);
  for (const char* name : {"base.qcow2", "over.qcow2"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> start = testkit::read_host_file(dir.path(name));
    start.resize(kContainerProbeBytes);
    ASSERT_TRUE(opens_unchanged_for_writing(start.data()));
    const std::string base = digest(dir.path("base.qcow2"));
    const std::string over = digest(dir.path("over.qcow2"));
    std::unique_ptr<NbdImage> image;
    std::string error;
    ASSERT_EQ(NbdImage::open(dir.path(name), "qcow2", NbdAccess::kReadWrite, {}, image, error,
                             NbdServe::kWritableAtOnce),
              NbdImage::OpenResult::kOpened)
        << error;
    std::vector<uint8_t> got(70000);
    ASSERT_TRUE(image->read(5000, got.data(), got.size()));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), disk.begin() + 5000));
    std::unique_ptr<NbdImage> reader;
    EXPECT_EQ(NbdImage::open(dir.path(name), "qcow2", NbdAccess::kReadOnly, {}, reader, error),
              NbdImage::OpenResult::kInUse);
    EXPECT_TRUE(image->finish(error)) << error;
    EXPECT_EQ(digest(dir.path("base.qcow2")), base);
    EXPECT_EQ(digest(dir.path("over.qcow2")), over);
  }
}

// A host that does not let the server use io_uring: the server is started
// again without it, at the open and at the restart for writing alike, and
// the image works as any other.
TEST(NbdImage, AServerThatCannotUseIoUringStartsWithoutIt) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  std::string real;
  run_tool("command -v qemu-nbd", &real);
  real.resize(std::min(real.size(), real.find('\n')));
  const std::string script = "#!/bin/sh\necho \"$*\" >> " + shell_quoted(dir.path("starts")) +
                             "\ncase \" $* \" in *\" --aio=io_uring \"*) echo 'qemu-nbd: Unable to "
                             "use io_uring: failed to init linux io_uring ring' >&2; exit 1 ;; "
                             "esac\nexec " +
                             shell_quoted(real) + " \"$@\"\n";
  ASSERT_TRUE(testkit::write_host_file(dir.path("qemu-nbd"),
                                       std::vector<uint8_t>(script.begin(), script.end())));
  ASSERT_EQ(run_tool("chmod 755 " + shell_quoted(dir.path("qemu-nbd"))), 0);
  std::vector<uint8_t> disk = pattern(1 << 20);
  make_container(dir, "disk.vhdx", "vhdx", disk);
  std::unique_ptr<NbdImage> image = open_image(dir.path("disk.vhdx"), "vhdx", NbdAccess::kReadWrite,
                                               {.server = dir.path("qemu-nbd")});
  ASSERT_NE(image, nullptr);
  uint8_t byte = 0;
  ASSERT_TRUE(image->read(7, &byte, 1));
  EXPECT_EQ(byte, disk[7]);
  byte = 0x42;
  ASSERT_TRUE(image->write(9, &byte, 1));
  std::string error;
  EXPECT_TRUE(image->finish(error)) << error;
  disk[9] = 0x42;
  EXPECT_EQ(disk_of(dir, "disk.vhdx"), disk);
  const std::vector<uint8_t> starts = testkit::read_host_file(dir.path("starts"));
  const std::string path = dir.path("disk.vhdx");
  EXPECT_EQ(std::string(starts.begin(), starts.end()), "-f vhdx --read-only --aio=io_uring -- " +
                                                           path + "\n-f vhdx --read-only -- " +
                                                           path + "\n-f vhdx -- " + path + "\n");
}

// While the image is connected, the client runs on one processor (which
// the server inherited); finishing gives it back its own set.
TEST(NbdImage, ClientAndServerShareOneProcessorWhileConnected) {
  SKIP_WITHOUT_QEMU();
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "this test runs on one processor";
  ImageDir dir;
  make_container(dir, "disk.qcow2", "qcow2", pattern(1 << 20));
  std::unique_ptr<NbdImage> image =
      open_image(dir.path("disk.qcow2"), "qcow2", NbdAccess::kReadWrite);
  ASSERT_NE(image, nullptr);
  cpu_set_t during;
  ASSERT_EQ(::sched_getaffinity(0, sizeof during, &during), 0);
  EXPECT_EQ(CPU_COUNT(&during), 1);
  std::string error;
  EXPECT_TRUE(image->finish(error)) << error;
  cpu_set_t after;
  ASSERT_EQ(::sched_getaffinity(0, sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&after, &before));
}

TEST(NbdImage, AnOverlayTakesTheWritesAndItsBaseStaysAsItWas) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  std::vector<uint8_t> disk = pattern(1 << 20);
  make_container(dir, "base.qcow2", "qcow2", disk);
  ASSERT_EQ(run_tool("qemu-img create -q -f qcow2 -F qcow2 -b " + dir.path("base.qcow2") + " " +
                     dir.path("over.qcow2")),
            0);
  const std::string base = digest(dir.path("base.qcow2"));
  std::unique_ptr<NbdImage> image =
      open_image(dir.path("over.qcow2"), "qcow2", NbdAccess::kReadWrite);
  ASSERT_NE(image, nullptr);
  const std::vector<uint8_t> put(3000, 0xEE);
  ASSERT_TRUE(image->write(70000, put.data(), put.size()));
  std::string error;
  ASSERT_TRUE(image->finish(error)) << error;
  std::copy(put.begin(), put.end(), disk.begin() + 70000);
  EXPECT_EQ(disk_of(dir, "over.qcow2"), disk);
  EXPECT_EQ(digest(dir.path("base.qcow2")), base);
  EXPECT_EQ(run_tool("qemu-img check -q " + dir.path("over.qcow2")), 0);
}

TEST(NbdImage, AMissingEngineIsNamed) {
  ImageDir dir;
  ASSERT_TRUE(testkit::write_host_file(dir.path("disk.qcow2"), pattern(4096)));
  std::unique_ptr<NbdImage> image;
  std::string error;
  EXPECT_EQ(
      NbdImage::open(dir.path("disk.qcow2"), "qcow2", NbdAccess::kReadWrite,
                     {.library = "libnbd.so.0", .server = dir.path("no-qemu-nbd")}, image, error),
      NbdImage::OpenResult::kNoServer);
  EXPECT_EQ(NbdImage::open(dir.path("disk.qcow2"), "qcow2", NbdAccess::kReadWrite,
                           {.library = "libnbd-not-here.so.0", .server = "sh"}, image, error),
            NbdImage::OpenResult::kNoLibrary);
  EXPECT_EQ(image, nullptr);
}

// A container that another server (a virtual machine's QEMU) holds is
// refused when opened; one that another program opens while it is served
// read-only fails at the first write, and nothing is written.
TEST(NbdImage, QemusLocksKeepTwoUsersApart) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  const std::vector<uint8_t> disk = pattern(1 << 20);
  make_container(dir, "disk.qcow2", "qcow2", disk);
  std::unique_ptr<NbdImage> vm = open_image(dir.path("disk.qcow2"), "qcow2", NbdAccess::kReadWrite);
  ASSERT_NE(vm, nullptr);
  std::unique_ptr<NbdImage> other =
      open_image(dir.path("disk.qcow2"), "qcow2", NbdAccess::kReadOnly);
  ASSERT_NE(other, nullptr);  // two readers share it
  uint8_t byte = 7;
  EXPECT_FALSE(vm->write(0, &byte, 1));
  EXPECT_FALSE(vm->write(0, &byte, 1));
  std::string error;
  EXPECT_FALSE(vm->finish(error));
  EXPECT_EQ(error,
            "the image is in use: another program (a running virtual machine?) took a lock on it");
  other.reset();
  EXPECT_EQ(disk_of(dir, "disk.qcow2"), disk);

  vm = open_image(dir.path("disk.qcow2"), "qcow2", NbdAccess::kReadWrite);
  ASSERT_TRUE(vm->write(0, &byte, 1));  // now served for writing
  for (const NbdAccess access : {NbdAccess::kReadWrite, NbdAccess::kReadOnly}) {
    std::unique_ptr<NbdImage> refused;
    EXPECT_EQ(NbdImage::open(dir.path("disk.qcow2"), "qcow2", access, {}, refused, error),
              NbdImage::OpenResult::kInUse);
    EXPECT_NE(error.find("lock"), std::string::npos) << error;
  }
}

// The server ends under the image: every later read and write fails, and
// so does finishing it.
TEST(NbdImage, AServerThatEndsFailsEveryLaterCall) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  make_container(dir, "disk.qcow2", "qcow2", pattern(1 << 20));
  std::unique_ptr<NbdImage> image =
      open_image(dir.path("disk.qcow2"), "qcow2", NbdAccess::kReadWrite);
  ASSERT_NE(image, nullptr);
  uint8_t byte = 1;
  ASSERT_TRUE(image->write(0, &byte, 1));
  ASSERT_TRUE(image->signal_server(SIGKILL));
  std::vector<uint8_t> large(300000);
  EXPECT_FALSE(image->read(100000, large.data(), large.size()));
  EXPECT_FALSE(image->read(0, &byte, 1));
  EXPECT_FALSE(image->write(0, &byte, 1));
  EXPECT_FALSE(image->sync());
  std::string error;
  EXPECT_FALSE(image->finish(error));
  EXPECT_FALSE(error.empty());
}

// Errors the server reports: a read or a write the host fails (EIO), and a
// full host disk under a sparse qcow2 (ENOSPC when a new cluster is
// written). The call fails, every later write fails, finishing says why,
// and what was written before is in the container.
TEST(NbdImage, ErrorsTheServerReportsFailTheCall) {
  SKIP_WITHOUT_QEMU();
  enum class Fails { kRead, kWrite, kFlush };
  struct Case {
    const char* rules;
    Fails fails;
    std::size_t count;  // bytes of the failing call: over 64 KiB, several requests at once
    const char* error;
  };
  // Reads of the data the qcow2 holds fail (its first cluster); the sparse
  // rest reads as zeros, from no file.
  const char* const kReadFault = "[inject-error]\nevent = \"read_aio\"\nerrno = \"5\"\n";
  const char* const kWriteFault = "[inject-error]\nevent = \"write_aio\"\nerrno = \"5\"\n";
  const char* const kFull = "[inject-error]\nevent = \"cluster_alloc\"\nerrno = \"28\"\n";
  const Case cases[] = {
      {kReadFault, Fails::kRead, 512, nullptr},
      {kReadFault, Fails::kRead, std::size_t{1} << 20, nullptr},
      {kWriteFault, Fails::kWrite, 4096, "Input/output error"},
      {kWriteFault, Fails::kWrite, 600000, "Input/output error"},
      {kFull, Fails::kWrite, 4096, "No space left on device"},
      {kFull, Fails::kWrite, 600000, "No space left on device"},
      {"[inject-error]\nevent = \"flush_to_disk\"\nerrno = \"5\"\n", Fails::kFlush, 1,
       "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rules) + std::to_string(c.count));
    ImageDir dir;
    std::vector<uint8_t> disk(1 << 20, 0);
    disk[0] = 1;  // the first cluster is allocated, the rest of the qcow2 is sparse
    make_container(dir, "disk.qcow2", "qcow2", disk);
    const NbdEngine engine{.server = testkit::faulty_qemu_nbd(dir, c.rules)};
    std::unique_ptr<NbdImage> image =
        open_image(dir.path("disk.qcow2"), "qcow2", NbdAccess::kReadWrite, engine);
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> buffer(c.count, 0x55);
    std::string error;
    switch (c.fails) {
      case Fails::kRead:
        EXPECT_TRUE(image->read(500000, buffer.data(), 512));
        // QEMU's server ends the connection at a failed read.
        EXPECT_FALSE(image->read(0, buffer.data(), buffer.size()));
        EXPECT_FALSE(image->read(800000, buffer.data(), 512));
        EXPECT_FALSE(image->finish(error));
        EXPECT_TRUE(image->engine_failed());
        EXPECT_EQ(error,
                  "qemu-nbd exited with status 0 at a read: nothing more of the qcow2 container "
                  "was read or written");
        break;
      case Fails::kWrite:
        EXPECT_FALSE(image->write(300000, buffer.data(), buffer.size()));
        EXPECT_FALSE(image->write(0, buffer.data(), 1));  // nothing after the failure
        EXPECT_FALSE(image->finish(error));
        EXPECT_EQ(disk_of(dir, "disk.qcow2"), disk);
        break;
      case Fails::kFlush:
        EXPECT_TRUE(image->write(0, buffer.data(), 1));
        EXPECT_FALSE(image->finish(error));
        break;
    }
    if (c.error != nullptr) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

// DIR/NAME, a stand-in for qemu-nbd: a shell script that notes each start
// (its arguments) in DIR/starts, then runs `body`.
std::string stand_in(const ImageDir& dir, const std::string& name, const std::string& body) {
  const std::string script =
      "#!/bin/sh\necho \"$*\" >> " + shell_quoted(dir.path("starts")) + "\n" + body + "\n";
  EXPECT_TRUE(
      testkit::write_host_file(dir.path(name), std::vector<uint8_t>(script.begin(), script.end())));
  EXPECT_EQ(run_tool("chmod 755 " + shell_quoted(dir.path(name))), 0);
  return dir.path(name);
}

std::string starts(const ImageDir& dir) {
  const std::vector<uint8_t> text = testkit::read_host_file(dir.path("starts"));
  return std::string(text.begin(), text.end());
}

constexpr NbdDeadlines kShort{.start = 300, .request = 300, .finish = 300, .after_stop = 100};
// Short for requests only: a server that must start has the whole start
// deadline, however loaded the machine.
constexpr NbdDeadlines kShortRequests{
    .start = 10'000, .request = 300, .finish = 300, .after_stop = 1'000};

// A server that never answers: the open gives up after its deadline, once
// with io_uring and once without, and says so; a stop signal shortens the
// wait and is not followed by a second start. Nothing is left running.
// The stand-in notes each start, then its pid, before it hangs: the start
// deadline leaves a loaded machine time to get it there, and the stop
// signal comes once it is there.
TEST(NbdImage, AServerThatNeverAnswersIsGivenUpAfterItsDeadline) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  make_container(dir, "disk.qcow2", "qcow2", pattern(1 << 20));
  const std::string pids = dir.path("pids");
  NbdDeadlines deadlines = kShort;
  deadlines.start = 2'000;
  NbdEngine engine{
      .server = stand_in(dir, "qemu-nbd", "echo $$ >> " + shell_quoted(pids) + "\nexec sleep 31"),
      .deadlines = deadlines};
  std::unique_ptr<NbdImage> image;
  std::string error;
  EXPECT_EQ(
      NbdImage::open(dir.path("disk.qcow2"), "qcow2", NbdAccess::kReadOnly, engine, image, error),
      NbdImage::OpenResult::kFailed);
  EXPECT_EQ(error, "qemu-nbd did not answer within 2 s of its start");
  const std::string path = dir.path("disk.qcow2");
  EXPECT_EQ(starts(dir), "-f qcow2 --read-only --aio=io_uring -- " + path +
                             "\n-f qcow2 --read-only -- " + path + "\n");
  const std::vector<pid_t> servers = testkit::pids_in(pids);
  EXPECT_EQ(servers.size(), 2u);
  for (const pid_t server : servers) EXPECT_TRUE(testkit::gone_with_its_group(server)) << server;

  ASSERT_EQ(run_tool("rm " + shell_quoted(dir.path("starts")) + " " + shell_quoted(pids)), 0);
  engine.stop = [&pids] { return testkit::pids_in(pids).empty() ? 0 : SIGTERM; };
  engine.deadlines.start = 60'000;
  EXPECT_EQ(NbdImage::open(path, "qcow2", NbdAccess::kReadOnly, engine, image, error),
            NbdImage::OpenResult::kFailed);
  EXPECT_EQ(error, "qemu-nbd did not answer within 100 ms of the stop signal");
  EXPECT_EQ(starts(dir), "-f qcow2 --read-only --aio=io_uring -- " + path + "\n");
  const std::vector<pid_t> stopped = testkit::pids_in(pids);
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_TRUE(testkit::gone_with_its_group(stopped.front()));
}

// A server that stops answering in the middle: the request fails after its
// deadline with a line that says so, the server is killed, and finishing
// names it as the engine's failure.
TEST(NbdImage, AServerThatStopsAnsweringFailsTheRequestAndIsNamed) {
  SKIP_WITHOUT_QEMU();
  for (const bool reading : {true, false}) {
    SCOPED_TRACE(reading ? "read" : "write");
    ImageDir dir;
    make_container(dir, "disk.qcow2", "qcow2", pattern(1 << 20));
    std::unique_ptr<NbdImage> image;
    std::string error;
    ASSERT_EQ(
        NbdImage::open(dir.path("disk.qcow2"), "qcow2", NbdAccess::kReadWrite,
                       {.deadlines = kShortRequests}, image, error, NbdServe::kWritableAtOnce),
        NbdImage::OpenResult::kOpened)
        << error;
    ASSERT_TRUE(image->signal_server(SIGSTOP));
    std::vector<uint8_t> buffer(4096, 7);
    EXPECT_FALSE(reading ? image->read(0, buffer.data(), buffer.size())
                         : image->write(0, buffer.data(), buffer.size()));
    EXPECT_FALSE(image->read(200000, buffer.data(), 16));
    EXPECT_FALSE(image->finish(error));
    EXPECT_TRUE(image->engine_failed());
    EXPECT_EQ(error, std::string("qemu-nbd did not answer a ") + (reading ? "read" : "write") +
                         " within 300 ms");
  }
  // Once a stop signal has come, a request that hangs is given up sooner.
  ImageDir dir;
  make_container(dir, "disk.qcow2", "qcow2", pattern(1 << 20));
  std::unique_ptr<NbdImage> image;
  std::string error;
  NbdDeadlines deadlines = kShortRequests;
  deadlines.request = 60'000;
  ASSERT_EQ(NbdImage::open(dir.path("disk.qcow2"), "qcow2", NbdAccess::kReadOnly,
                           {.stop = [] { return SIGINT; }, .deadlines = deadlines}, image, error),
            NbdImage::OpenResult::kOpened)
      << error;
  ASSERT_TRUE(image->signal_server(SIGSTOP));
  uint8_t byte = 0;
  EXPECT_FALSE(image->read(0, &byte, 1));
  EXPECT_FALSE(image->finish(error));
  EXPECT_EQ(error, "qemu-nbd did not answer a read within 1 s of the stop signal");
}

// A VMDK text descriptor whose length is no multiple of 512 bytes (QEMU
// 7.2's io_uring never finishes reading it) is served without io_uring.
TEST(NbdImage, ATextVmdkDescriptorIsServedWithoutIoUring) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  const std::vector<uint8_t> disk = pattern(1 << 20);
  make_container(dir, "flat.vmdk", "vmdk", disk, "-o subformat=monolithicFlat");
  ASSERT_EQ(
      run_tool("cd " + shell_quoted(dir.root()) + " && tr -d '\\000' < flat.vmdk > text.vmdk"), 0);
  const std::string real = find_program("qemu-nbd");
  NbdEngine engine{.server = stand_in(dir, "qemu-nbd", "exec " + real + " \"$@\"")};
  std::unique_ptr<NbdImage> image;
  std::string error;
  ASSERT_EQ(
      NbdImage::open(dir.path("text.vmdk"), "vmdk", NbdAccess::kReadOnly, engine, image, error),
      NbdImage::OpenResult::kOpened)
      << error;
  std::vector<uint8_t> got(4096);
  ASSERT_TRUE(image->read(8192, got.data(), got.size()));
  EXPECT_TRUE(std::equal(got.begin(), got.end(), disk.begin() + 8192));
  EXPECT_TRUE(image->finish(error)) << error;
  EXPECT_EQ(starts(dir), "-f vmdk --read-only -- " + dir.path("text.vmdk") + "\n");
}

// A server that says "lock" while no other process holds one is no "in
// use": its own line is the reason. The socket's folder is gone at once.
TEST(NbdImage, InUseOnlyForALockAnotherProcessHolds) {
  SKIP_WITHOUT_QEMU();
  ImageDir dir;
  make_container(dir, "disk.qcow2", "qcow2", pattern(1 << 20));
  const NbdEngine engine{
      .server =
          stand_in(dir, "qemu-nbd", "echo 'qemu-nbd: Failed to get \"write\" lock' >&2; exit 1"),
      .deadlines = kShortRequests};
  ASSERT_EQ(run_tool("mkdir " + shell_quoted(dir.path("tmp"))), 0);
  ::setenv("TMPDIR", dir.path("tmp").c_str(), 1);
  std::unique_ptr<NbdImage> image;
  std::string error;
  EXPECT_EQ(
      NbdImage::open(dir.path("disk.qcow2"), "qcow2", NbdAccess::kReadWrite, engine, image, error),
      NbdImage::OpenResult::kFailed);
  ::unsetenv("TMPDIR");
  EXPECT_EQ(error, "Failed to get \"write\" lock");
  std::string left;
  run_tool("ls -A " + shell_quoted(dir.path("tmp")), &left);
  EXPECT_EQ(left, "");
}

}  // namespace
}  // namespace hueshift::dos
