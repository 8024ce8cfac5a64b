// Local documents: picking one with the native dialog and its metadata, then reading its text.
#include <optional>
#include <string_view>

#include "common/document_kinds.hpp"
#include "ui/app/invoke.hpp"
#include "ui/app/pure/catalog_paging.hpp"
#include "ui/app/pure/cover_data_url.hpp"
#include "ui/app/pure/file_pages.hpp"
#include "ui/app/pure/paragraphs.hpp"
#include "ui/app/sanitize.hpp"
#include "ui/app/texts.hpp"
#include "ui/app/views.hpp"

namespace app {

using rt::El;

namespace {

using Reading = common::DocumentReading;

// How the reader page reads a format, as open_file's table says; nothing for one it does not
// name.
std::optional<Reading> reading_of(std::string_view format) {
  // A format that no row names gives a null `kind`, so it is tested before `reading` is read. The
  // empty optional equals no Reading value, so in local_file_reader_view every `reading == ...`
  // test is then false and the last branch reports the format.
  const common::DocumentKind* kind = common::document_kind(format);
  return kind ? std::optional<Reading>(kind->reading) : std::nullopt;
}

// The metadata shown, with the path it was read from.
struct Opened {
  // Kept beside the metadata because the reader is opened by path, and because `selected` goes
  // back to this path when a later open fails.
  std::string path;
  BookMetadata info;
};

// Builds the box from one Opened. The content region calls it again when `opened` changes, so
// nothing in here has to follow a signal.
El preview(const Opened& o, const std::function<void(std::string, std::string)>& on_read_file) {
  const BookMetadata& b = o.info;
  El cover("div");
  cover.cls("file-cover");
  if (b.cover_image)
    cover.child(El("img").attr("src", cover_data_url(*b.cover_image)).attr("alt", b.title));
  else
    cover.child(El("div").cls("no-cover").text(text::kNoCover));
  // Copies for the click handler: `o` belongs to the caller, and the click comes after this call
  // has returned.
  std::string path = o.path, format = b.format;
  return El("div")
      .cls("file-preview")
      .child(El("h3").text(text::kFileInfoHeading))
      .child(El("div")
                 .cls("file-info")
                 .child(cover)
                 .child(El("div")
                            .cls("file-details")
                            .child(El("h2").text(b.title))
                            .child(El("p").cls("author").text(text::kAuthorPrefix + b.author))
                            .child(El("p").cls("format").text(text::kFormatPrefix + b.format))
                            .child(El("p").cls("pages").text(text::kPagesPrefix +
                                                             std::to_string(b.page_count)))
                            .child(El("button")
                                       .cls("start-reading-btn")
                                       .text(text::kStartReading)
                                       .on("click", [on_read_file, path, format](const rt::Event&) {
                                         // Calling an empty std::function throws, so a view made
                                         // without this callback ignores the click.
                                         if (on_read_file) on_read_file(path, format);
                                       }))));
}

}  // namespace

// Picking takes two calls, pick_file and then open_file with the path it answered. The signals
// carry the progress: `busy` drives the button, `error` the message under it, and the content
// region chooses its box from `opened`, `open_failed` and `selected`.
El local_file_view(LocalFileProps p) {
  // The path being opened, or that of the file shown; it is set before the metadata arrives.
  rt::Signal<std::optional<std::string>> selected;
  rt::Signal<std::optional<Opened>> opened;
  rt::Signal<bool> busy(false);
  rt::Signal<std::optional<std::string>> error;
  // Set when the last open failed: with no earlier file the error stands alone, without the
  // loading box of a file that will never arrive.
  rt::Signal<bool> open_failed(false);

  // The handler and the answer callbacks hold copies of the signals, which refer to the same state
  // as the ones the regions read.
  auto pick = [=](const rt::Event&) {
    rt::batch([&] {
      busy.set(true);
      error.set(std::nullopt);
      // Cleared on each new pick. After a first file failed to open, cancelling the next dialog
      // therefore brings the prompt back: no error, no failed open, nothing selected.
      open_failed.set(false);
    });
    invoke_as(
        cmd::pick_file,
        [=](std::optional<std::string> path) {
          // No path means nothing was chosen: only `busy` ends, and a file opened earlier stays on
          // the screen.
          if (!path) {
            busy.set(false);
            return;
          }
          // Both answers below use this copy, so the metadata is stored with the path it was asked
          // for.
          std::string chosen = *path;
          // With no file opened yet, this switches the content region to its loading box. `busy`
          // stays true until open_file has answered, so the button cannot start a second pick in
          // between.
          selected.set(chosen);
          invoke_as(
              cmd::open_file, {arg::path(chosen)},
              [=](BookMetadata info) {
                // One step, so the new preview and the enabled button appear together.
                rt::batch([&] {
                  opened.set(Opened{chosen, std::move(info)});
                  busy.set(false);
                });
              },
              [=](Failure f) {
                rt::batch([&] {
                  error.set(text::kOpenFailed + f.text);
                  open_failed.set(true);
                  // The selection goes back to the file still shown, if any.
                  const auto& shown = opened.get_untracked();
                  // With A shown and B failing to open, the error is about B while `selected`
                  // returns to A, whose preview never left. With no earlier file it becomes empty.
                  selected.set(shown ? std::optional<std::string>(shown->path) : std::nullopt);
                  busy.set(false);
                });
              });
        },
        [=](Failure f) {
          // `selected` and `open_failed` are left alone here: no file was tried, so the earlier
          // preview or the prompt stays below the error.
          rt::batch([&] {
            error.set(text::kPickFailed + f.text);
            busy.set(false);
          });
        });
  };

  El picker("div");
  picker.cls("file-picker-section")
      .child(El("h3").text(text::kPickHeading))
      .child(El("p").cls("supported-formats").text(text::kSupportedFormats))
      .child(El("button")
                 .cls("pick-file-btn")
                 .prop_dyn_bool("disabled", [busy] { return busy.get(); })
                 .text_dyn(
                     [busy] { return std::string(busy.get() ? text::kPickBusy : text::kPickFile); })
                 .on("click", pick))
      .region([error]() -> std::optional<El> {
        const auto& e = error.get();
        if (!e) return std::nullopt;
        return El("div").cls("error-message").text(*e);
      });

  auto on_read_file = p.on_read_file;
  El content("div");
  content.cls("local-file-content")
      .child(picker)
      .region([opened, selected, open_failed, on_read_file]() -> std::optional<El> {
        // Tested first, so an earlier preview stays up while another file is being opened or after
        // that one failed.
        if (const auto& o = opened.get()) return preview(*o, on_read_file);
        // Without this test the prompt below would appear next to the error, since a failed first
        // open has also emptied `selected`.
        if (open_failed.get()) return std::nullopt;
        if (selected.get()) return El("div").cls("loading").text(text::kLoadingFileInfo);
        return El("div")
            .cls("empty-state")
            .child(El("div").cls("empty-icon").text(text::kEmptyIcon))
            .child(El("p").text(text::kPickPrompt));
      });

  return El("div")
      .cls("local-file-view")
      .child(El("header")
                 .cls("detail-header")
                 .child(back_button(p.on_back))
                 .child(El("h2").text(text::kLocalFilesHeading)))
      .child(content);
}

// The format fixes the reading once, when the view is built, and with it the controls and the
// single read at the end. The body region follows `loading`, `error` and `text_value`, which the
// answer fills in later.
El local_file_reader_view(LocalFileReaderProps p) {
  rt::Signal<std::optional<std::string>> text_value;
  // Starts true so that the body shows the loading box, not the no-content box, until the read is
  // settled. Each branch of the read below has to end it.
  rt::Signal<bool> loading(true);
  rt::Signal<std::optional<std::string>> error;
  rt::Signal<std::size_t> page(0);
  rt::Signal<std::vector<std::string>> pages;  // nothing fills it yet
  const std::string format = p.format;
  // Nothing for a format that no row names: it gets the plain text page and a message.
  const std::optional<Reading> reading = reading_of(format);
  // Comparing an empty optional with a value gives false, so an unnamed format sets none of these
  // three flags.
  const bool page_mode = reading == Reading::archive_message || reading == Reading::pdf_message;
  const bool whole = reading == Reading::text_whole;
  const bool epub = reading == Reading::epub_chapter;

  El controls("div");
  controls.cls("reader-controls");
  if (page_mode) {
    El prev("button");
    prev.text(text::kPrevChapter)
        .prop_dyn_bool("disabled", [page] { return !can_go_prev(page.get()); })
        .on("click", [page](const rt::Event&) { page.set(prev_page(page.get_untracked())); });
    El next("button");
    next.text(text::kNextChapter)
        .prop_dyn_bool("disabled",
                       [page, pages] { return !can_go_next(page.get(), pages.get().size()); })
        .on("click", [page, pages](const rt::Event&) {
          page.set(next_page(page.get_untracked(), pages.get_untracked().size()));
        });
    El info("span");
    info.text_dyn([page, pages] {
      return text::kPageWord + page_number_text(page.get()) + text::kPageOf +
             std::to_string(pages.get().size());
    });
    controls.child(El("div").child(prev).child(info).child(next));
  } else {
    controls.child(El("span"));
  }

  El body("div");
  body.cls("reader-content")
      .region([loading, error, text_value, whole, epub]() -> std::optional<El> {
        // The order matters: the text is empty both while loading and after an error, so it is
        // looked at last.
        if (loading.get()) return El("div").cls("loading").text(text::kLoadingFile);
        if (const auto& e = error.get())
          return El("div")
              .cls("error")
              .child(El("h3").text(text::kErrorHeading))
              .child(El("p").text(*e));
        const auto& t = text_value.get();
        // Reached when the loading ended with neither text nor error, as when an EPUB answer does
        // not read as a chapter.
        if (!t) return El("div").cls("empty").text(text::kNoContent);
        // Only text_whole goes in unchanged; plain text and an EPUB chapter both pass through
        // to_paragraphs first.
        auto shown = text_reader(whole ? *t : to_paragraphs(*t));
        // Markup that cannot be cleaned is never shown: the read fails with the reason.
        if (!shown)
          return El("div")
              .cls("error")
              .child(El("h3").text(text::kErrorHeading))
              .child(El("p").text((epub ? text::kEpubFailed : text::kReadFailed) + shown.error()));
        return std::move(*shown);
      });

  // Reads once, by format.
  auto fail_with = [loading, error](std::string message) {
    // Batched so that the body goes from the loading box straight to the message.
    rt::batch([&] {
      error.set(std::move(message));
      loading.set(false);
    });
  };
  // Both kinds are read by the same command; they differ only in the body region, through `whole`.
  if (reading == Reading::text_paragraphs || reading == Reading::text_whole) {
    invoke_as(
        cmd::read_text_file, {arg::path(p.file_path)},
        [text_value, loading](std::string t) {
          rt::batch([&] {
            text_value.set(std::move(t));
            loading.set(false);
          });
        },
        [fail_with](Failure f) { fail_with(text::kReadFailed + f.text); });
  } else if (epub) {
    // Asks for the chapter at index 0 only. `f.rejected` tells the back end's own error, which is
    // shown, from an answer that could not be read.
    invoke_as(
        cmd::read_epub_chapter, {arg::path(p.file_path), arg::chapter_index(0)},
        [text_value, loading](EpubChapter c) {
          rt::batch([&] {
            text_value.set(std::move(c.content));
            loading.set(false);
          });
        },
        [loading, fail_with](Failure f) {
          // An answer that does not read as a chapter has no text to show.
          if (f.rejected)
            fail_with(text::kEpubFailed + f.text);
          else
            loading.set(false);
        });
  } else if (reading == Reading::archive_message) {
    // No command is sent for this kind: the message is set while the view is still being built.
    fail_with(text::kArchiveUnsupported);
  } else if (reading == Reading::pdf_message) {
    // No reading path: said plainly instead of loading for ever.
    fail_with(text::kPdfUnsupported);
  } else {
    // The format is named in the message as the caller gave it.
    fail_with(text::kFormatUnsupported + format);
  }

  El header("header");
  header.cls("reader-header")
      .child(back_button(p.on_back))
      .child(El("h2").cls("reader-title").text(p.file_path))
      .child(controls);
  return El("div").cls("reader-view").child(header).child(body);
}

}  // namespace app
