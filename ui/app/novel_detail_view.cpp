// The page of one catalogue novel: its hero block and its chapters, each of which can be read or
// downloaded for offline reading.
#include <algorithm>
#include <memory>

#include "common/manga.hpp"
#include "ui/app/invoke.hpp"
#include "ui/app/texts.hpp"
#include "ui/app/views.hpp"

namespace app {

using rt::El;

namespace {

using IdList = std::vector<std::string>;

bool contains(const IdList& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Asks `is_chapter_downloaded` for each chapter in turn, each call after the previous answer,
// and adds the downloaded ones to `downloaded` in one step at the end.
void check_downloaded(std::string novel_id,
                      std::shared_ptr<const std::vector<ChapterInfo>> chapters, std::size_t index,
                      std::shared_ptr<IdList> found, rt::Signal<IdList> downloaded) {
  if (index >= chapters->size()) {
    if (found->empty()) return;
    downloaded.update([&](IdList& set) {
      for (const std::string& id : *found)
        if (!contains(set, id)) set.push_back(id);
    });
    return;
  }
  const std::string& chapter_id = (*chapters)[index].id;
  auto next = [=](bool is_downloaded) {
    if (is_downloaded) found->push_back((*chapters)[index].id);
    check_downloaded(novel_id, chapters, index + 1, found, downloaded);
  };
  invoke_as(cmd::is_chapter_downloaded, {arg::novel_id(novel_id), arg::chapter_id(chapter_id)},
            next, [next](Failure) { next(false); });
}

}  // namespace

El novel_detail_view(NovelDetailProps p) {
  auto novel = std::make_shared<const Novel>(std::move(p.novel));
  const bool is_manga = common::is_manga_type(novel->type);
  rt::Signal<std::vector<ChapterInfo>> chapters;
  rt::Signal<bool> loading(true);
  rt::Signal<std::optional<std::string>> load_error;  // the failed chapter list call, shown
  rt::Signal<IdList> downloaded;
  rt::Signal<std::optional<std::string>> downloading;
  auto on_chapter_click = p.on_chapter_click;

  auto open = [on_chapter_click, is_manga, chapters](const ChapterInfo& c) {
    if (on_chapter_click) on_chapter_click(c, is_manga, chapters.get_untracked());
  };

  auto download = [novel, is_manga, downloaded, downloading](const std::string& chapter_id) {
    if (!novel->id) return;
    downloading.set(chapter_id);
    std::string novel_id = *novel->id;
    auto download_chapter = [=] {
      invoke_as(
          cmd::download_chapter,
          {arg::mongo_uri(""), arg::novel_id(novel_id), arg::chapter_id(chapter_id),
           arg::is_manga(is_manga)},
          [=] {
            rt::batch([&] {
              if (!contains(downloaded.get_untracked(), chapter_id))
                downloaded.update([&](IdList& set) { set.push_back(chapter_id); });
              downloading.set(std::nullopt);
            });
          },
          [=](Failure f) {
            rt::batch([&] {
              rt::console_error(text::kDownloadFailed + f.text);
              downloading.set(std::nullopt);
            });
          });
    };
    // The novel entry is saved first: the back end stores a chapter only under a saved novel.
    // The download follows whatever the save answered.
    invoke_as(cmd::save_novel_for_offline, {arg::novel(*novel)}, download_chapter,
              [download_chapter](Failure) { download_chapter(); });
  };

  El cover("div");
  cover.cls("hero-cover");
  if (!novel->cover_url.empty())
    cover.child(El("img").attr("src", novel->cover_url).attr("alt", novel->title));
  else
    cover.child(El("div").cls("no-cover-large").text(text::kNoCoverLarge));

  El info("div");
  info.cls("hero-info")
      .child(El("h1").cls("detail-title").text(novel->title))
      .child(El("p").cls("detail-author").text(text::kAuthorPrefix + novel->author))
      .child(El("div")
                 .cls("detail-stats")
                 .child(El("span").text(std::to_string(novel->chapters) + text::kChaptersStat))
                 .child(El("span").cls("divider").text(text::kDivider))
                 .child(El("span").text(novel->type)))
      .child(El("button")
                 .cls("read-btn")
                 .text(text::kStartReading)
                 .on("click", [open, chapters](const rt::Event&) {
                   const auto& list = chapters.get_untracked();
                   if (!list.empty()) open(list.front());
                 }));

  auto chapter_row = [open, download, downloaded, downloading](const ChapterInfo& c) {
    El section("div");
    section.cls("chapter-info-section")
        .child(El("div").cls("chapter-number").text(text::kChapterPrefix + c.chapter))
        .child(El("div").cls("chapter-title").text(c.title))
        .on("click", [open, c](const rt::Event&) { open(c); });
    if (c.is_paid)
      section.child(El("span").cls("paid-badge").text(text::kPaidBadge));
    else
      section.child(El("span"));

    El actions("div");
    actions.cls("chapter-actions");
    if (contains(downloaded.get(), c.id)) {
      actions.child(El("span").cls("downloaded-badge").text(text::kDownloaded));
    } else if (downloading.get() == c.id) {
      actions.child(El("span").cls("downloading-badge").text(text::kDownloading));
    } else {
      std::string id = c.id;
      actions.child(El("button")
                        .cls("download-btn")
                        .text(text::kDownload)
                        .on("click", [download, id](const rt::Event& e) {
                          e.stop_propagation();
                          download(id);
                        }));
    }
    return El("div").cls("chapter-item").child(section).child(actions);
  };

  El section("div");
  section.cls("chapters-section")
      .child(El("h2").text(text::kChaptersHeading))
      .region([loading, load_error, chapters, chapter_row]() -> std::optional<El> {
        if (const auto& e = load_error.get()) return El("div").cls("error").text(*e);
        return list_or_state(loading.get(), text::kLoadingChapters, chapters.get(),
                             text::kNoChapters, "chapters-list", chapter_row);
      });

  El page("div");
  page.cls("novel-detail-view")
      .child(El("header").cls("detail-header").child(back_button(p.on_back)))
      .child(El("div")
                 .cls("detail-content")
                 .child(El("div").cls("detail-hero").child(cover).child(info))
                 .child(section));

  // The chapter list, then the downloaded check in the background.
  if (!novel->id) {
    loading.set(false);
  } else {
    std::string novel_id = *novel->id;
    invoke_as(
        cmd::fetch_novel_chapters, {arg::mongo_uri(""), arg::novel_id(novel_id)},
        [=](std::vector<ChapterInfo> list) {
          auto copy = std::make_shared<const std::vector<ChapterInfo>>(list);
          rt::batch([&] {
            chapters.set(std::move(list));
            loading.set(false);
          });
          check_downloaded(novel_id, copy, 0, std::make_shared<IdList>(), downloaded);
        },
        [loading, load_error](Failure f) {
          rt::batch([&] {
            load_error.set(text::kChaptersFailed + f.shown());
            loading.set(false);
          });
        });
  }
  return page;
}

}  // namespace app
