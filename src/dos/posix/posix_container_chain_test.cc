// The chain of a container as qemu-img reads it: the files QEMU would open
// with it, and the chains that are refused (a loop, a file that is not
// local, a corrupt qcow2).
#include "dos/posix/posix_container_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/fat_tools.h"

namespace hueshift::dos {
namespace {

using testkit::ImageDir;
using testkit::run_tool;

bool have_qemu() { return run_tool("qemu-img --version") == 0; }

// Writes one line per file in chain order, such as "ext.data data written", with the test folder's
// prefix cut off so that the expected texts do not depend on where the folder lies.
std::string listed(const std::vector<ContainerFile>& files, const std::string& root) {
  std::string text;
  for (const ContainerFile& file : files) {
    std::string path = file.path;
    if (path.rfind(root + "/", 0) == 0) path = path.substr(root.size() + 1);
    const char* role = file.role == ContainerFile::Role::kContainer  ? "container"
                       : file.role == ContainerFile::Role::kBacking  ? "backing"
                       : file.role == ContainerFile::Role::kDataFile ? "data"
                                                                     : "extent";
    text += path + " " + role + (file.written ? " written" : "") + "\n";
  }
  return text;
}

// Runs each case in a folder of its own: shell commands build the images, the chain is read, and
// either the file list or the refusal's exact wording is compared. The wording is thus part of
// what is tested, and a changed message in the reader needs its case changed here.
TEST(ContainerChain, ListsEveryFileAndRefusesLoopsRemoteFilesAndCorruption) {
  if (!have_qemu()) GTEST_SKIP() << "qemu-img is not installed";
  // `make` and `expected` may hold ROOT, but `file` is a bare name inside the folder; what
  // `expected` means depends on `result`.
  struct Case {
    const char* name;
    const char* make;  // shell commands in the test's folder
    const char* file;
    const char* format;
    ChainResult result;
    const char* expected;  // the files, or the reason; ROOT stands for the folder
  };
  const char* const kBase = "qemu-img create -q -f qcow2 base.qcow2 1M";
  // Two loops differ only in how the file is named: the hard link case expects h.qcow2 in the
  // message although link.qcow2 is the recorded name, because both share one inode. The remote and
  // missing backing files are created with -u, which keeps qemu-img from opening them. The sparse
  // VMDK is its own extent and must be listed once. The corrupt case sets the flag by overwriting
  // one header byte at offset 79.
  const Case cases[] = {
      {"a plain qcow2", kBase, "base.qcow2", "qcow2", ChainResult::kRead,
       "base.qcow2 container written\n"},
      {"an overlay over a raw base",
       "qemu-img create -q -f raw base.raw 1M && qemu-img create -q -f qcow2 -F raw -b base.raw "
       "over.qcow2",
       "over.qcow2", "qcow2", ChainResult::kRead,
       "over.qcow2 container written\nbase.raw backing\n"},
      {"two overlays",
       "qemu-img create -q -f qcow2 base.qcow2 1M && qemu-img create -q -f qcow2 -F qcow2 -b "
       "base.qcow2 mid.qcow2 && qemu-img create -q -f qcow2 -F qcow2 -b mid.qcow2 top.vmdk.qcow2",
       "top.vmdk.qcow2", "qcow2", ChainResult::kRead,
       "top.vmdk.qcow2 container written\nmid.qcow2 backing\nbase.qcow2 backing\n"},
      {"an external data file", "qemu-img create -q -f qcow2 -o data_file=ROOT/ext.data e.qcow2 1M",
       "e.qcow2", "qcow2", ChainResult::kRead,
       "e.qcow2 container written\next.data data written\n"},
      {"a VMDK with a flat extent",
       "qemu-img create -q -f vmdk -o subformat=monolithicFlat f.vmdk 1M", "f.vmdk", "vmdk",
       ChainResult::kRead, "f.vmdk container written\nf-flat.vmdk extent written\n"},
      {"a sparse VMDK", "qemu-img create -q -f vmdk s.vmdk 1M", "s.vmdk", "vmdk",
       ChainResult::kRead, "s.vmdk container written\n"},
      {"its own backing file",
       "qemu-img create -q -f qcow2 self.qcow2 1M && qemu-img rebase -u -f qcow2 -F qcow2 -b "
       "self.qcow2 self.qcow2",
       "self.qcow2", "qcow2", ChainResult::kRefused,
       "its backing chain loops: ROOT/self.qcow2 is its own backing file"},
      {"a hard link as its backing file",
       "qemu-img create -q -f qcow2 h.qcow2 1M && ln h.qcow2 link.qcow2 && qemu-img rebase -u -f "
       "qcow2 -F qcow2 -b link.qcow2 h.qcow2",
       "h.qcow2", "qcow2", ChainResult::kRefused,
       "its backing chain loops: ROOT/h.qcow2 is its own backing file"},
      {"a -> b -> a",
       "qemu-img create -q -f qcow2 a.qcow2 1M && qemu-img create -q -f qcow2 -F qcow2 -b a.qcow2 "
       "b.qcow2 && qemu-img rebase -u -f qcow2 -F qcow2 -b b.qcow2 a.qcow2",
       "a.qcow2", "qcow2", ChainResult::kRefused,
       "its backing chain loops: the backing file of ROOT/b.qcow2 is ROOT/a.qcow2, which comes "
       "before it"},
      {"an NBD backing file",
       "qemu-img create -q -f qcow2 -u -F raw -b nbd://127.0.0.1:10999 n.qcow2 1M", "n.qcow2",
       "qcow2", ChainResult::kRefused,
       "a backing file of ROOT/n.qcow2 is no local file (nbd://127.0.0.1:10999): only local files "
       "are served"},
      {"a json: backing file",
       "qemu-img create -q -f qcow2 -u -F raw -b 'json:{\"driver\":\"null-co\"}' j.qcow2 1M",
       "j.qcow2", "qcow2", ChainResult::kRefused,
       "a backing file of ROOT/j.qcow2 is no local file (json:{\"driver\":\"null-co\"}): only "
       "local "
       "files are served"},
      {"an NBD data file",
       "qemu-img create -q -f qcow2 -o data_file=ROOT/d.data d.qcow2 1M && qemu-img amend -f qcow2 "
       "-o data_file=nbd://127.0.0.1:10999 d.qcow2",
       "d.qcow2", "qcow2", ChainResult::kRefused,
       "a data file of ROOT/d.qcow2 is no local file (nbd://127.0.0.1:10999): only local files "
       "are served"},
      {"a missing backing file", "qemu-img create -q -f qcow2 -u -F qcow2 -b gone.qcow2 m.qcow2 1M",
       "m.qcow2", "qcow2", ChainResult::kRefused,
       "a backing file, ROOT/gone.qcow2: No such file or directory"},
      {"a corrupt qcow2",
       "qemu-img create -q -f qcow2 c.qcow2 1M && printf '\\002' | dd of=c.qcow2 bs=1 seek=79 "
       "conv=notrunc 2>/dev/null",
       "c.qcow2", "qcow2", ChainResult::kRefused,
       "the qcow2 container is marked corrupt, and QEMU serves it read-only (qemu-img check -r all "
       "repairs it)"},
  };
  for (const Case& c : cases) {
    // Puts the case's name into any failure below, since all cases share the same assertions.
    SCOPED_TRACE(c.name);
    ImageDir dir;
    auto rooted = [&](std::string text) {
      // Every search starts again from the beginning, so the loop ends only because the folder's
      // own path does not contain "ROOT".
      for (std::size_t at = text.find("ROOT"); at != std::string::npos; at = text.find("ROOT")) {
        text.replace(at, 4, dir.root());
      }
      return text;
    };
    // The commands run inside the folder, so relative names such as base.raw land there. They are
    // joined with &&, so one failing step gives a non-zero result, and the assertion then ends the
    // whole test rather than comparing a half-built chain.
    ASSERT_EQ(run_tool("cd " + testkit::shell_quoted(dir.root()) + " && " + rooted(c.make)), 0);
    std::vector<ContainerFile> files;
    std::string why;
    // The engine is left at its defaults, so qemu-img is looked up and timed as those say.
    EXPECT_EQ(read_container_chain(dir.path(c.file), c.format, {}, files, why), c.result);
    if (c.result == ChainResult::kRead) {
      // `why` is printed here because an unexpected refusal would otherwise show only as a wrong
      // list.
      EXPECT_EQ(listed(files, dir.root()), c.expected) << why;
    } else {
      // On a refusal only the reason is compared; `files` may already hold the part of the chain
      // read before it.
      EXPECT_EQ(why, rooted(c.expected));
    }
  }
}

}  // namespace
}  // namespace hueshift::dos
