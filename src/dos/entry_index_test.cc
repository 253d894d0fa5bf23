/*
 * Checks the name index and the search step on small hand-made directories. Each entry carries a
 * tag with its place in the original order, so that after duplicates are dropped the tags tell
 * which entries stayed, while lookups return places in the shortened list. Names are turned into
 * their 11-byte form by helpers that expect the conversion to succeed.
 */
#include "dos/entry_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos.h"

namespace hueshift::dos {
namespace {

struct Entry {
  FcbName fcb{};
  uint8_t attributes = 0;
  int tag = 0;
};

Entry entry(const char* name, uint8_t attributes, int tag) {
  Entry e;
  EXPECT_TRUE(to_fcb_name(name, e.fcb));
  e.attributes = attributes;
  e.tag = tag;
  return e;
}

FcbName fcb(const char* name) {
  FcbName f{};
  EXPECT_TRUE(to_fcb_name(name, f));
  return f;
}

TEST(EntryIndexTest, FindsEveryEntryByNameAndMissesOthers) {
  std::vector<Entry> entries = {entry("ZED.MEN", 0x20, 0), entry("ALPHA", 0x10, 1),
                                entry("MID.HLP", 0x20, 2)};
  std::vector<uint32_t> by_name;
  index_unique_names(entries, 0, by_name);
  // The sorted order is ALPHA, MID.HLP, ZED.MEN, yet the result is the place in `entries`: by_name
  // holds 1, 2, 0.
  EXPECT_EQ(find_by_name(entries, by_name, fcb("ZED.MEN")), 0);
  EXPECT_EQ(find_by_name(entries, by_name, fcb("alpha")), 1);
  EXPECT_EQ(find_by_name(entries, by_name, fcb("MID.HLP")), 2);
  // Sorts just before MID.HLP, so the search lands on that entry and must reject it; ZZZ runs off
  // the end.
  EXPECT_EQ(find_by_name(entries, by_name, fcb("MID")), -1);
  EXPECT_EQ(find_by_name(entries, by_name, fcb("ZZZ")), -1);
}

TEST(EntryIndexTest, KeepsOnlyTheFirstOfEntriesSharingANameAndLeavesThePrefixAlone) {
  std::vector<Entry> entries = {entry(".", 0x10, 0),        entry("..", 0x10, 1),
                                entry("MAIN.MEN", 0x20, 2), entry("B.HLP", 0x20, 3),
                                entry("main.men", 0x21, 4), entry("C", 0x20, 5)};
  std::vector<uint32_t> by_name;
  index_unique_names(entries, 2, by_name);
  std::vector<int> tags;
  for (const Entry& e : entries) tags.push_back(e.tag);
  // Tag 4 goes because main.men has the same DOS name as tag 2, and C moves from place 5 to 4.
  EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 3, 5}));
  EXPECT_EQ(by_name.size(), 3u);
  EXPECT_EQ(find_by_name(entries, by_name, fcb("MAIN.MEN")), 2);
  EXPECT_EQ(find_by_name(entries, by_name, fcb("C")), 4);
}

TEST(EntryIndexTest, NextEligibleFollowsPatternAndMask) {
  const std::vector<Entry> entries = {entry("A.MEN", 0x20, 0), entry("H.MEN", 0x22, 1),
                                      entry("SUB", 0x10, 2), entry("B.HLP", 0x21, 3),
                                      entry("C.MEN", 0x04, 4)};
  const FcbName men = fcb("*.MEN");
  const FcbName all = fcb("*.*");
  EXPECT_EQ(next_eligible(entries, 0, men, 0), 0u);
  EXPECT_EQ(next_eligible(entries, 1, men, 0), entries.size());
  EXPECT_EQ(next_eligible(entries, 1, men, kAttrHidden), 1u);
  EXPECT_EQ(next_eligible(entries, 2, men, kAttrSystem), 4u);
  // The read-only bit of B.HLP needs no mask; hidden, system and directory entries do.
  EXPECT_EQ(next_eligible(entries, 1, all, 0), 3u);
  EXPECT_EQ(next_eligible(entries, 1, all, kAttrDirectory), 2u);
  EXPECT_EQ(next_eligible(entries, 5, all, 0xFF), entries.size());
}

}  // namespace
}  // namespace hueshift::dos
