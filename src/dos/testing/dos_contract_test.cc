// The Dos contract, stated once and run over every backend: memory, the
// host (POSIX; or Windows in the Windows build, on its own drives and
// rooted at a folder), FAT12, FAT16 and FAT32 images (in the Windows build
// FAT12 and FAT32 images in Windows files), and each wrapper over a memory
// backend.
//
// Every backend shows the same small tree at its root directory:
//   A.MEN    100 bytes       B.HLP    10 bytes
//   RO.MEN   5 bytes, read-only
//   SUB\     a directory, holding IN.MEN (3 bytes)
// Entries come in each backend's own directory order, so searches are
// compared with what the same backend gave before, never with a fixed order.
// What is particular to one backend is tested beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/testing/fault_dos.h"
#include "dos/testing/memory_backup_store.h"
#include "dos/testing/memory_dos.h"
#include "dos/wrap/backup_dos.h"
#include "dos/wrap/cow_dos.h"
#include "dos/wrap/dos_wrapper.h"
#include "dos/wrap/routing_dos.h"
#include "testkit/scratch_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "dos/dos_clock.h"
#include "dos/fat/fat_dos.h"
#include "dos/fat/fat_volume.h"
#include "dos/win/win_dos.h"
#include "dos/win/win_image.h"
#include "dos/win/win_open.h"
#else
#include <fstream>

#include "dos/dos_clock.h"
#include "dos/fat/fat_dos.h"
#include "dos/fat/fat_volume.h"
#include "dos/posix/posix_dos.h"
#include "dos/testing/memory_image.h"
#include "testkit/fat_tools.h"
#endif

namespace hueshift::dos {
namespace {

std::vector<uint8_t> bytes_of(std::size_t size, int seed) {
  std::vector<uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * i);
  return bytes;
}

const std::vector<uint8_t> kA = bytes_of(100, 1);
const std::vector<uint8_t> kB = bytes_of(10, 2);
const std::vector<uint8_t> kRo = bytes_of(5, 3);
const std::vector<uint8_t> kIn = bytes_of(3, 4);

// The tree in a MemoryDos, at C:\.
void fill_memory(MemoryDos& memory) {
  memory.add_file("C:\\A.MEN", kA);
  memory.add_file("C:\\B.HLP", kB);
  memory.add_file("C:\\RO.MEN", kRo, kAttrArchive | kAttrReadOnly);
  memory.add_file("C:\\SUB\\IN.MEN", kIn);
}

// A backend under test: its Dos, the DOS path of the tree's directory (with
// its final backslash; it is also the current directory), and a drive it
// does not have.
class Backend {
 public:
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  virtual ~Backend() = default;
  virtual Dos& dos() = 0;
  virtual std::string root() const { return "C:\\"; }
  virtual uint16_t absent_drive() const { return 17; }  // Q:
  // Empty when the tree was made; else why not (the test fails).
  std::string broken;
  // Not empty when this host cannot make the tree: why (the test is skipped).
  std::string skipped;
};

class MemoryBackend final : public Backend {
 public:
  MemoryBackend() { fill_memory(memory_); }
  Dos& dos() override { return memory_; }

 private:
  MemoryDos memory_;
};

class RoutingBackend final : public Backend {
 public:
  RoutingBackend() {
    auto memory = std::make_unique<MemoryDos>();
    fill_memory(*memory);
    router_.add_drive('C', std::move(memory));
  }
  Dos& dos() override { return router_; }

 private:
  RoutingDos router_;
};

// A wrapper type over a MemoryDos holding the tree.
template <typename Wrapper>
class WrapperBackend final : public Backend {
 public:
  WrapperBackend() : wrapper_(memory_) { fill_memory(memory_); }
  Dos& dos() override { return wrapper_; }

 private:
  MemoryDos memory_;
  Wrapper wrapper_;
};

class BackupBackend final : public Backend {
 public:
  BackupBackend() : backup_(memory_, store_) { fill_memory(memory_); }
  Dos& dos() override { return backup_; }

 private:
  MemoryDos memory_;
  MemoryBackupStore store_;
  BackupDos backup_;
};

#ifndef _WIN32

class HostBackend final : public Backend {
 public:
  HostBackend() {
    const bool made =
        dir_.write("a.men", kA) && dir_.write("B.HLP", kB) && dir_.write("ro.men", kRo) &&
        dir_.make_dir("sub") && dir_.write("sub/in.men", kIn) &&
        testkit::run_tool("chmod a-w " + testkit::shell_quoted(dir_.path("ro.men"))) == 0;
    if (!made) broken = "the scratch tree could not be made";
    dos_ = std::make_unique<HostDos>(dir_.root());
  }
  Dos& dos() override { return *dos_; }

 private:
  testkit::ScratchDir dir_;
  std::unique_ptr<HostDos> dos_;
};

// The bytes of a host file, read in one piece (images are tens of MB).
std::vector<uint8_t> read_image(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// A FAT volume made by mkfs.fat (`options`, `kilobytes` long) and filled
// with mtools, in memory, as drive C:.
class FatBackend : public Backend {
 public:
  FatBackend(const char* options, int kilobytes, int fat_bits) {
    testkit::ImageDir dir;
    const std::string image = "c.img";
    const bool made = testkit::run_tool(std::string("mkfs.fat -C ") + options + " " +
                                        dir.path(image) + " " + std::to_string(kilobytes)) == 0 &&
                      dir.put(image, "::A.MEN", kA) && dir.put(image, "::B.HLP", kB) &&
                      dir.put(image, "::RO.MEN", kRo) &&
                      dir.mtools("mattrib", image, "+r ::RO.MEN") &&
                      dir.mtools("mmd", image, "::SUB") && dir.put(image, "::SUB/IN.MEN", kIn);
    if (!made) {
      broken = "mkfs.fat and mtools could not make the image";
      return;
    }
    image_ = std::make_unique<MemoryImage>(read_image(dir.path(image)));
    FatLayout layout;
    if (locate_fat_volume(*image_, 0, layout) != VolumeError::kNone ||
        layout.fat_bits != fat_bits) {
      broken = std::string("no FAT") + std::to_string(fat_bits) + " volume in the image";
      return;
    }
    dos_ = std::make_unique<FatDos>(*image_, layout, clock_, 'C');
  }
  Dos& dos() override { return *dos_; }

 private:
  FixedClock clock_{DosDateTime{0x5A21, 0x6000}};
  std::unique_ptr<MemoryImage> image_;
  std::unique_ptr<FatDos> dos_;
};

class Fat12Backend final : public FatBackend {
 public:
  Fat12Backend() : FatBackend("-F 12", 1440, 12) {}
};
class Fat16Backend final : public FatBackend {
 public:
  Fat16Backend() : FatBackend("-F 16 -s 1", 2200, 16) {}
};
class Fat32Backend final : public FatBackend {
 public:
  Fat32Backend() : FatBackend("-F 32 -s 1", 33500, 32) {}
};

#else

// The tree in a scratch folder under the temporary folder (on Wine, inside
// its prefix), named for `tag` and the process (testkit::ScratchDir).
class WinScratch {
 public:
  explicit WinScratch(const char* tag) : dir_(tag), host_(dir_.wide_root()) {
    made = !host_.empty() && file(L"A.MEN", kA) && file(L"B.HLP", kB) && file(L"RO.MEN", kRo) &&
           SetFileAttributesW((host_ + L"\\RO.MEN").c_str(), FILE_ATTRIBUTE_READONLY) &&
           CreateDirectoryW((host_ + L"\\SUB").c_str(), nullptr) && file(L"SUB\\IN.MEN", kIn);
  }
  WinScratch(const WinScratch&) = delete;
  WinScratch& operator=(const WinScratch&) = delete;
  const std::wstring& host() const { return host_; }
  bool made = false;

 private:
  bool file(const wchar_t* name, const std::vector<uint8_t>& bytes) {
    HANDLE h = CreateFileW((host_ + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
                    n == bytes.size();
    CloseHandle(h);
    return ok;
  }

  testkit::ScratchDir dir_;
  std::wstring host_;
};

// The Windows backend on Windows' own drives, the scratch folder made the
// process's current directory.
class WinBackend final : public Backend {
 public:
  WinBackend() : scratch_("hc") {
    std::array<wchar_t, MAX_PATH + 1> previous{};
    GetCurrentDirectoryW(static_cast<DWORD>(previous.size()), previous.data());
    previous_ = previous.data();
    std::array<char, 80> cwd{};
    if (!scratch_.made || !SetCurrentDirectoryW(scratch_.host().c_str()) ||
        dos_.sys_current_directory(cwd.data(), 0) != 0) {
      broken = "the scratch folder could not be made";
    }
    root_ = std::string(cwd.data()) + "\\";
  }
  ~WinBackend() override { SetCurrentDirectoryW(previous_.c_str()); }
  Dos& dos() override { return dos_; }
  std::string root() const override { return root_; }

 private:
  WinScratch scratch_;
  WinDos dos_;
  std::wstring previous_;
  std::string root_;
};

// The Windows backend rooted at the scratch folder, as HUESHIFT_DRIVES maps
// a folder: drive C: alone.
class WinFolderBackend final : public Backend {
 public:
  WinFolderBackend() : scratch_("hr") {
    std::wstring folder;
    if (!scratch_.made || !win_full_folder_path(scratch_.host(), folder)) {
      broken = "the scratch folder could not be made";
      return;
    }
    dos_ = std::make_unique<WinDos>(folder);
  }
  Dos& dos() override { return *dos_; }

 private:
  WinScratch scratch_;
  std::unique_ptr<WinDos> dos_;
};

// The FAT backend over a WinImage: a copy of an image that the test's
// command made on the build host with mkfs.fat and mtools (the folder
// HUESHIFT_TEST_FAT_IMAGES, src/dos/testing/CMakeLists.txt), opened and
// locked as HUESHIFT_DRIVES opens one. Skipped where there is none.
class WinImageBackend : public Backend {
 public:
  WinImageBackend(const wchar_t* name, int fat_bits) {
    const wchar_t* images = _wgetenv(L"HUESHIFT_TEST_FAT_IMAGES");
    if (images == nullptr || images[0] == L'\0') {
      skipped = "HUESHIFT_TEST_FAT_IMAGES names no images";
      return;
    }
    std::array<wchar_t, MAX_PATH + 1> temp{};
    GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    copy_ =
        std::wstring(temp.data()) + L"hf" + std::to_wstring(GetCurrentProcessId() % 100000) + name;
    DWORD error = 0;
    if (!CopyFileW((std::wstring(images) + L"\\" + name).c_str(), copy_.c_str(), FALSE) ||
        WinImage::open(copy_, true, image_, error) != WinImage::OpenResult::kOpened) {
      broken = "the image could not be copied and opened";
      return;
    }
    FatLayout layout;
    if (locate_fat_volume(*image_, 0, layout) != VolumeError::kNone ||
        layout.fat_bits != fat_bits) {
      broken = "no FAT" + std::to_string(fat_bits) + " volume in the image";
      return;
    }
    dos_ = std::make_unique<FatDos>(*image_, layout, clock_, 'C');
  }
  ~WinImageBackend() override {
    dos_.reset();
    image_.reset();
    if (!copy_.empty()) DeleteFileW(copy_.c_str());
  }
  Dos& dos() override { return *dos_; }

 private:
  FixedClock clock_{DosDateTime{0x5A21, 0x6000}};
  std::wstring copy_;
  std::unique_ptr<WinImage> image_;
  std::unique_ptr<FatDos> dos_;
};

class WinImage12Backend final : public WinImageBackend {
 public:
  WinImage12Backend() : WinImageBackend(L"fat12.img", 12) {}
};
class WinImage32Backend final : public WinImageBackend {
 public:
  WinImage32Backend() : WinImageBackend(L"fat32.img", 32) {}
};

#endif

template <typename B>
class DosContract : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!backend_.skipped.empty()) GTEST_SKIP() << backend_.skipped;
    ASSERT_TRUE(backend_.broken.empty()) << backend_.broken;
    dos().sys_set_transfer_area(&record_);
  }

  Dos& dos() { return backend_.dos(); }
  std::string path(const std::string& relative) const { return backend_.root() + relative; }

  std::vector<uint8_t> read_all(int16_t handle) {
    std::vector<uint8_t> out;
    std::array<uint8_t, 64> buffer{};
    for (int32_t n; (n = dos().sys_read(handle, buffer.data(), buffer.size())) > 0;) {
      out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    return out;
  }

  // The names that a search returns from its first call on, in order.
  std::vector<std::string> search(const std::string& pattern, uint16_t mask) {
    std::vector<std::string> names;
    for (uint16_t r = dos().sys_find_first(pattern.c_str(), mask); r == 0;
         r = dos().sys_find_next()) {
      names.emplace_back(record_.name.data());
    }
    return names;
  }

  static std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }

  B backend_;
  FindRecord record_{};
};

#ifdef _WIN32
using Backends =
    ::testing::Types<MemoryBackend, WinBackend, WinFolderBackend, WinImage12Backend,
                     WinImage32Backend, RoutingBackend, WrapperBackend<CowDos>, BackupBackend,
                     WrapperBackend<FaultDos>, WrapperBackend<DosWrapper>>;
#else
using Backends =
    ::testing::Types<MemoryBackend, HostBackend, Fat12Backend, Fat16Backend, Fat32Backend,
                     RoutingBackend, WrapperBackend<CowDos>, BackupBackend,
                     WrapperBackend<FaultDos>, WrapperBackend<DosWrapper>>;
#endif

class BackendNames {
 public:
  template <typename T>
  static std::string GetName(int index) {
    static const char* const kNames[] = {
#ifdef _WIN32
        "Memory",  "Windows", "WindowsFolder", "WindowsImage12", "WindowsImage32",
        "Routing", "Cow",     "Backup",        "Fault",          "Wrapper",
#else
        "Memory", "Host", "Fat12", "Fat16", "Fat32", "Routing", "Cow", "Backup", "Fault", "Wrapper",
#endif
    };
    return kNames[index];
  }
};

TYPED_TEST_SUITE(DosContract, Backends, BackendNames);

TYPED_TEST(DosContract, OpenModes) {
  Dos& dos = this->dos();
  const int16_t read = dos.sys_open(this->path("A.MEN").c_str(), kOpenRead);
  EXPECT_GE(read, 5);
  EXPECT_EQ(this->read_all(read), kA);
  EXPECT_EQ(dos.sys_write(read, "x", 1), -1);  // not open for writing
  EXPECT_EQ(dos.sys_close(read), 0);
  const int16_t lower = dos.sys_open(this->path("a.men").c_str(), kOpenRead);  // names: any case
  EXPECT_GE(lower, 5);
  EXPECT_EQ(dos.sys_close(lower), 0);
  const int16_t relative = dos.sys_open("B.HLP", kOpenRead);  // from the current directory
  EXPECT_GE(relative, 5);
  EXPECT_EQ(this->read_all(relative), kB);
  EXPECT_EQ(dos.sys_close(relative), 0);

  EXPECT_EQ(dos.sys_open(this->path("RO.MEN").c_str(), kOpenReadWrite), -1);
  const int16_t ro = dos.sys_open(this->path("RO.MEN").c_str(), kOpenRead);
  EXPECT_GE(ro, 5);
  EXPECT_EQ(dos.sys_close(ro), 0);
  EXPECT_EQ(dos.sys_open(this->path("NONE.MEN").c_str(), kOpenRead), -1);
  EXPECT_EQ(dos.sys_open(this->path("SUB").c_str(), kOpenRead), -1);
  EXPECT_EQ(dos.sys_open(this->path("A.MEN").c_str(), 3), -1);
  // Only the access code counts: sharing bits and the high byte are ignored.
  const int16_t shared = dos.sys_open(this->path("A.MEN").c_str(), 0x0142);
  EXPECT_GE(shared, 5);
  EXPECT_EQ(dos.sys_close(shared), 0);
  EXPECT_EQ(dos.sys_open(nullptr, kOpenRead), -1);
  EXPECT_EQ(dos.sys_close(read), -1);  // closed already
  EXPECT_EQ(dos.sys_close(4), -1);
}

TYPED_TEST(DosContract, ReadAndWriteAtTheEnd) {
  Dos& dos = this->dos();
  const std::string a = this->path("A.MEN");
  const int16_t h = dos.sys_open(a.c_str(), kOpenReadWrite);
  ASSERT_GE(h, 5);
  std::array<uint8_t, 30> buffer{};
  EXPECT_EQ(dos.sys_seek(h, 80, kSeekFromStart), 80);
  EXPECT_EQ(dos.sys_read(h, buffer.data(), 30), 20);  // short at the end
  EXPECT_EQ(dos.sys_read(h, buffer.data(), 30), 0);
  EXPECT_EQ(dos.sys_seek(h, -10, kSeekFromEnd), 90);
  const std::vector<uint8_t> tail(10, 0xEE);
  EXPECT_EQ(dos.sys_write(h, tail.data(), 10), 10);
  EXPECT_EQ(dos.sys_write(h, tail.data(), 0), 0);  // writes nothing
  EXPECT_EQ(dos.sys_read(h, buffer.data(), 30), 0);
  EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromCurrent), 100);
  EXPECT_EQ(dos.sys_close(h), 0);

  std::vector<uint8_t> expected = kA;
  std::copy(tail.begin(), tail.end(), expected.begin() + 90);
  const int16_t again = dos.sys_open(a.c_str(), kOpenRead);
  ASSERT_GE(again, 5);
  EXPECT_EQ(this->read_all(again), expected);
  EXPECT_EQ(dos.sys_read(again, buffer.data(), 1), 0);
  EXPECT_EQ(dos.sys_read(again, nullptr, 1), -1);
  EXPECT_EQ(dos.sys_close(again), 0);
  EXPECT_EQ(dos.sys_read(again, buffer.data(), 1), -1);
  EXPECT_EQ(dos.sys_write(again, buffer.data(), 1), -1);
}

TYPED_TEST(DosContract, SeekOriginsAndTheirLimits) {
  Dos& dos = this->dos();
  const int16_t h = dos.sys_open(this->path("A.MEN").c_str(), kOpenRead);
  ASSERT_GE(h, 5);
  struct Step {
    int32_t offset;
    uint16_t origin;
    int32_t result;  // -1: refused, the position stays
  };
  const Step steps[] = {
      {10, kSeekFromStart, 10},
      {5, kSeekFromCurrent, 15},
      {-20, kSeekFromCurrent, -1},
      {0, kSeekFromCurrent, 15},
      {-1, kSeekFromStart, -1},
      {0, kSeekFromEnd, 100},
      {-100, kSeekFromEnd, 0},
      {-101, kSeekFromEnd, -1},
      {50, kSeekFromEnd, 150},
      {0x7FFFFFFF, kSeekFromStart, 0x7FFFFFFF},
      {1, kSeekFromCurrent, -1},
      {0x7FFFFFFF, kSeekFromEnd, -1},
      {3, 3, -1},
      {0, kSeekFromCurrent, 0x7FFFFFFF},
      {150, kSeekFromStart, 150},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(dos.sys_seek(h, step.offset, step.origin), step.result)
        << step.offset << " from " << step.origin;
  }
  uint8_t byte = 0;
  EXPECT_EQ(dos.sys_read(h, &byte, 1), 0);  // past the end
  EXPECT_EQ(dos.sys_seek(h, 99, kSeekFromStart), 99);
  EXPECT_EQ(dos.sys_read(h, &byte, 1), 1);
  EXPECT_EQ(byte, kA[99]);
  EXPECT_EQ(dos.sys_close(h), 0);
  EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromStart), -1);
}

TYPED_TEST(DosContract, TwentyHandlesFromFiveTheLowestFreeFirst) {
  Dos& dos = this->dos();
  const std::string a = this->path("A.MEN");
  std::vector<int16_t> handles;
  for (int16_t h; handles.size() < 30 && (h = dos.sys_open(a.c_str(), kOpenRead)) >= 0;) {
    handles.push_back(h);
  }
  ASSERT_EQ(handles.size(), 20u);
  for (std::size_t i = 0; i < handles.size(); ++i) EXPECT_EQ(handles[i], 5 + static_cast<int>(i));
  // Each has its own position.
  uint8_t byte = 0;
  EXPECT_EQ(dos.sys_seek(handles[0], 50, kSeekFromStart), 50);
  EXPECT_EQ(dos.sys_read(handles[1], &byte, 1), 1);
  EXPECT_EQ(byte, kA[0]);
  EXPECT_EQ(dos.sys_close(handles[7]), 0);
  EXPECT_EQ(dos.sys_close(handles[3]), 0);
  EXPECT_EQ(dos.sys_open(a.c_str(), kOpenRead), handles[3]);
  EXPECT_EQ(dos.sys_open(a.c_str(), kOpenRead), handles[7]);
  EXPECT_EQ(dos.sys_open(a.c_str(), kOpenRead), -1);
  for (int16_t h : handles) EXPECT_EQ(dos.sys_close(h), 0);
}

TYPED_TEST(DosContract, ASearchResumesFromACopyOfItsRecord) {
  Dos& dos = this->dos();
  const std::string pattern = this->path("*.*");
  const std::vector<std::string> all = this->search(pattern, kAttrDirectory);
  ASSERT_GE(all.size(), 4u);
  const std::vector<std::string> again = this->search(pattern, kAttrDirectory);
  EXPECT_EQ(again, all);

  ASSERT_EQ(dos.sys_find_first(pattern.c_str(), kAttrDirectory), 0);
  EXPECT_EQ(this->record_.name.data(), all[0]);
  const FindRecord copy = this->record_;
  ASSERT_EQ(dos.sys_find_next(), 0);
  // Another search in between, then the copy written back goes on.
  EXPECT_EQ(this->search(this->path("SUB\\IN.MEN"), 0), std::vector<std::string>{"IN.MEN"});
  this->record_ = copy;
  std::vector<std::string> resumed = {all[0]};
  while (dos.sys_find_next() == 0) resumed.emplace_back(this->record_.name.data());
  EXPECT_EQ(resumed, all);
  EXPECT_EQ(dos.sys_find_next(), kErrNoMoreFiles);

  // A copy in another record, made the transfer area, goes on too.
  FindRecord other = copy;
  dos.sys_set_transfer_area(&other);
  ASSERT_EQ(dos.sys_find_next(), 0);
  EXPECT_EQ(other.name.data(), all[1]);
  dos.sys_set_transfer_area(&this->record_);

  // A record that holds no search finds nothing.
  FindRecord blank;
  dos.sys_set_transfer_area(&blank);
  EXPECT_EQ(dos.sys_find_next(), kErrNoMoreFiles);
  dos.sys_set_transfer_area(&this->record_);

  // A search that fails leaves nothing to go on with.
  this->record_ = copy;
  EXPECT_EQ(dos.sys_find_first(this->path("*.XYZ").c_str(), 0), kErrFileNotFound);
  EXPECT_EQ(dos.sys_find_next(), kErrNoMoreFiles);
  this->record_ = copy;
  EXPECT_EQ(dos.sys_find_first(this->path("NONE\\*.*").c_str(), 0), kErrPathNotFound);
  EXPECT_EQ(dos.sys_find_next(), kErrNoMoreFiles);
}

TYPED_TEST(DosContract, TheAttributeMaskChoosesTheEntries) {
  Dos& dos = this->dos();
  const std::string pattern = this->path("*.*");
  EXPECT_EQ(this->sorted(this->search(pattern, 0)),
            (std::vector<std::string>{"A.MEN", "B.HLP", "RO.MEN"}));
  std::vector<std::string> with_directories = this->search(pattern, kAttrDirectory);
  std::erase(with_directories, ".");  // a root held in a sub-directory of its host
  std::erase(with_directories, "..");
  EXPECT_EQ(this->sorted(with_directories),
            (std::vector<std::string>{"A.MEN", "B.HLP", "RO.MEN", "SUB"}));
  ASSERT_EQ(dos.sys_find_first(this->path("SUB").c_str(), kAttrDirectory), 0);
  EXPECT_EQ(this->record_.attributes & kAttrDirectory, kAttrDirectory);
  EXPECT_EQ(this->record_.file_size(), 0u);
  EXPECT_EQ(dos.sys_find_first(this->path("SUB").c_str(), 0), kErrFileNotFound);
  ASSERT_EQ(dos.sys_find_first(this->path("RO.MEN").c_str(), 0), 0);
  EXPECT_EQ(this->record_.attributes & (kAttrReadOnly | kAttrDirectory), kAttrReadOnly);
  EXPECT_EQ(this->record_.file_size(), kRo.size());
  EXPECT_EQ(this->search(this->path("SUB\\*.MEN"), 0), std::vector<std::string>{"IN.MEN"});

  const uint8_t kind = kAttrReadOnly | kAttrDirectory;
  EXPECT_EQ(dos.sys_get_attributes(this->path("A.MEN").c_str()) & kind, 0);
  EXPECT_EQ(dos.sys_get_attributes(this->path("RO.MEN").c_str()) & kind, kAttrReadOnly);
  EXPECT_EQ(dos.sys_get_attributes(this->path("SUB").c_str()) & kind, kAttrDirectory);
  EXPECT_EQ(dos.sys_get_attributes(this->path("NONE.MEN").c_str()), -1);
  EXPECT_EQ(dos.sys_get_attributes(nullptr), -1);
}

TYPED_TEST(DosContract, TheCurrentDirectoryIsWhereTheTreeIs) {
  Dos& dos = this->dos();
  std::string expected = this->backend_.root();
  if (expected.size() > 3) expected.pop_back();  // "C:\" keeps its backslash
  std::array<char, 80> buffer{};
  ASSERT_EQ(dos.sys_current_directory(buffer.data(), 0), 0);
  EXPECT_EQ(std::string(buffer.data()), expected);
  buffer.fill('\0');
  const auto drive = static_cast<uint16_t>(expected[0] - 'A' + 1);
  ASSERT_EQ(dos.sys_current_directory(buffer.data(), drive), 0);
  EXPECT_EQ(std::string(buffer.data()), expected);
  buffer.fill('\0');
  const uint16_t absent = this->backend_.absent_drive();
  EXPECT_EQ(dos.sys_current_directory(buffer.data(), absent), kErrInvalidDrive);
  EXPECT_EQ(std::string(buffer.data(), 3),
            std::string(1, static_cast<char>('A' + absent - 1)) + ":\\");
}

}  // namespace
}  // namespace hueshift::dos
