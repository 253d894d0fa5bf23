// The job journal's file and the backup folder's checks on a Windows host,
// in a scratch folder under the temporary folder (on Wine, inside its
// prefix). Another process's locks are seen as a second handle's: Windows
// locks belong to the handle that took them.
#include "dos/win/win_journal_file.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "dos/win/win_backup_folder.h"
#include "dos/win/win_open.h"
#include "testkit/scratch_dir.h"

namespace hueshift::dos {
namespace {

constexpr const wchar_t* kName = L"hueshift-journal.jsonl";

// Gives each test its own scratch folder. root_ ends in a backslash, so helpers and tests append
// relative names to it directly.
class WinJournalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.root().empty());
    ASSERT_TRUE(win_full_folder_path(dir_.wide_root(), root_));
  }
  // Replaces the file if it exists. Share mode 0 makes the open fail while another handle has the
  // file open for reading or writing, so a journal must be closed before it is overwritten here. A
  // failed assertion returns from this helper only; the test goes on.
  void write(const std::wstring& relative, const std::string& text) const {
    HANDLE h = CreateFileW((root_ + relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    CloseHandle(h);
  }
  // True for folders as well as files; a failed query of any kind counts as absence.
  bool exists(const std::wstring& relative) const {
    return GetFileAttributesW((root_ + relative).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  testkit::ScratchDir dir_{"hj"};
  std::wstring root_;  // its full path, final backslash
};

TEST_F(WinJournalFileTest, LinesAreAppendedAndReadBackAndATornLastLineIsCutOff) {
  std::string error;
  std::string text;
  {
    WinJournalFile probe;
    // A dry run before the first run: nothing is made, and it reads empty.
    ASSERT_EQ(probe.open(root_, kName, false, error), WinJournalFile::Open::kOk) << error;
    EXPECT_TRUE(probe.read_all(text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(exists(kName));
  }
  {
    WinJournalFile file;
    ASSERT_EQ(file.open(root_, kName, true, error), WinJournalFile::Open::kOk) << error;
    EXPECT_TRUE(file.append("{\"event\":\"begin\"}\n", true));
    EXPECT_TRUE(file.append("{\"event\":\"done\"}\n", false));
    ASSERT_TRUE(file.read_all(text));
    EXPECT_EQ(text, "{\"event\":\"begin\"}\n{\"event\":\"done\"}\n");
  }
  // A kill in the middle of a line leaves it without its end.
  write(kName, "{\"event\":\"begin\"}\n{\"event\":\"do");
  WinJournalFile file;
  // The file holds 30 bytes with the last newline at 17, so open() keeps 18.
  ASSERT_EQ(file.open(root_, kName, true, error), WinJournalFile::Open::kOk) << error;
  ASSERT_TRUE(file.read_all(text));
  EXPECT_EQ(text, "{\"event\":\"begin\"}\n");
  // Lands at byte 18 only because the cut moved size_ back too; at the old 30 a gap of zero bytes
  // would show up in the text.
  EXPECT_TRUE(file.append("{\"event\":\"restored\"}\n", true));
  ASSERT_TRUE(file.read_all(text));
  EXPECT_EQ(text, "{\"event\":\"begin\"}\n{\"event\":\"restored\"}\n");
}

TEST_F(WinJournalFileTest, OneWriterAtATimeAndReadersOnlyBesideReaders) {
  std::string error;
  {
    WinJournalFile run;
    ASSERT_EQ(run.open(root_, kName, true, error), WinJournalFile::Open::kOk) << error;
    WinJournalFile second;
    EXPECT_EQ(second.open(root_, kName, true, error), WinJournalFile::Open::kInUse);
    // A shared lock is refused beside the exclusive one, so a dry run cannot read a journal while
    // a run writes it.
    WinJournalFile probe;
    EXPECT_EQ(probe.open(root_, kName, false, error), WinJournalFile::Open::kInUse);
    // The refused opens took nothing from the holder.
    EXPECT_TRUE(run.append("{}\n", true));
  }
  // The journal exists now, made by the run above. Were it missing, both probes would pass without
  // holding any lock, and the exclusive open below would succeed.
  WinJournalFile first_probe;
  WinJournalFile second_probe;
  ASSERT_EQ(first_probe.open(root_, kName, false, error), WinJournalFile::Open::kOk) << error;
  EXPECT_EQ(second_probe.open(root_, kName, false, error), WinJournalFile::Open::kOk) << error;
  WinJournalFile run;
  EXPECT_EQ(run.open(root_, kName, true, error), WinJournalFile::Open::kInUse);
}

TEST_F(WinJournalFileTest, AFolderThatIsNotThereOrNoFolderOrAJournalThatIsAFolder) {
  std::string error;
  WinJournalFile file;
  EXPECT_EQ(file.open(root_ + L"NOPE\\", kName, true, error), WinJournalFile::Open::kMissingFolder);
  EXPECT_FALSE(exists(L"NOPE"));
  write(L"FILE", "x");
  EXPECT_EQ(file.open(root_ + L"FILE\\", kName, true, error), WinJournalFile::Open::kNotFolder);
  // A folder takes the journal's name: the file open fails, and append() then returns false
  // because no handle was kept.
  ASSERT_TRUE(CreateDirectoryW((root_ + kName).c_str(), nullptr));
  EXPECT_EQ(file.open(root_, kName, true, error), WinJournalFile::Open::kFailed);
  EXPECT_FALSE(file.append("{}\n", true));
}

TEST_F(WinJournalFileTest, TheFolderCheckPassesPlainTreesAndStaleCopiesAreRemoved) {
  ASSERT_TRUE(CreateDirectoryW((root_ + L"C").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((root_ + L"C\\MENUS").c_str(), nullptr));
  write(L"C\\MENUS\\MAIN.MEN", "original");
  write(L"C\\MENUS\\.hueshift-12-1.tmp", "half a copy");
  write(L".hueshift-12-2.tmp", "half another");
  // Starts and ends like the stale copies but has no numbers between, so it must survive the
  // removal.
  write(L"C\\.hueshift-.tmp", "not one of ours");
  std::string error;
  EXPECT_TRUE(check_win_backup_folder(root_, "BAK", error)) << error;
  remove_win_stale_copies(root_);
  EXPECT_FALSE(exists(L"C\\MENUS\\.hueshift-12-1.tmp"));
  EXPECT_FALSE(exists(L".hueshift-12-2.tmp"));
  EXPECT_TRUE(exists(L"C\\.hueshift-.tmp"));
  EXPECT_TRUE(exists(L"C\\MENUS\\MAIN.MEN"));
  // The message names the folder by the second argument, not by its host path.
  EXPECT_FALSE(check_win_backup_folder(root_ + L"NOPE\\", "NOPE", error));
  EXPECT_EQ(error, "NOPE: cannot be read");
}

// A copy that everybody may write could be replaced by anybody, and taken
// for the original.
TEST_F(WinJournalFileTest, TheFolderCheckRefusesAnEntryThatOthersMayWrite) {
  ASSERT_TRUE(CreateDirectoryW((root_ + L"C").c_str(), nullptr));
  write(L"C\\MAIN.MEN", "original");
  std::string error;
  // Passes first with the same tree, so the refusal further down can come only from the changed
  // access list.
  ASSERT_TRUE(check_win_backup_folder(root_, "BAK", error)) << error;
  // Aligned because a SID is a structure with DWORD members, here built in a plain byte array.
  alignas(8) std::array<unsigned char, SECURITY_MAX_SID_SIZE> everyone{};
  DWORD length = SECURITY_MAX_SID_SIZE;
  ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, everyone.data(), &length));
  EXPLICIT_ACCESS_W grant{};
  grant.grfAccessPermissions = GENERIC_ALL;
  grant.grfAccessMode = GRANT_ACCESS;
  grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  grant.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  // With TRUSTEE_IS_SID this field carries a SID pointer despite its string type, hence the cast.
  grant.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone.data());
  PACL acl = nullptr;
  // No old list is passed in, so the new one holds this single grant; SetEntriesInAclW allocates
  // it and LocalFree must release it.
  ASSERT_EQ(SetEntriesInAclW(1, &grant, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
  std::wstring path = root_ + L"C\\MAIN.MEN";
  const DWORD set = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                          nullptr, nullptr, acl, nullptr);
  LocalFree(acl);
  ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(check_win_backup_folder(root_, "BAK", error));
  EXPECT_EQ(error, "BAK\\C\\MAIN.MEN: can be written by others than its owner");
}

}  // namespace
}  // namespace hueshift::dos
