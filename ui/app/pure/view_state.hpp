// The navigation state: which one view shows, with what it shows.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/app/pure/records.hpp"

namespace app {

namespace view {
struct Login {};
struct Catalog {};
struct NovelDetail {
  Novel novel;
};
struct Reader {
  ChapterInfo chapter;
  std::optional<Novel> novel;  // the novel it came from
  bool is_manga = false;
  std::vector<ChapterInfo> chapters;  // the novel's whole list
};
struct Profile {};
struct LocalFile {};
struct LocalFileReader {
  std::string path, format;
};
}  // namespace view

using ViewState = std::variant<view::Login, view::Catalog, view::NovelDetail, view::Reader,
                               view::Profile, view::LocalFile, view::LocalFileReader>;

}  // namespace app
