#include "dos/win_names.h"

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
  }
}

}  // namespace
}  // namespace hueshift::dos
