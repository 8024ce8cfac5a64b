#include <utility>

#include "ui/app/pure/catalog_paging.hpp"
#include "ui/app/texts.hpp"
#include "ui/app/views.hpp"

namespace app {

using rt::El;

namespace {

El novel_card(const Novel& n, const std::function<void(Novel)>& on_click) {
  El cover("div");
  cover.cls("novel-cover");
  if (!n.cover_url.empty())
    cover.child(El("img").attr("src", n.cover_url).attr("alt", n.title));
  else
    cover.child(El("div").cls("no-cover").text(text::kNoCover));

  El meta("div");
  meta.cls("novel-meta")
      .child(
          El("span").cls("chapter-count").text(std::to_string(n.chapters) + text::kChaptersSuffix))
      .child(El("span").cls("novel-type").text(n.type));

  El card("div");
  card.cls("novel-card")
      .on("click",
          [on_click, n](const rt::Event&) {
            if (on_click) on_click(n);
          })
      .child(cover)
      .child(El("div")
                 .cls("novel-info")
                 .child(El("h3").cls("novel-title").text(n.title))
                 .child(El("p").cls("novel-author").text(n.author))
                 .child(meta));
  return card;
}

}  // namespace

El catalog_view(CatalogProps p) {
  // The console line, written when built and whenever the page or the page count changes.
  rt::Memo<std::pair<std::size_t, std::size_t>> paging([p] {
    return std::pair{p.current_page.get(), p.total_pages.get()};
  });
  rt::effect([now = paging.read()] {
    const auto& [page, total] = now.get();
    rt::console_log(std::string(text::kPageChangedLog) + std::to_string(page + 1) + text::kOf +
                    std::to_string(total));
  });

  El status("div");
  status.cls("connection-status").region([p]() -> std::optional<El> {
    if (p.is_online.get()) return El("span").cls("status-online").text(text::kOnline);
    return El("span").cls("status-offline").text(text::kOffline);
  });

  El content("main");
  // A new page, of the same titles or of a new search, is shown from its top: the content area
  // keeps its scroll position otherwise.
  auto show_page = [p, scroller = content.node()](std::size_t page) {
    p.set_current_page(page);
    rt::val(scroller).set("scrollTop", 0);
  };

  El search("input");
  search.cls("search-input")
      .attr("type", "search")
      .attr("placeholder", text::kSearchPlaceholder)
      .prop_dyn("value", [p] { return p.search_query.get(); })
      .on("input", [p, show_page](const rt::Event& e) {
        std::string v = e.target_value();
        rt::batch([&] {
          p.set_search_query(v);
          show_page(0);
        });
      });

  El actions("div");
  actions.cls("header-actions")
      .child(search)
      .child(El("button")
                 .cls("local-file-btn")
                 .text(text::kLocalFiles)
                 .on("click",
                     [p](const rt::Event&) {
                       if (p.on_local_file_click) p.on_local_file_click();
                     }))
      .region([p]() -> std::optional<El> {
        const auto& user = p.current_user.get();
        if (!user) {
          return El("button")
              .cls("login-btn")
              .text(text::kLoginButton)
              .on("click", [p](const rt::Event&) {
                if (p.on_login_click) p.on_login_click();
              });
        }
        El b("button");
        b.cls("profile-btn");
        if (user->avatar_url)
          b.child(El("img")
                      .cls("user-avatar")
                      .attr("src", *user->avatar_url)
                      .attr("alt", text::kAvatarAlt));
        else
          b.child(El("span").text(text::kNoAvatar));
        b.child(El("span").cls("username").text(user->username)).on("click", [p](const rt::Event&) {
          if (p.on_profile_click) p.on_profile_click();
        });
        return b;
      });

  El header("header");
  header.cls("app-header").child(El("h1").text(text::kAppTitle)).child(status).child(actions);

  content.cls("catalog-content").region([p, show_page]() -> std::optional<El> {
    if (p.loading.get()) return El("div").cls("loading").text(text::kLoadingNovels);
    if (const auto& e = p.error.get()) return El("div").cls("error").text(*e);
    // novels is read for the cards; a search change always resets the page too, which
    // rebuilds this region, so the query itself need not be read here.
    const auto& novels = p.novels.get();
    const auto& matches = p.matches.get();
    if (matches.empty()) return El("div").cls("empty").text(text::kNoNovels);

    std::size_t page = p.current_page.get();
    std::size_t total = p.total_pages.get();
    auto range = page_range(matches.size(), page);
    El grid("div");
    grid.cls("novels-grid");
    for (std::size_t i = range.first; i < range.last; ++i)
      grid.child(novel_card(novels[matches[i]], p.on_novel_click));

    El prev("button");
    prev.cls("pagination-btn").text(text::kPrevious).prop("disabled", rt::val(!can_go_prev(page)));
    prev.on("click", [p, show_page](const rt::Event&) {
      show_page(prev_page(p.current_page.get_untracked()));
    });
    El next("button");
    next.cls("pagination-btn")
        .text(text::kNext)
        .prop("disabled", rt::val(!can_go_next(page, total)));
    next.on("click", [p, show_page](const rt::Event&) {
      show_page(next_page(p.current_page.get_untracked(), p.total_pages.get_untracked()));
    });
    El info("div");
    info.cls("pagination-info")
        .text(std::string(text::kPage) + std::to_string(page + 1) + text::kOf +
              std::to_string(total));
    return El("div").child(grid).child(
        El("div").cls("pagination").child(prev).child(info).child(next));
  });

  return El("div").cls("catalog-view").child(header).child(content);
}

}  // namespace app
