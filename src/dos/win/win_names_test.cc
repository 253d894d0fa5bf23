#include "dos/win/win_names.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <string>

namespace hueshift::dos {
namespace {

TEST(WinNamesTest, AnEntryIsSeenByItsLongNameWhereThatIs83ElseByItsShortNameElseNotAtAll) {
  struct Case {
    const wchar_t* long_name;
    const wchar_t* short_name;
    const char* dos;      // nullptr: invisible
    const wchar_t* host;  // the name it is reached by
  };
  const Case cases[] = {
      {L"MAIN.MEN", L"", "MAIN.MEN", L"MAIN.MEN"},
      {L"main.men", L"", "MAIN.MEN", L"main.men"},
      {L"Help", L"", "HELP", L"Help"},
      {L"a long name.men", L"ALONGN~1.MEN", "ALONGN~1.MEN", L"ALONGN~1.MEN"},
      {L"a+b.men", L"AB~1.MEN", "AB~1.MEN", L"AB~1.MEN"},
      {L"archive.tar.gz", L"ARCHIV~1.GZ", "ARCHIV~1.GZ", L"ARCHIV~1.GZ"},
      {L"a long name.men", L"", nullptr, nullptr},  // no short name kept: invisible
      {L"a long name.men", L"also too long.txt", nullptr, nullptr},
      {L".profile", L"", nullptr, nullptr},
      {L".", L"", nullptr, nullptr},
      {L"..", L"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::array<char, 13> dos{};
    WinHostName host{};
    const bool seen = win_dos_name(c.long_name, c.short_name, dos, host);
    EXPECT_EQ(seen, c.dos != nullptr) << std::string(dos.data());
    if (!seen || c.dos == nullptr) continue;
    EXPECT_EQ(std::string(dos.data()), c.dos);
    EXPECT_EQ(std::wstring(host.data()), c.host);
  }
}

TEST(WinNamesTest, NamesAreBytesOfTheOemCodePageAndACharacterItLacksMakesNoName) {
  // U+00C9 (E acute) is in every OEM code page of the Latin alphabets;
  // U+4E2D is in none of them.
  const wchar_t accented[] = {0x00C9, L'.', L'M', L'E', L'N', 0};
  std::string oem;
  if (oem_from_wide(accented, oem)) {
    std::array<char, 13> dos{};
    WinHostName host{};
    ASSERT_TRUE(win_dos_name(accented, L"", dos, host));
    EXPECT_EQ(std::string(dos.data()), oem);
    EXPECT_EQ(wide_from_oem(oem), std::wstring(accented));
  }
  if (GetOEMCP() == 437 || GetOEMCP() == 850) {
    const wchar_t lacking[] = {0x4E2D, L'.', L'M', L'E', L'N', 0};
    EXPECT_FALSE(oem_from_wide(lacking, oem));
    std::array<char, 13> dos{};
    WinHostName host{};
    EXPECT_FALSE(win_dos_name(lacking, L"", dos, host));
    EXPECT_TRUE(win_dos_name(lacking, L"_~1.MEN", dos, host));
    EXPECT_EQ(std::string(dos.data()), "_~1.MEN");
    // On the command line it becomes a byte that no name holds, never a
    // wild card.
    EXPECT_EQ(oem_argument(lacking), "\x7f.MEN");
    // Such an argument is found, and refused with a line that says why.
    wchar_t name[] = L"hueshift.exe";
    wchar_t fine[] = L"*.MEN";
    wchar_t bad[] = {0x4E2D, L'.', L'M', L'E', L'N', 0};
    wchar_t* argv[] = {name, fine, bad, bad, nullptr};
    EXPECT_EQ(OemArguments(4, argv).lacking(), 2);
    EXPECT_EQ(OemArguments(2, argv).lacking(), 0);
    EXPECT_EQ(code_page_error(oem_argument(lacking)),
              "?.MEN: holds a character that the console's code page (" +
                  std::to_string(GetOEMCP()) +
                  ") lacks, which no DOS name can hold: name it by its short name (dir /x shows "
                  "it)");
  }
}

// Where the OEM code page is UTF-8 (Windows's "Unicode UTF-8 for worldwide
// language support"; under Wine a locale without a code page of its own,
// hi_IN, which the test of its own in src/dos/win/CMakeLists.txt sets), names
// and arguments are their UTF-8 bytes. Windows refuses the flags of the
// other code pages there, and every name would be invisible and every
// argument empty; Wine accepts them, so this shows the UTF-8 bytes only.
TEST(WinNamesTest, AUtf8OemCodePageGivesTheUtf8BytesOfNamesAndArguments) {
  if (GetOEMCP() != CP_UTF8) GTEST_SKIP() << "the OEM code page is not UTF-8";
  const wchar_t accented[] = {0x00C9, L'.', L'M', L'E', L'N', 0};
  std::string oem;
  ASSERT_TRUE(oem_from_wide(accented, oem));
  EXPECT_EQ(oem, "\xC3\x89.MEN");
  std::array<char, 13> dos{};
  WinHostName host{};
  ASSERT_TRUE(win_dos_name(accented, L"", dos, host));
  EXPECT_EQ(std::string(dos.data()), "\xC3\x89.MEN");
  EXPECT_EQ(std::wstring(host.data()), std::wstring(accented));
  EXPECT_EQ(wide_from_oem(oem), std::wstring(accented));
  EXPECT_EQ(oem_argument(L"C:\\*.MEN"), "C:\\*.MEN");
  EXPECT_EQ(oem_argument(accented), "\xC3\x89.MEN");
  // A lone surrogate has no bytes: no name, and 0x7F in an argument.
  const wchar_t lone[] = {0xD800, L'.', L'M', L'E', L'N', 0};
  EXPECT_FALSE(oem_from_wide(lone, oem));
  EXPECT_EQ(oem_argument(lone), "\x7f.MEN");
}

}  // namespace
}  // namespace hueshift::dos
