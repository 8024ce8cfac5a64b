// The pages of a novel, the reader, the profile and local files are built by their own views;
// until they land, each shows its frame and its way back so that navigation never traps.
#include "ui/app/texts.hpp"
#include "ui/app/views.hpp"

namespace app {

using rt::El;

namespace {

El back_button(Callback on_back) {
  return El("button").cls("back-btn").text(text::kBack).on("click", [on_back](const rt::Event&) {
    if (on_back) on_back();
  });
}

}  // namespace

El novel_detail_view(NovelDetailProps p) {
  return El("div")
      .cls("novel-detail-view")
      .child(El("header").cls("detail-header").child(back_button(p.on_back)))
      .child(El("div").cls("detail-content").child(El("h1").cls("detail-title").text(p.novel.title)));
}

El reader_view(ReaderProps p) {
  return El("div")
      .cls("reader-view")
      .child(El("header")
                 .cls("reader-header")
                 .child(back_button(p.on_back))
                 .child(El("h2").cls("reader-title").text(p.chapter.title)));
}

El profile_view(ProfileProps p) {
  return El("div").cls("profile-view").child(El("header").cls("profile-header").child(back_button(p.on_back)));
}

El local_file_view(LocalFileProps p) {
  return El("div").cls("local-file-view").child(El("header").cls("detail-header").child(back_button(p.on_back)));
}

El local_file_reader_view(LocalFileReaderProps p) {
  return El("div")
      .cls("reader-view")
      .child(El("header")
                 .cls("reader-header")
                 .child(back_button(p.on_back))
                 .child(El("h2").cls("reader-title").text(p.file_path)));
}

}  // namespace app
