// Reading one catalogue chapter: text as sanitised paragraphs, or manga pages as images.
#include "ui/app/invoke.hpp"
#include "ui/app/pure/paragraphs.hpp"
#include "ui/app/sanitize.hpp"
#include "ui/app/texts.hpp"
#include "ui/app/views.hpp"

namespace app {

using rt::El;

namespace {

El nav_button(const char* label, bool enabled, Callback on_click) {
  El b("button");
  b.cls("nav-btn")
      .text(label)
      .prop("disabled", rt::val(!enabled))
      .on("click", [on_click](const rt::Event&) {
        // An empty callback is allowed; a click then does nothing.
        if (on_click) on_click();
      });
  return b;
}

}  // namespace

// Returns at once with the loading text in place. The fetch started further down fills the signals
// later, and the body's region is built from them.
El reader_view(ReaderProps p) {
  rt::Signal<std::optional<ChapterContent>> content;
  rt::Signal<bool> loading(true);
  // Copied out of the props, so the region can keep it without holding the rest of them.
  const bool is_manga = p.is_manga;

  El body("div");
  body.cls("reader-content").region([content, loading, is_manga]() -> std::optional<El> {
    if (loading.get()) return El("div").cls("loading").text(text::kLoadingChapter);
    const auto& c = content.get();
    // Not loading and no content means that the fetch failed: the failure callback only clears
    // `loading`.
    if (!c) return El("div").cls("error").text(text::kChapterFailed);
    if (is_manga) {
      // Manga uses only `pages`, one image for each entry in the order given; `content` is not
      // looked at.
      El pages("div");
      pages.cls("manga-reader");
      for (const std::string& src : c->pages)
        pages.child(El("img").cls("manga-page").attr("src", src));
      return pages;
    }
    auto text = text_reader(to_paragraphs(c->content));
    // Markup that cannot be cleaned is never shown; the chapter counts as not loaded.
    if (!text) {
      rt::console_error("chapter markup not shown: " + text.error());
      return El("div").cls("error").text(text::kChapterFailed);
    }
    return std::move(*text);
  });

  El header("header");
  header.cls("reader-header")
      .child(back_button(p.on_back))
      .child(El("h2").cls("reader-title").text(p.chapter.title))
      .child(El("div")
                 .cls("reader-controls")
                 .child(nav_button(text::kPrevChapter, p.has_prev, p.on_prev_chapter))
                 .child(nav_button(text::kNextChapter, p.has_next, p.on_next_chapter)));

  invoke_as(
      cmd::fetch_chapter_content,
      {arg::mongo_uri(""), arg::chapter_id(p.chapter.id), arg::is_manga(is_manga)},
      [content, loading](ChapterContent c) {
        // Both signals change in one batch, because `loading` false with `content` still empty is
        // the failure state and must not show for a chapter that arrived.
        rt::batch([&] {
          content.set(std::move(c));
          loading.set(false);
        });
      },
      [loading](Failure) { loading.set(false); });

  return El("div").cls("reader-view").child(header).child(body);
}

}  // namespace app
