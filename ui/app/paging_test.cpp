#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "common/manga.hpp"
#include "ui/app/pure/catalog_paging.hpp"
#include "ui/app/pure/chapter_steps.hpp"
#include "ui/app/pure/unicode_lower.hpp"

namespace {

struct Item {
  std::string title, author;
};
struct Ch {
  std::string id;
};

TEST(UnicodeLower, FullMappings) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ABC xyz", "abc xyz"},
      {"ВОЙНА И МИР Ёж", "война и мир ёж"},
      {"ÀÉÎ ŸŽ Ǆ ǅ", "àéî ÿž ǆ ǆ"},
      {"İstanbul", "i\xCC\x87stanbul"},  // one code point to two
      {"ΟΔΥΣΣΕΥΣ", "οδυσσευς"},          // final sigma at the end of a word
      {"ΣΑ Σ", "σα σ"},                  // alone, or at a word start: medial form
      {"ΑΣ.", "ας."},
      {"Ⰰ 𐐀 Ａ", "ⰰ 𐐨 ａ"},  // Glagolitic, Deseret (4-byte), full-width
      {"\xFF\xC3"
       "A",
       "\xFF\xC3"
       "a"},  // invalid bytes pass through
  };
  for (const auto& c : cases) EXPECT_EQ(app::to_lower(c.in), c.out) << c.in;
}

TEST(Search, MatchesTitleOrAuthorInListOrder) {
  std::vector<Item> items = {{"Война и мир", "Лев Толстой"},
                             {"Solo Leveling", "Chugong"},
                             {"Мастер и Маргарита", "Булгаков"},
                             {"Other", "Someone"}};
  using V = std::vector<std::size_t>;
  EXPECT_EQ(app::matching_indices(items, ""), (V{0, 1, 2, 3}));
  EXPECT_EQ(app::matching_indices(items, "МИР"), (V{0}));
  EXPECT_EQ(app::matching_indices(items, "ТОЛСТОЙ"), (V{0}));  // author only
  EXPECT_EQ(app::matching_indices(items, "LEVEL"), (V{1}));
  EXPECT_EQ(app::matching_indices(items, "и"), (V{0, 2}));
  EXPECT_EQ(app::matching_indices(items, " solo"), (V{}));  // blanks are part of the text
  EXPECT_EQ(app::matching_indices(items, "zzz"), (V{}));
}

TEST(Paging, CountsAndRanges) {
  struct Case {
    std::size_t matches, pages;
  } counts[] = {{0, 1}, {1, 1}, {18, 1}, {19, 2}, {36, 2}, {37, 3}};
  for (auto c : counts) EXPECT_EQ(app::page_count(c.matches), c.pages) << c.matches;

  auto r = app::page_range(19, 0);
  EXPECT_EQ(r.first, 0u);
  EXPECT_EQ(r.last, 18u);
  r = app::page_range(19, 1);
  EXPECT_EQ(r.first, 18u);
  EXPECT_EQ(r.last, 19u);
  r = app::page_range(19, 5);  // past the end: nothing, never out of range
  EXPECT_EQ(r.first, r.last);
  r = app::page_range(5, static_cast<std::size_t>(-1));
  EXPECT_EQ(r.first, 5u);
  EXPECT_EQ(r.last, 5u);
}

TEST(Paging, Buttons) {
  EXPECT_FALSE(app::can_go_prev(0));
  EXPECT_TRUE(app::can_go_prev(1));
  EXPECT_EQ(app::prev_page(0), 0u);
  EXPECT_FALSE(app::can_go_next(0, 1));
  EXPECT_TRUE(app::can_go_next(0, 2));
  EXPECT_FALSE(app::can_go_next(1, 2));
  EXPECT_FALSE(app::can_go_next(0, 0));
  EXPECT_EQ(app::next_page(0, 0), 0u);
  EXPECT_EQ(app::next_page(1, 2), 1u);
  EXPECT_EQ(app::next_page(0, 2), 1u);
}

// The local-file reader's page list may be empty or the page beyond it; nothing wraps.
TEST(Paging, ButtonsNeverWrap) {
  const std::size_t max = static_cast<std::size_t>(-1);
  EXPECT_TRUE(app::can_go_next(1, 3));  // the last index of 3 pages is 2
  EXPECT_FALSE(app::can_go_next(2, 3));
  EXPECT_FALSE(app::can_go_prev(0));
  EXPECT_EQ(app::prev_page(0), 0u);
  EXPECT_EQ(app::prev_page(2), 1u);
  EXPECT_FALSE(app::can_go_next(0, 0));  // empty list: page 1 of 0, both disabled
  EXPECT_FALSE(app::can_go_next(0, 1));
  EXPECT_TRUE(app::can_go_next(0, 2));
  EXPECT_EQ(app::next_page(0, 0), 0u);
  EXPECT_EQ(app::next_page(1, 3), 2u);
  EXPECT_EQ(app::next_page(2, 3), 2u);
  EXPECT_EQ(app::next_page(max, 3), max);  // beyond the last index: stays
}

TEST(ChapterSteps, Table) {
  std::vector<Ch> list = {{"a"}, {"b"}, {"c"}, {"b"}};
  struct Case {
    std::vector<Ch> list;
    const char* id;
    bool prev, next;
  } cases[] = {
      {list, "a", false, true},     {list, "c", true, true},    {{{"a"}, {"b"}}, "b", true, false},
      {{{"a"}}, "a", false, false}, {list, "zz", false, false}, {{}, "a", false, false},
  };
  for (const auto& c : cases) {
    auto s = app::chapter_steps(c.list, c.id);
    EXPECT_EQ(s.has_prev, c.prev) << c.id;
    EXPECT_EQ(s.has_next, c.next) << c.id;
  }
  auto s = app::chapter_steps(list, "b");  // duplicates: the first one counts
  EXPECT_EQ(*s.position, 1u);
  EXPECT_EQ(*s.prev, 0u);
  EXPECT_EQ(*s.next, 2u);
}

TEST(Manga, ExactMarkerOnly) {
  EXPECT_TRUE(common::is_manga_type("manga"));
  for (const char* t : {"Manga", "manga ", " manga", "MANGA", "", "манга", "novel"})
    EXPECT_FALSE(common::is_manga_type(t)) << t;
}

}  // namespace
