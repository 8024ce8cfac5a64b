/*
 * Holds the state shared by the views in signals and shows one view at a time, chosen by the
 * variant in view_. The constructor derives the search matches and page count, then mount builds
 * the element tree and sends the start-up calls. Event handlers and replies never touch elements
 * here: they set signals, and a new value in view_ makes the root region build the next view.
 * Handlers capture signal handles and copied values instead of the state they were built from.
 */
#include "ui/app/app.hpp"

#include "ui/app/invoke.hpp"
#include "ui/app/pure/catalog_paging.hpp"
#include "ui/app/pure/chapter_steps.hpp"
#include "ui/app/texts.hpp"
#include "ui/app/views.hpp"

namespace app {

using rt::El;

// Order matters: the page count reads matches_, so that memo must be emplaced first. The catalog
// branch of build_view dereferences both optionals, so they must be filled before mount.
App::App() {
  root_.run_in([&] {
    auto novels = novels_;
    auto query = search_query_;
    matches_.emplace([novels, query] { return matching_indices(novels.get(), query.get()); });
    auto matches = matches_->read();
    total_pages_.emplace([matches] { return page_count(matches.get().size()); });
  });
}

void App::mount(const rt::val& parent) {
  root_.run_in([&] { parent.call<void>("appendChild", build().node()); });
  start_up();
}

void App::start_up() {
  auto user = current_user_;
  auto view = view_;
  // A reply without a user is not a failure: it leaves the view as it is, which is the login view
  // at start.
  invoke_as(
      cmd::load_saved_user,
      [user, view](std::optional<User> u) {
        if (!u) return;
        rt::batch([&] {
          user.set(std::move(u));
          view.set(view::Catalog{});
        });
      },
      nullptr);

  auto novels = novels_;
  auto page = current_page_;
  auto loading = loading_;
  auto error = error_;
  // Set before the request goes out, and both of its callbacks lower loading again.
  rt::batch([&] {
    loading.set(true);
    error.set(std::nullopt);
  });
  invoke_as(
      cmd::fetch_online_novels, {arg::mongo_uri("")},
      [=](std::vector<Novel> list) {
        // The page returns to 0 because the old index may lie past the end of the new list.
        rt::batch([&] {
          novels.set(std::move(list));
          page.set(0);
          loading.set(false);
        });
      },
      [=](Failure f) {
        rt::batch([&] {
          error.set(f.shown());
          loading.set(false);
        });
      });

  auto online = is_online_;
  // is_online_ starts as true, and a failed check counts as offline.
  invoke_as(
      cmd::check_internet_connection, [online](bool v) { online.set(v); },
      [online](Failure) { online.set(false); });

  // Sent at start-up as before, though no view shows the offline library yet.
  send(cmd::get_offline_novels);
}

El App::build() {
  El root("div");
  root.cls("app").child(El("style").text(kStyleSheet));
  auto view = view_;
  root.region([this, view]() -> std::optional<El> {
    const ViewState& state = view.get();
    // Only the view state selects the view; what a view reads while it is built is its own.
    std::optional<El> shown;
    // Without untrack, a signal read during building, such as the search text, could rebuild the
    // whole view whenever it changed.
    rt::untrack([&] { shown = build_view(state); });
    return shown;
  });
  return root;
}

El App::build_view(const ViewState& state) {
  auto view = view_;
  auto user = current_user_;
  // Makes a handler that owns a copy of its target state, so it can run long after this call and
  // more than once.
  auto to = [view](ViewState next) { return [view, next] { view.set(next); }; };

  if (std::holds_alternative<view::Login>(state)) {
    return login_view(LoginProps{
        .on_login_success =
            [view, user](User u) {
              // Must come before the batch, which moves from u.
              send(cmd::save_user_session, {arg::user(u)});
              rt::batch([&] {
                user.set(std::move(u));
                view.set(view::Catalog{});
              });
            },
        .on_skip = to(view::Catalog{}),
    });
  }
  if (std::holds_alternative<view::Catalog>(state)) {
    auto page = current_page_;
    auto query = search_query_;
    // The catalog receives readable handles, not current values, because this function does not
    // run again when they change.
    return catalog_view(CatalogProps{
        .novels = novels_.read(),
        .is_online = is_online_.read(),
        .loading = loading_.read(),
        .error = error_.read(),
        .current_page = page.read(),
        .set_current_page = [page](std::size_t v) { page.set(v); },
        .search_query = query.read(),
        .set_search_query = [query](std::string v) { query.set(std::move(v)); },
        .matches = matches_->read(),
        .total_pages = total_pages_->read(),
        .current_user = user.read(),
        .on_novel_click = [view](Novel n) { view.set(view::NovelDetail{std::move(n)}); },
        .on_profile_click = to(view::Profile{}),
        .on_login_click = to(view::Login{}),
        .on_local_file_click = to(view::LocalFile{}),
    });
  }
  if (auto* d = std::get_if<view::NovelDetail>(&state)) {
    // The handler needs its own copy: d points into the state held by view_, which the handler
    // replaces.
    Novel novel = d->novel;
    return novel_detail_view(NovelDetailProps{
        .novel = d->novel,
        .on_back = to(view::Catalog{}),
        .on_chapter_click =
            [view, novel](ChapterInfo c, bool manga, std::vector<ChapterInfo> list) {
              view.set(view::Reader{std::move(c), novel, manga, std::move(list)});
            },
    });
  }
  if (auto* r = std::get_if<view::Reader>(&state)) {
    auto steps = chapter_steps(r->chapters, r->chapter.id);
    view::Reader here = *r;
    // If the next index is 5, the handler copies the current reader state, puts chapters[5] in it
    // and sets the view; novel, manga flag and list carry over. An empty index makes the handler
    // do nothing.
    auto step = [view, here](std::optional<std::size_t> to_index) {
      return [view, here, to_index] {
        if (!to_index) return;
        view::Reader next = here;
        next.chapter = here.chapters[*to_index];
        view.set(std::move(next));
      };
    };
    // A reader state without a novel has no detail view to return to, so it falls back to the
    // catalog.
    auto back = [view, novel = r->novel] {
      if (novel)
        view.set(view::NovelDetail{*novel});
      else
        view.set(view::Catalog{});
    };
    return reader_view(ReaderProps{
        .chapter = r->chapter,
        .is_manga = r->is_manga,
        .on_back = back,
        .on_prev_chapter = step(steps.prev),
        .on_next_chapter = step(steps.next),
        .has_prev = steps.has_prev,
        .has_next = steps.has_next,
    });
  }
  if (std::holds_alternative<view::Profile>(state)) {
    return profile_view(ProfileProps{
        .current_user = user.read(),
        .on_back = to(view::Catalog{}),
        .on_logout =
            [view, user] {
              send(cmd::clear_user_session);
              rt::batch([&] {
                user.set(std::nullopt);
                view.set(view::Login{});
              });
            },
        .on_novel_click =
            [view](std::string novel_id) {
              // Only an id is given here, so the view changes once the novel arrives; until then
              // the profile stays.
              invoke_as(
                  cmd::get_novel_by_id, {arg::mongo_uri(""), arg::novel_id(novel_id)},
                  [view](Novel n) { view.set(view::NovelDetail{std::move(n)}); }, nullptr);
            },
    });
  }
  if (std::holds_alternative<view::LocalFile>(state)) {
    return local_file_view(LocalFileProps{
        .on_back = to(view::Catalog{}),
        .on_read_file =
            [view](std::string path, std::string format) {
              view.set(view::LocalFileReader{std::move(path), std::move(format)});
            },
    });
  }
  // The last alternative needs no test, but a new one added to ViewState without a branch above
  // would make std::get throw here.
  const auto& f = std::get<view::LocalFileReader>(state);
  return local_file_reader_view(LocalFileReaderProps{
      .file_path = f.path,
      .format = f.format,
      .on_back = to(view::LocalFile{}),
  });
}

}  // namespace app
