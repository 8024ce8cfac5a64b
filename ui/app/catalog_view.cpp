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

// What the page's controls do. A new page, of the same titles or of a new search, is shown from
// its top: the content area keeps its scroll position otherwise.
struct CatalogActions {
  std::function<void(std::string)> search;  // a typed query: its matches from their first page
  Callback previous, next;                  // the pagination buttons
};

CatalogActions catalog_actions(const CatalogProps& p, const El& content) {
  auto show_page = [p, scroller = content.node()](std::size_t page) {
    p.set_current_page(page);
    rt::val(scroller).set("scrollTop", 0);
  };
  return CatalogActions{
      .search =
          [p, show_page](std::string query) {
            rt::batch([&] {
              p.set_search_query(query);
              show_page(0);
            });
          },
      .previous = [p, show_page] { show_page(prev_page(p.current_page.get_untracked())); },
      .next =
          [p, show_page] {
            show_page(next_page(p.current_page.get_untracked(), p.total_pages.get_untracked()));
          },
  };
}

// The console line, written when built and whenever the page or the page count changes.
void log_paging(const CatalogProps& p) {
  rt::Memo<std::pair<std::size_t, std::size_t>> paging([p] {
    return std::pair{p.current_page.get(), p.total_pages.get()};
  });
  rt::effect([now = paging.read()] {
    const auto& [page, total] = now.get();
    rt::console_log(std::string(text::kPageChangedLog) + std::to_string(page + 1) + text::kOf +
                    std::to_string(total));
  });
}

// The header's account button: log in without a user, else the user's avatar and name, for the
// profile.
El account_button(const std::optional<User>& user, const Callback& on_login,
                  const Callback& on_profile) {
  if (!user) {
    return El("button")
        .cls("login-btn")
        .text(text::kLoginButton)
        .on("click", [on_login](const rt::Event&) {
          if (on_login) on_login();
        });
  }
  El b("button");
  b.cls("profile-btn");
  if (user->avatar_url)
    b.child(
        El("img").cls("user-avatar").attr("src", *user->avatar_url).attr("alt", text::kAvatarAlt));
  else
    b.child(El("span").text(text::kNoAvatar));
  b.child(El("span").cls("username").text(user->username))
      .on("click", [on_profile](const rt::Event&) {
        if (on_profile) on_profile();
      });
  return b;
}

// The header: the title, the connection status, the search, the local files and the account.
El catalog_header(const CatalogProps& p, const CatalogActions& actions) {
  El status("div");
  status.cls("connection-status").region([is_online = p.is_online]() -> std::optional<El> {
    if (is_online.get()) return El("span").cls("status-online").text(text::kOnline);
    return El("span").cls("status-offline").text(text::kOffline);
  });

  El search("input");
  search.cls("search-input")
      .attr("type", "search")
      .attr("placeholder", text::kSearchPlaceholder)
      .prop_dyn("value", [query = p.search_query] { return query.get(); })
      .on("input", [search = actions.search](const rt::Event& e) { search(e.target_value()); });

  El buttons("div");
  buttons.cls("header-actions")
      .child(search)
      .child(El("button")
                 .cls("local-file-btn")
                 .text(text::kLocalFiles)
                 .on("click",
                     [on_local_file = p.on_local_file_click](const rt::Event&) {
                       if (on_local_file) on_local_file();
                     }))
      .region([p]() -> std::optional<El> {
        return account_button(p.current_user.get(), p.on_login_click, p.on_profile_click);
      });

  El header("header");
  header.cls("app-header").child(El("h1").text(text::kAppTitle)).child(status).child(buttons);
  return header;
}

// One page of the matching novels: their cards and the pagination.
El novels_page(const std::vector<Novel>& novels, const std::vector<std::size_t>& matches,
               std::size_t page, std::size_t total,
               const std::function<void(Novel)>& on_novel_click, const CatalogActions& actions) {
  auto range = page_range(matches.size(), page);
  El grid("div");
  grid.cls("novels-grid");
  for (std::size_t i = range.first; i < range.last; ++i)
    grid.child(novel_card(novels[matches[i]], on_novel_click));

  El prev("button");
  prev.cls("pagination-btn").text(text::kPrevious).prop("disabled", rt::val(!can_go_prev(page)));
  prev.on("click", [on_previous = actions.previous](const rt::Event&) { on_previous(); });
  El next("button");
  next.cls("pagination-btn").text(text::kNext).prop("disabled", rt::val(!can_go_next(page, total)));
  next.on("click", [on_next = actions.next](const rt::Event&) { on_next(); });
  El info("div");
  info.cls("pagination-info")
      .text(std::string(text::kPage) + std::to_string(page + 1) + text::kOf +
            std::to_string(total));
  return El("div").child(grid).child(
      El("div").cls("pagination").child(prev).child(info).child(next));
}

}  // namespace

El catalog_view(CatalogProps p) {
  log_paging(p);
  El content("main");
  const CatalogActions actions = catalog_actions(p, content);
  El header = catalog_header(p, actions);

  content.cls("catalog-content").region([p, actions]() -> std::optional<El> {
    if (p.loading.get()) return El("div").cls("loading").text(text::kLoadingNovels);
    if (const auto& e = p.error.get()) return El("div").cls("error").text(*e);
    // novels is read for the cards; a search change always resets the page too, which
    // rebuilds this region, so the query itself need not be read here.
    const auto& novels = p.novels.get();
    const auto& matches = p.matches.get();
    if (matches.empty()) return El("div").cls("empty").text(text::kNoNovels);
    std::size_t page = p.current_page.get();
    std::size_t total = p.total_pages.get();
    return novels_page(novels, matches, page, total, p.on_novel_click, actions);
  });

  return El("div").cls("catalog-view").child(header).child(content);
}

}  // namespace app
