// The views that `App` switches between. Each builds its element under the current owner, which
// `App` disposes when the view goes; callbacks are `App`'s and outlive the view.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/app/pure/records.hpp"
#include "ui/app/texts.hpp"
#include "ui/runtime/dom.hpp"

namespace app {

using Callback = std::function<void()>;

// The "back" button of the page headers.
inline rt::El back_button(const Callback& on_back) {
  return rt::El("button")
      .cls("back-btn")
      .text(text::kBack)
      .on("click", [on_back](const rt::Event&) {
        if (on_back) on_back();
      });
}

// A list section's body when it has no list to show: the loading box while its call runs, the
// empty box for no items; none once there are items.
inline std::optional<rt::El> list_state(bool loading, const char* loading_text, bool empty,
                                        const char* empty_text) {
  if (loading) return rt::El("div").cls("loading").text(loading_text);
  if (empty) return rt::El("div").cls("empty").text(empty_text);
  return std::nullopt;
}

// A list section's body: the loading box while its call runs, the empty box for no items,
// else a `list_class` box with one row per item.
template <class T, class Row>
rt::El list_or_state(bool loading, const char* loading_text, const std::vector<T>& items,
                     const char* empty_text, const char* list_class, const Row& row) {
  if (auto state = list_state(loading, loading_text, items.empty(), empty_text)) return *state;
  rt::El box("div");
  box.cls(list_class);
  for (const T& item : items) box.child(row(item));
  return box;
}

struct LoginProps {
  std::function<void(User)> on_login_success;
  Callback on_skip;
};
rt::El login_view(LoginProps props);

struct CatalogProps {
  rt::Read<std::vector<Novel>> novels;
  rt::Read<bool> is_online;
  rt::Read<bool> loading;
  rt::Read<std::optional<std::string>> error;
  rt::Read<std::size_t> current_page;
  std::function<void(std::size_t)> set_current_page;
  rt::Read<std::string> search_query;
  std::function<void(std::string)> set_search_query;
  rt::Read<std::vector<std::size_t>> matches;  // indices into novels that match search_query
  rt::Read<std::size_t> total_pages;
  rt::Read<std::optional<User>> current_user;
  std::function<void(Novel)> on_novel_click;
  Callback on_profile_click;
  Callback on_login_click;
  Callback on_local_file_click;
};
rt::El catalog_view(CatalogProps props);

// Opens the reader at a chapter: the chapter, whether it is a manga's, and the novel's chapters.
using ChapterClick = std::function<void(ChapterInfo, bool, std::vector<ChapterInfo>)>;

struct NovelDetailProps {
  Novel novel;
  Callback on_back;
  ChapterClick on_chapter_click;
};
rt::El novel_detail_view(NovelDetailProps props);

struct ReaderProps {
  ChapterInfo chapter;
  bool is_manga = false;
  Callback on_back, on_prev_chapter, on_next_chapter;
  bool has_prev = false, has_next = false;
};
rt::El reader_view(ReaderProps props);

struct ProfileProps {
  rt::Read<std::optional<User>> current_user;
  Callback on_back, on_logout;
  std::function<void(std::string)> on_novel_click;
};
rt::El profile_view(ProfileProps props);

struct LocalFileProps {
  Callback on_back;
  std::function<void(std::string, std::string)> on_read_file;
};
rt::El local_file_view(LocalFileProps props);

struct LocalFileReaderProps {
  std::string file_path, format;
  Callback on_back;
};
rt::El local_file_reader_view(LocalFileReaderProps props);

}  // namespace app
