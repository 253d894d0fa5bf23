/*
 * Checks the 8.3 name, attribute and path rules with tables whose rows pair an input with its
 * expected result. Small helpers turn 11-byte names and split paths into text, so that they
 * compare against readable strings. A refusal has its own expected value: a null pointer for an
 * 11-byte form, the word "refused" for a path. The functions under test work on their arguments
 * alone, so no files or drives are needed.
 */
#include "dos/dos_name.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/dos.h"

namespace hueshift::dos {
namespace {

// An 11-byte name has no NUL at its end, so the length has to be passed along.
std::string fcb_text(const FcbName& fcb) { return std::string(fcb.data(), fcb.size()); }

TEST(DosNameTest, IsDosName) {
  struct Case {
    std::string name;
    bool visible;
  };
  // "A-B_C!~#.$%&" fills both parts to their limits of 8 and 3 while using punctuation that is
  // allowed. The last row repeats a refused byte in the extension, which is checked by a loop of
  // its own.
  const Case cases[] = {
      {"MAIN.MEN", true},
      {"main.men", true},
      {"A", true},
      {"ABCDEFGH.XYZ", true},
      {"A.B", true},
      {"\x81\xFF.\x80", true},
      {"A-B_C!~#.$%&", true},
      {"ABCDEFGHI", false},  // base too long
      {"A.XYZW", false},     // extension too long
      {"A.", false},         // trailing dot
      {".A", false},         // leading dot
      {".", false},
      {"..", false},
      {"", false},
      {"A.B.C", false},
      {"A B", false},
      {std::string("A\x7F"), false},
      {std::string("A\tB"), false},
      {"A\"", false},
      {"A*", false},
      {"A+", false},
      {"A,", false},
      {"A/", false},
      {"A:", false},
      {"A;", false},
      {"A<", false},
      {"A=", false},
      {"A>", false},
      {"A?", false},
      {"A[", false},
      {"A\\", false},
      {"A]", false},
      {"A|", false},
      {"A.B|", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_dos_name(c.name), c.visible) << c.name;
}

TEST(DosNameTest, ToDosName) {
  struct Case {
    std::string host;
    std::string dos;
  };
  // In "\xe4x.y" the hex escape ends at 'x', which is no hex digit: the name is byte 0xE4, which
  // must stay, then "x.y", which is upper-cased.
  const Case cases[] = {
      {"main.men", "MAIN.MEN"},
      {"Mixed.Hlp", "MIXED.HLP"},
      {"\xe4x.y", "\xe4X.Y"},
      {"a-b_c", "A-B_C"},
  };
  for (const Case& c : cases) {
    std::array<char, 13> out;
    // Starts from non-zero bytes, so a NUL that `to_dos_name` failed to write would show.
    out.fill('#');
    to_dos_name(c.host, out);
    EXPECT_EQ(std::string(out.data()), c.dos);
    EXPECT_EQ(out[12], '\0');
  }
}

TEST(DosNameTest, ToFcbName) {
  struct Case {
    std::string component;
    const char* fcb;  // nullptr: refused
  };
  // "A*B.C*D" shows that bytes after a star do not survive. "..." is refused because its first dot
  // leaves an empty base; unlike "." and "..", it has no rule of its own.
  const Case cases[] = {
      {"MAIN.MEN", "MAIN    MEN"},
      {"main.men", "MAIN    MEN"},
      {"FOO.", "FOO        "},
      {"FOO", "FOO        "},
      {"ABCDEFGH.XYZ", "ABCDEFGHXYZ"},
      {"*.*", "???????????"},
      {"*", "????????   "},
      {"A*.M*", "A???????M??"},
      {"A*B.C*D", "A???????C??"},
      {"A?C", "A?C        "},
      {"????????.???", "???????????"},
      {".", ".          "},
      {"..", "..         "},
      {"\x81x.\xE4", "\x81X      \xE4  "},
      {"ABCDEFGHI", nullptr},
      {"A.XYZW", nullptr},
      {".MEN", nullptr},
      {"", nullptr},
      {"A.B.C", nullptr},
      {"...", nullptr},
      {"A B", nullptr},
      {"A:B", nullptr},
      {"A\\B", nullptr},
  };
  for (const Case& c : cases) {
    FcbName out;
    const bool ok = to_fcb_name(c.component, out);
    EXPECT_EQ(ok, c.fcb != nullptr) << c.component;
    // Compares when both sides agree on success, so a null `fcb` never reaches the string
    // comparison; a disagreement has already been reported above.
    if (ok && c.fcb != nullptr) {
      EXPECT_EQ(fcb_text(out), c.fcb) << c.component;
    }
  }
}

// The wild-card cases of the selection module's name matcher, through the
// 11-byte form: a search and the matcher agree on every one.
TEST(DosNameTest, FcbMatch) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.*", "A", true},
      {"*.*", "ABC.MEN", true},
      {"*.*", "ABCDEFGH.XYZ", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"????????", "ABC", true},
      {"????????", "ABCDEFGH", true},
      {"????????", "ABC.MEN", false},
      {"*.MEN", "A.MEN", true},
      {"*.MEN", "MENUFILE.MEN", true},
      {"*.MEN", "A.ME", false},
      {"*.MEN", "A", false},
      {"A*.*", "A", true},
      {"A*.*", "AB.C", true},
      {"A*.*", "BA", false},
      {"ABC*.M*", "ABC.M", true},
      {"ABC*.M*", "ABCD.MEN", true},
      {"ABC*.M*", "ABC", false},
      {"ABC*.M*", "ABC.X", false},
      {"ABC*.M*", "ABD.M", false},
      {"AB.???", "AB", true},
      {"AB.???", "AB.XYZ", true},
      {"AB.???", "ABC", false},
      {"A?C", "ABC", true},
      {"A?C", "AC", false},
      {"A?C", "A.X", false},
      {"MAIN.MEN", "MAIN.MEN", true},
      {"MAIN.MEN", "MAIN.MEX", false},
  };
  for (const Case& c : cases) {
    FcbName pattern;
    FcbName name;
    // Stops the test when a row cannot be converted, since comparing the arrays would then mean
    // nothing.
    ASSERT_TRUE(to_fcb_name(c.pattern, pattern)) << c.pattern;
    ASSERT_TRUE(to_fcb_name(c.name, name)) << c.name;
    EXPECT_EQ(fcb_match(pattern, name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST(DosNameTest, SearchEligible) {
  struct Case {
    uint8_t attributes;
    uint16_t mask;
    bool eligible;
  };
  // Having one of two needed bits is not enough: a hidden system entry stays out of a search for
  // hidden entries. Read-only and archive neither keep an entry out nor let a hidden one in.
  const Case cases[] = {
      {0x00, 0x00, true},
      {kAttrReadOnly, 0x00, true},
      {kAttrArchive, 0x00, true},
      {kAttrReadOnly | kAttrArchive, 0x00, true},
      {kAttrHidden, 0x00, false},
      {kAttrHidden, kAttrHidden, true},
      {kAttrHidden, kAttrReadOnly | kAttrArchive, false},
      {kAttrSystem, kAttrHidden, false},
      {kAttrSystem, kAttrSystem, true},
      {kAttrHidden | kAttrSystem, kAttrHidden, false},
      {kAttrHidden | kAttrSystem, kAttrHidden | kAttrSystem, true},
      {kAttrDirectory, 0x00, false},
      {kAttrDirectory, kAttrDirectory, true},
      {kAttrDirectory | kAttrHidden, kAttrDirectory, false},
      {kAttrDirectory | kAttrHidden, kAttrDirectory | kAttrHidden, true},
      {kAttrVolumeLabel, kAttrDirectory, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(search_eligible(c.attributes, c.mask), c.eligible)
        << "attributes " << int{c.attributes} << " mask " << c.mask;
  }
}

// "drive absolute | COMPONENT|COMPONENT|", or "refused".
std::string split(const char* path) {
  DosPath out;
  if (!split_dos_path(path, out)) return "refused";
  std::string text = std::to_string(out.drive) + (out.absolute ? " abs |" : " rel |");
  for (int i = 0; i < out.count; ++i) {
    // Each component ends in NUL within its 13 bytes, so it can be appended as a C string.
    text += out.components[static_cast<std::size_t>(i)].data();
    text += "|";
  }
  return text;
}

TEST(DosNameTest, SplitSearchPattern) {
  struct Case {
    const char* pattern;
    const char* directory;
    const char* name;
  };
  // "C" alone is a name, since without the colon it is no drive. "C:\SUB\" leaves an empty name
  // and does not take "SUB" for one.
  const Case cases[] = {
      {"*.MEN", "", "*.MEN"},
      {"C:*.MEN", "C:", "*.MEN"},
      {"C:\\*.*", "C:\\", "*.*"},
      {"\\MENUS\\A?.HLP", "\\MENUS\\", "A?.HLP"},
      {"C:/SUB/X", "C:/SUB/", "X"},
      {"C:\\SUB\\", "C:\\SUB\\", ""},
      {"", "", ""},
      {"C", "", "C"},
  };
  for (const Case& c : cases) {
    // Starts from old text, so a row that expects an empty directory shows that the string is
    // really overwritten.
    std::string directory = "stale";
    std::string_view name;
    split_search_pattern(c.pattern, directory, name);
    EXPECT_EQ(directory, c.directory) << c.pattern;
    EXPECT_EQ(name, c.name) << c.pattern;
  }
}

TEST(DosNameTest, SplitDosPath) {
  struct Case {
    const char* path;
    const char* split;
  };
  const Case cases[] = {
      {"C:\\WORK\\MENUS\\MAIN.MEN", "3 abs |WORK|MENUS|MAIN.MEN|"},
      {"c:/work/menus", "3 abs |WORK|MENUS|"},
      {"C:\\WORK\\", "3 abs |WORK|"},
      {"C:\\", "3 abs |"},
      {"C:", "3 rel |"},
      {"", "0 rel |"},
      {"\\", "0 abs |"},
      {"A:FOO.", "1 rel |FOO|"},
      {"z:x", "26 rel |X|"},
      {"MENUS\\MAIN.MEN", "0 rel |MENUS|MAIN.MEN|"},
      {"\\A\\.\\B\\..\\C", "0 abs |A|C|"},
      {"A\\..", "0 rel |"},
      {"\\*.*", "0 abs |????????.???|"},
      {"\\*", "0 abs |????????|"},
      {"\\A*.M*", "0 abs |A???????.M??|"},
      {"..", "refused"},
      {"C:\\A\\..\\..", "refused"},
      {"A\\\\B", "refused"},
      {"\\\\A", "refused"},
      {"C:\\A\\\\", "refused"},
      {"1:\\A", "refused"},
      {"C:\\LONGFILENAME", "refused"},
      {"C:\\A.B.C", "refused"},
      {"C:\\A:B", "refused"},
      {"C:\\A B", "refused"},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.path), c.split) << c.path;
  // A null path is refused like a bad one and is not treated as the empty path, which is accepted.
  EXPECT_EQ(split(nullptr), "refused");
}

TEST(DosNameTest, SplitDosPathLimitsComponents) {
  std::string path;
  // Builds "\D" 64 times, exactly the number of components that fit.
  for (int i = 0; i < DosPath::kMaxComponents; ++i) path += "\\D";
  DosPath out;
  EXPECT_TRUE(split_dos_path(path.c_str(), out));
  EXPECT_EQ(out.count, DosPath::kMaxComponents);
  // ".." takes the count from 64 to 63 and "E" brings it back to 64, so the path fits although it
  // names more than 64 components as written. Without the ".." the "E" would be the 65th.
  EXPECT_TRUE(split_dos_path((path + "\\..\\E").c_str(), out));
  EXPECT_FALSE(split_dos_path((path + "\\E").c_str(), out));
}

}  // namespace
}  // namespace hueshift::dos
