#include "select/match_name.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace hueshift::select
