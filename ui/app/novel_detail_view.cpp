// The page of one catalogue novel: its hero block and its chapters, each of which can be read or
// downloaded for offline reading.
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "common/manga.hpp"
#include "ui/app/invoke.hpp"
#include "ui/app/texts.hpp"
#include "ui/app/views.hpp"

namespace app {

using rt::El;

namespace {

using IdSet = std::unordered_set<std::string>;
using IdList = std::vector<std::string>;

// Asks `is_chapter_downloaded` for each chapter in turn, each call after the previous answer,
// and adds the downloaded ones to `downloaded` in one step at the end. It ends when its view
// goes (`alive` expires): no further call is made, and an answer that comes after changes
// nothing.
void check_downloaded(std::weak_ptr<void> alive, std::string novel_id,
                      std::shared_ptr<const IdList> chapters, std::size_t index,
                      std::shared_ptr<IdList> found, rt::Signal<IdSet> downloaded) {
  if (alive.expired()) return;
  if (index >= chapters->size()) {
    if (found->empty()) return;
    downloaded.update([&](IdSet& set) { set.insert(found->begin(), found->end()); });
    return;
  }
  auto next = [=](bool is_downloaded) {
    if (is_downloaded) found->push_back((*chapters)[index]);
    check_downloaded(alive, novel_id, chapters, index + 1, found, downloaded);
  };
  invoke_as(cmd::is_chapter_downloaded,
            {arg::novel_id(novel_id), arg::chapter_id((*chapters)[index])}, next,
            [next](Failure) { next(false); });
}

// What a row's mark says: which chapter, and whether it is the download button or the part
// that opens the reader.
constexpr std::uint32_t row_mark(std::size_t index, bool download) {
  return static_cast<std::uint32_t>(index) * 2 + (download ? 1 : 0);
}

// The chapter rows: made in one call, with one listener for the list, since the whole list is
// rebuilt on every change of its state and may hold thousands of rows.
El chapter_list(const std::vector<ChapterInfo>& chapters, const IdSet& downloaded,
                const std::optional<std::string>& downloading, rt::MarkedHandler on_click) {
  rt::Nodes list;
  list.open("div").cls("chapters-list");
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    const ChapterInfo& c = chapters[i];
    list.open("div").cls("chapter-item");
    list.open("div").cls("chapter-info-section").mark(row_mark(i, false));
    list.leaf("div", "chapter-number", text::kChapterPrefix, c.chapter);
    list.leaf("div", "chapter-title", c.title);
    if (c.is_paid)
      list.leaf("span", "paid-badge", text::kPaidBadge);
    else
      list.open("span").close();
    list.close();
    list.open("div").cls("chapter-actions");
    if (downloaded.contains(c.id))
      list.leaf("span", "downloaded-badge", text::kDownloaded);
    else if (downloading == c.id)
      list.leaf("span", "downloading-badge", text::kDownloading);
    else
      list.open("button").cls("download-btn").mark(row_mark(i, true)).text(text::kDownload).close();
    list.close().close();
  }
  list.close();
  El made = rt::make_nodes(list);
  made.on_marked("click", std::move(on_click));
  return made;
}

// The page's state: its chapter list, and what of it is downloaded or downloading.
struct DetailState {
  rt::Signal<std::vector<ChapterInfo>> chapters;
  rt::Signal<bool> loading{true};
  rt::Signal<std::optional<std::string>> load_error;  // the failed chapter list call, shown
  rt::Signal<IdSet> downloaded;
  rt::Signal<std::optional<std::string>> downloading;
};

// What the page's buttons do: the read button opens the first chapter once the list is there, a
// click in the list opens its row's chapter or downloads it.
struct DetailActions {
  Callback read;
  rt::MarkedHandler list_click;
};

// Saves the novel entry, then downloads the chapter `chapter_id`; the row says so meanwhile.
void download(std::shared_ptr<const Novel> novel, bool is_manga, const DetailState& state,
              const std::string& chapter_id) {
  if (!novel->id) return;
  state.downloading.set(chapter_id);
  std::string novel_id = *novel->id;
  auto download_chapter = [=, downloaded = state.downloaded, downloading = state.downloading] {
    invoke_as(
        cmd::download_chapter,
        {arg::mongo_uri(""), arg::novel_id(novel_id), arg::chapter_id(chapter_id),
         arg::is_manga(is_manga)},
        [=] {
          rt::batch([&] {
            if (!downloaded.get_untracked().contains(chapter_id))
              downloaded.update([&](IdSet& set) { set.insert(chapter_id); });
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
}

DetailActions detail_actions(std::shared_ptr<const Novel> novel, bool is_manga,
                             const DetailState& state, const ChapterClick& on_chapter_click) {
  auto chapters = state.chapters;
  auto open = [on_chapter_click, is_manga, chapters](const ChapterInfo& c) {
    if (on_chapter_click) on_chapter_click(c, is_manga, chapters.get_untracked());
  };
  return DetailActions{
      .read =
          [open, chapters] {
            const auto& list = chapters.get_untracked();
            if (!list.empty()) open(list.front());
          },
      // The row's chapter, in the list the rows were made from (the list is rebuilt whenever the
      // chapters change).
      .list_click =
          [open, novel, is_manga, state](const rt::Event& e, std::uint32_t mark) {
            const auto& list = state.chapters.get_untracked();
            const std::size_t index = mark / 2;
            if (index >= list.size()) return;
            if (mark % 2 == 0) return open(list[index]);
            // The row does not get the click: the reader does not open.
            e.stop_propagation();
            std::string id = list[index].id;
            download(novel, is_manga, state, id);
          },
  };
}

// Asks for the chapter list, then checks in the background which chapters are downloaded.
void load_chapters(const Novel& novel, const DetailState& state, std::weak_ptr<void> alive) {
  if (!novel.id) {
    state.loading.set(false);
    return;
  }
  std::string novel_id = *novel.id;
  invoke_as(
      cmd::fetch_novel_chapters, {arg::mongo_uri(""), arg::novel_id(novel_id)},
      [=](std::vector<ChapterInfo> list) {
        if (alive.expired()) return;
        auto ids = std::make_shared<IdList>();
        ids->reserve(list.size());
        for (const ChapterInfo& c : list) ids->push_back(c.id);
        rt::batch([&] {
          state.chapters.set(std::move(list));
          state.loading.set(false);
        });
        // Once the list is on the screen: the checks' answers would hold up its first paint.
        rt::after_paint([=, downloaded = state.downloaded] {
          check_downloaded(alive, novel_id, ids, 0, std::make_shared<IdList>(), downloaded);
        });
      },
      [alive, loading = state.loading, load_error = state.load_error](Failure f) {
        if (alive.expired()) return;
        rt::batch([&] {
          load_error.set(text::kChaptersFailed + f.shown());
          loading.set(false);
        });
      });
}

// The hero block: the cover, the title, author and counts, and the read button.
El hero(const Novel& novel, Callback on_read) {
  El cover("div");
  cover.cls("hero-cover");
  if (!novel.cover_url.empty())
    cover.child(El("img").attr("src", novel.cover_url).attr("alt", novel.title));
  else
    cover.child(El("div").cls("no-cover-large").text(text::kNoCoverLarge));

  El info("div");
  info.cls("hero-info")
      .child(El("h1").cls("detail-title").text(novel.title))
      .child(El("p").cls("detail-author").text(text::kAuthorPrefix + novel.author))
      .child(El("div")
                 .cls("detail-stats")
                 .child(El("span").text(std::to_string(novel.chapters) + text::kChaptersStat))
                 .child(El("span").cls("divider").text(text::kDivider))
                 .child(El("span").text(novel.type)))
      .child(El("button")
                 .cls("read-btn")
                 .text(text::kStartReading)
                 .on("click", [on_read](const rt::Event&) { on_read(); }));
  return El("div").cls("detail-hero").child(cover).child(info);
}

// The chapters section: the failed call's error, the loading or empty box, or the rows.
El chapters_section(const DetailState& state, rt::MarkedHandler on_list_click) {
  El section("div");
  section.cls("chapters-section")
      .child(El("h2").text(text::kChaptersHeading))
      .region([state, on_list_click]() -> std::optional<El> {
        if (const auto& e = state.load_error.get()) return El("div").cls("error").text(*e);
        const auto& list = state.chapters.get();
        if (auto state_box = list_state(state.loading.get(), text::kLoadingChapters, list.empty(),
                                        text::kNoChapters))
          return state_box;
        return chapter_list(list, state.downloaded.get(), state.downloading.get(), on_list_click);
      });
  return section;
}

}  // namespace

El novel_detail_view(NovelDetailProps p) {
  auto novel = std::make_shared<const Novel>(std::move(p.novel));
  const bool is_manga = common::is_manga_type(novel->type);
  DetailState state;
  // Expires when the view goes (at once without an owner, which nothing would ever free).
  std::weak_ptr<void> alive;
  if (rt::Owner* owner = rt::current_owner()) alive = owner->alive_token();
  DetailActions actions = detail_actions(novel, is_manga, state, p.on_chapter_click);

  El hero_block = hero(*novel, std::move(actions.read));
  El section = chapters_section(state, std::move(actions.list_click));
  El page("div");
  page.cls("novel-detail-view")
      .child(El("header").cls("detail-header").child(back_button(p.on_back)))
      .child(El("div").cls("detail-content").child(hero_block).child(section));

  // The chapter list, then the downloaded check in the background.
  load_chapters(*novel, state, alive);
  return page;
}

}  // namespace app
