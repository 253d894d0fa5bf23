#include "select/match_name.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>

#include "dos/dos_name.h"

namespace hueshift::select {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  MatchResult result;
};

constexpr MatchCase kMatchCases[] = {
    {"????????.???", "A", kNameMatches},
    {"????????.???", "ABC.MEN", kNameMatches},
    {"????????.???", "ABCDEFGH.XYZ", kNameMatches},
    {"????????", "ABC", kNameMatches},
    {"????????", "ABCDEFGH", kNameMatches},
    {"????????", "ABC.MEN", kNameDiffers},
    {"????????.MEN", "A.MEN", kNameMatches},
    {"????????.MEN", "MENUFILE.MEN", kNameMatches},
    {"????????.MEN", "A.ME", kNameDiffers},
    {"????????.MEN", "A", kNameDiffers},
    {"A???????.???", "A", kNameMatches},
    {"A???????.???", "AB.C", kNameMatches},
    {"A???????.???", "ABCDEFGH.XYZ", kNameMatches},
    {"A???????.???", "BA", kNameDiffers},
    {"ABC?????.M??", "ABC.M", kNameMatches},
    {"ABC?????.M??", "ABCD.MEN", kNameMatches},
    {"ABC?????.M??", "ABC", kNameDiffers},
    {"ABC?????.M??", "ABC.X", kNameDiffers},
    {"ABC?????.M??", "ABD.M", kNameDiffers},
    {"AB.???", "AB", kNameMatches},
    {"AB.???", "AB.X", kNameMatches},
    {"AB.???", "AB.XYZ", kNameMatches},
    {"AB.???", "ABC", kNameDiffers},
    {"A?C", "ABC", kNameMatches},
    {"A?C", "AC", kNameDiffers},
    {"A?C", "A", kNameDiffers},
    {"A?C", "A.X", kNameDiffers},
    // A pattern without '?' matches only the identical name, case included.
    {"MAIN.MEN", "MAIN.MEN", kNameMatches},
    {"MAIN.MEN", "MAIN.ME", kNameDiffers},
    {"MAIN.MEN", "MAIN.MENU", kNameDiffers},
    {"MAIN.MEN", "main.men", kNameDiffers},
    // A name without an extension needs an absent or all-'?' extension part.
    {"MAIN.M??", "MAIN", kNameDiffers},
    // '?' never takes the dot.
    {"A??", "A.B", kNameDiffers},
};

TEST(MatchNameTest, Table) {
  for (const MatchCase& c : kMatchCases) {
    EXPECT_EQ(match_name(c.pattern, c.name), c.result) << c.pattern << " / " << c.name;
  }
}

// The walk hands the 11-byte form of its pattern to the searches, which may
// then leave out the files that fail it: every name that match_name accepts
// must pass it. Random patterns and 8.3 names over a small alphabet, so that
// matches are frequent; every case that matches by name is checked.
TEST(MatchNameTest, EveryMatchPassesTheElevenByteFormOfThePattern) {
  std::mt19937 random(19);
  const auto text = [&](const char* alphabet, std::size_t size, std::size_t min, std::size_t max) {
    std::string s(min + random() % (max - min + 1), ' ');
    for (char& c : s) c = alphabet[random() % size];
    return s;
  };
  const auto name_of = [&](const char* alphabet, std::size_t size) {
    std::string name = text(alphabet, size, 1, 8);
    if (random() % 3 != 0) {
      name.push_back('.');
      name.append(text(alphabet, size, 1, 3));
    }
    return name;
  };
  int matches = 0;
  for (int i = 0; i < 200000; ++i) {
    const std::string pattern = name_of("AB?", 3);
    const std::string name = name_of("AB", 2);
    if (match_name(pattern.c_str(), name.c_str()) != kNameMatches) continue;
    ++matches;
    dos::FcbName p{};
    dos::FcbName n{};
    ASSERT_TRUE(dos::to_fcb_name(pattern, p)) << pattern;
    ASSERT_TRUE(dos::to_fcb_name(name, n)) << name;
    EXPECT_TRUE(dos::fcb_match(p, n)) << pattern << " " << name;
  }
  EXPECT_GT(matches, 1000);
}

}  // namespace
}  // namespace hueshift::select
