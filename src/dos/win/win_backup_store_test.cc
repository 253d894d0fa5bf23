// The backup folder on a Windows host, in a scratch folder under the
// temporary folder (on Wine, inside its prefix), and the backend that hides
// it.
#include "dos/win/win_backup_store.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "dos/win/win_dos.h"
#include "dos/win/win_open.h"
#include "testkit/scratch_dir.h"

namespace hueshift::dos {
namespace {

class WinBackupStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.root().empty());
    ASSERT_TRUE(win_full_folder_path(dir_.wide_root(), root_));
  }
  std::string read(const std::wstring& relative) const {
    HANDLE h = CreateFileW((root_ + relative).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "(none)";
    std::array<char, 256> buffer{};
    DWORD n = 0;
    ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr);
    CloseHandle(h);
    return std::string(buffer.data(), n);
  }
  // The names in `relative` (a folder below the root), sorted as listed.
  std::vector<std::wstring> names(const std::wstring& relative) const {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((root_ + relative + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return found;
    do {
      const std::wstring name = data.cFileName;
      if (name != L"." && name != L"..") found.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return found;
  }

  testkit::ScratchDir dir_{"hb"};
  std::wstring root_;  // its full path, final backslash
};

TEST_F(WinBackupStoreTest, ACopyStandsUnderItsDosPathOnlyWhenFinishedAndIsNeverReplaced) {
  WinBackupStore store(root_);
  EXPECT_EQ(store.find_copy("C:\\MENUS\\MAIN.MEN"), BackupStore::Lookup::kAbsent);
  EXPECT_TRUE(store.can_begin_copy("C:\\MENUS\\MAIN.MEN"));
  ASSERT_TRUE(store.begin_copy("c:\\menus\\main.men"));
  EXPECT_TRUE(store.append_copy("old ", 4));
  EXPECT_TRUE(store.append_copy("bytes", 5));
  // Its folders cannot be renamed away (and a junction put in their place)
  // while it is being made.
  EXPECT_FALSE(MoveFileW((root_ + L"C\\MENUS").c_str(), (root_ + L"C\\ELSE").c_str()));
  EXPECT_FALSE(MoveFileW((root_ + L"C").c_str(), (root_ + L"D").c_str()));
  // Not there under its name before it is finished.
  EXPECT_EQ(store.find_copy("C:\\MENUS\\MAIN.MEN"), BackupStore::Lookup::kAbsent);
  ASSERT_TRUE(store.finish_copy());
  EXPECT_EQ(store.find_copy("C:\\MENUS\\MAIN.MEN"), BackupStore::Lookup::kPresent);
  EXPECT_EQ(read(L"C\\MENUS\\MAIN.MEN"), "old bytes");
  // A second copy of the same file leaves the first as it was.
  ASSERT_TRUE(store.begin_copy("C:\\MENUS\\MAIN.MEN"));
  EXPECT_TRUE(store.append_copy("newer", 5));
  EXPECT_TRUE(store.finish_copy());
  EXPECT_EQ(read(L"C\\MENUS\\MAIN.MEN"), "old bytes");
  EXPECT_EQ(names(L"C\\MENUS\\"), std::vector<std::wstring>{L"MAIN.MEN"});
  // And once it is made, they are free again.
  EXPECT_TRUE(MoveFileW((root_ + L"C").c_str(), (root_ + L"D").c_str()));
}

TEST_F(WinBackupStoreTest, ACopyFoundAlteredIsReplacedInPlace) {
  WinBackupStore store(root_);
  ASSERT_TRUE(store.begin_copy("C:\\MENUS\\MAIN.MEN"));
  EXPECT_TRUE(store.append_copy("\0\0\0\0", 4));  // as a power cut may leave it
  ASSERT_TRUE(store.finish_copy());
  ASSERT_TRUE(store.begin_copy("C:\\MENUS\\MAIN.MEN"));
  EXPECT_TRUE(store.append_copy("old bytes", 9));
  ASSERT_TRUE(store.replace_copy());
  EXPECT_EQ(read(L"C\\MENUS\\MAIN.MEN"), "old bytes");
  EXPECT_EQ(names(L"C\\MENUS\\"), std::vector<std::wstring>{L"MAIN.MEN"});
  EXPECT_FALSE(store.replace_copy());  // none begun
}

TEST_F(WinBackupStoreTest, AnAbandonedCopyLeavesNothingAndBadPlacesAreRefused) {
  WinBackupStore store(root_);
  ASSERT_TRUE(store.begin_copy("D:\\A.MEN"));
  EXPECT_TRUE(store.append_copy("x", 1));
  store.abandon_copy();
  EXPECT_EQ(names(L"D\\"), std::vector<std::wstring>{});
  EXPECT_FALSE(store.finish_copy());
  // A file where a folder of the copy should be.
  ASSERT_TRUE(store.begin_copy("D:\\F"));
  ASSERT_TRUE(store.finish_copy());
  EXPECT_FALSE(store.begin_copy("D:\\F\\A.MEN"));
  EXPECT_EQ(store.find_copy("D:\\F\\A.MEN"), BackupStore::Lookup::kFailed);
  EXPECT_FALSE(store.can_begin_copy("D:\\F\\A.MEN"));
  // A folder where the copy should be.
  EXPECT_TRUE(CreateDirectoryW((root_ + L"D\\SUB").c_str(), nullptr));
  EXPECT_EQ(store.find_copy("D:\\SUB"), BackupStore::Lookup::kFailed);
  EXPECT_FALSE(store.begin_copy("C:"));
  EXPECT_FALSE(store.begin_copy("C:\\..\\X.MEN"));
  // A backup folder that is not there.
  WinBackupStore missing(root_ + L"none\\");
  EXPECT_FALSE(missing.can_begin_copy("C:\\A.MEN"));
  EXPECT_FALSE(missing.begin_copy("C:\\A.MEN"));
  EXPECT_EQ(missing.find_copy("C:\\A.MEN"), BackupStore::Lookup::kFailed);
}

TEST_F(WinBackupStoreTest, TheBackendHidesTheFolderFromEverySearchAndPath) {
  ASSERT_TRUE(CreateDirectoryW((root_ + L"BAK").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((root_ + L"KEEP").c_str(), nullptr));
  WinDos dos(root_);
  FindRecord record;
  dos.sys_set_transfer_area(&record);
  EXPECT_EQ(dos.sys_get_attributes("C:\\BAK"), kAttrDirectory);
  dos.hide_directory(root_ + L"bak\\");
  EXPECT_EQ(dos.sys_get_attributes("C:\\BAK"), -1);
  EXPECT_EQ(dos.sys_get_attributes("C:\\KEEP"), kAttrDirectory);
  std::vector<std::string> found;
  for (uint16_t r = dos.sys_find_first("C:\\*.*", kAttrDirectory); r == 0;
       r = dos.sys_find_next()) {
    found.emplace_back(record.name.data());
  }
  EXPECT_EQ(found, std::vector<std::string>{"KEEP"});
  // What the dry run lists as passed over: the folder, with its reason.
  std::vector<HiddenEntry> hidden;
  ASSERT_TRUE(dos.hidden_entries("C:\\", hidden));
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].host_name, "BAK");
  EXPECT_EQ(hidden[0].reason, HiddenReason::kBackupFolder);
  ASSERT_TRUE(dos.hidden_entries("C:\\KEEP\\", hidden));
  EXPECT_TRUE(hidden.empty());
  EXPECT_FALSE(dos.hidden_entries("C:\\BAK\\", hidden));
  EXPECT_FALSE(dos.hidden_entries("C:\\NONE\\", hidden));
}

}  // namespace
}  // namespace hueshift::dos
