// Catalogue search and paging: which novels match the search text, how many pages they fill,
// and which of them one page shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app/pure/unicode_lower.hpp"

namespace app {

inline constexpr std::size_t kNovelsPerPage = 18;

// Lower-cased once per search; an empty needle matches everything.
class SearchMatcher {
 public:
  explicit SearchMatcher(std::string_view query) : needle_(to_lower(query)) {}
  bool empty() const { return needle_.empty(); }
  bool matches(std::string_view title, std::string_view author) const {
    return needle_.empty() || to_lower(title).find(needle_) != std::string::npos ||
           to_lower(author).find(needle_) != std::string::npos;
  }

 private:
  std::string needle_;
};

// Indices, in list order, of the items whose title or author contains the query.
template <class List>
std::vector<std::size_t> matching_indices(const List& items, std::string_view query) {
  SearchMatcher m(query);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (m.matches(items[i].title, items[i].author)) out.push_back(i);
  return out;
}

// 1 when nothing matches, else the matches divided by the page size, rounded up.
inline std::size_t page_count(std::size_t matches) {
  return matches == 0 ? 1 : (matches + kNovelsPerPage - 1) / kNovelsPerPage;
}

// The half-open range [first, last) of match positions that page `page` shows.
struct PageRange {
  std::size_t first, last;
};
inline PageRange page_range(std::size_t matches, std::size_t page) {
  // Compared by division first so that a huge page index cannot overflow.
  std::size_t first = page > matches / kNovelsPerPage ? matches : page * kNovelsPerPage;
  if (first > matches) first = matches;
  std::size_t last = matches - first < kNovelsPerPage ? matches : first + kNovelsPerPage;
  return {first, last};
}

// The paging buttons' rules.
inline bool can_go_prev(std::size_t page) {
  return page > 0;
}
inline bool can_go_next(std::size_t page, std::size_t total_pages) {
  return total_pages >= 1 && page < total_pages - 1;
}
inline std::size_t prev_page(std::size_t page) {
  return page > 0 ? page - 1 : 0;
}
inline std::size_t next_page(std::size_t page, std::size_t total_pages) {
  return can_go_next(page, total_pages) ? page + 1 : page;
}

}  // namespace app
