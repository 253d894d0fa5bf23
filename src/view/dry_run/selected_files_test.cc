// The files a specification selects, read through the dry run: which
// arguments are specifications, a wild card with /S reaching into a
// sub-directory, and specifications that select nothing.
#include "view/dry_run/selected_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dos/output.h"
#include "dos/testing/memory_dos.h"
#include "testkit/fixture_menus.h"

namespace hueshift::view {
namespace {

TEST(SelectedFiles, WhatReadsAsASpecification) {
  const struct {
    const char* argument;
    bool specification;
  } cases[] = {
      {"MAIN.MEN", false},      {"samples/MAIN.MEN", false},  {"D:\\MENUS\\MAIN.MEN", false},
      {"*.MEN", true},          {"MENUS\\?AIN.MEN", true},    {"MENUS\\MAIN.MEN/S", true},
      {"menus\\*.men/s", true}, {"*.HLP/D:01-31-2026", true}, {"MAIN.MEN/b:1-1-2026", true},
      {"menus/MAIN", false},    {"menus/x", false},           {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_file_specification(c.argument), c.specification) << c.argument;
  }
}

TEST(SelectedFiles, AWildCardWithSReachesIntoSubDirectories) {
  dos::MemoryDos dos;
  dos.add_file("C:\\TOP.HLP", testkit::small_menu());
  dos.add_file("C:\\MENUS\\A.MEN", testkit::small_menu());
  dos.add_file("C:\\MENUS\\OLD\\B.MEN", testkit::small_menu());
  dos.add_file("C:\\MENUS\\OLD\\NOTES.TXT", {'x'});
  PageStore store;
  auto page = std::make_unique<PageBytes>();
  dos::StringOutput plan;
  dos::StringOutput err;
  SelectedFiles selected(store, {}, *page, err);
  dry_run({"MENUS\\*.MEN/S"}, dos, plan, {.planned = &selected});
  EXPECT_EQ(selected.count(), 2U);
  EXPECT_EQ(selected.refusal(), "");
  EXPECT_EQ(store.files(), (std::vector<std::string>{"C:\\MENUS\\A.MEN", "C:\\MENUS\\OLD\\B.MEN"}));
  ASSERT_FALSE(store.pages().empty());
  // The pages as the files hold them, not as the run's built-in map left
  // them.
  PageStore direct;
  direct.begin_file("C:\\MENUS\\OLD\\B.MEN");
  read_dos_file(dos, "C:\\MENUS\\OLD\\B.MEN", {}, nullptr, direct, *page);
  ASSERT_FALSE(direct.pages().empty());
  EXPECT_EQ(store.pages().back().bytes, direct.pages().back().bytes);
  EXPECT_EQ(store.pages().back().file, 1U);
  EXPECT_EQ(err.text(), "");

  // A file that an earlier specification brought in counts as selected,
  // and is not read again.
  const std::size_t pages = store.pages().size();
  SelectedFiles again(store, {}, *page, err);
  dry_run({"MENUS\\OLD\\*.MEN"}, dos, plan, {.planned = &again});
  EXPECT_EQ(again.count(), 1U);
  EXPECT_EQ(store.files().size(), 2U);
  EXPECT_EQ(store.pages().size(), pages);
}

TEST(SelectedFiles, ASpecificationThatSelectsNothingOrIsRefused) {
  dos::MemoryDos dos;
  dos.add_file("C:\\MENUS\\A.MEN", testkit::small_menu());
  const struct {
    const char* spec;
    const char* refusal;
  } cases[] = {
      {"MENUS\\*.HLP/S", ""},
      {"MENUS\\*.MEN/Q", "Syntax error"},
  };
  for (const auto& c : cases) {
    PageStore store;
    auto page = std::make_unique<PageBytes>();
    dos::StringOutput plan;
    dos::StringOutput err;
    SelectedFiles selected(store, {}, *page, err);
    dry_run({c.spec}, dos, plan, {.planned = &selected});
    EXPECT_EQ(selected.count(), 0U) << c.spec;
    EXPECT_TRUE(store.files().empty()) << c.spec;
    EXPECT_EQ(selected.refusal(), c.refusal) << c.spec;
  }
}

}  // namespace
}  // namespace hueshift::view
