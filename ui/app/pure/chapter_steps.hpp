// Previous/next chapter stepping in the reader, from the chapter list the detail page handed on.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace app {

struct ChapterSteps {
  std::optional<std::size_t> position;  // of the first entry with the current chapter's id
  bool has_prev = false;
  bool has_next = false;
  std::optional<std::size_t> prev, next;  // list indices to step to
};

template <class List>
ChapterSteps chapter_steps(const List& chapters, std::string_view current_id) {
  ChapterSteps s;
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    if (chapters[i].id == current_id) {
      s.position = i;
      break;
    }
  }
  if (!s.position) return s;
  std::size_t p = *s.position;
  s.has_prev = p > 0;
  s.has_next = p + 1 < chapters.size();
  if (s.has_prev) s.prev = p - 1;
  if (s.has_next) s.next = p + 1;
  return s;
}

}  // namespace app
