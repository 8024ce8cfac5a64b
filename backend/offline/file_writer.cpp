#include "backend/offline/file_writer.hpp"

#include <charconv>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/models/text_form.hpp"
#include "backend/offline/offline_storage.hpp"

namespace offline {
namespace {

class Writer {
 public:
  // Pretty: nlohmann's dump(2); otherwise its compact dump(). With `replace_invalid`, a text
  // that is not UTF-8 is written as nlohmann writes it with replacement characters, instead of
  // failing the whole.
  Writer(bool pretty, bool replace_invalid) : pretty_(pretty), replace_invalid_(replace_invalid) {}

  // Where the next text goes; the writer's place in the document is kept across targets.
  void into(std::string& out) { out_ = &out; }

  void open(char bracket) {
    *out_ += bracket;
    ++depth_;
    first_ = true;
  }
  void close(char bracket) {
    --depth_;
    if (!first_) newline();  // a non-empty container closes on a line of its own
    *out_ += bracket;
    first_ = false;
  }
  void key(std::string_view name) {
    element();
    string(name);
    if (pretty_) {
      *out_ += ": ";
    } else {
      *out_ += ':';
    }
  }
  void element() {
    if (!first_) *out_ += ',';
    newline();
    first_ = false;
  }
  void string(std::string_view text) {
    if (append_json_string(*out_, text)) return;
    if (!replace_invalid_) {
      failed_ = true;
      return;
    }
    *out_ += nlohmann::json(std::string(text))
                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  void number(std::int32_t value) {
    char buffer[16];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out_->append(buffer, end);
  }
  void boolean(bool value) { *out_ += value ? "true" : "false"; }
  void null() { *out_ += "null"; }
  bool failed() const { return failed_; }

 private:
  void newline() {
    if (!pretty_) return;
    *out_ += '\n';
    out_->append(static_cast<std::size_t>(depth_) * 2, ' ');
  }

  std::string* out_ = nullptr;
  bool pretty_;
  bool replace_invalid_;
  int depth_ = 0;
  bool first_ = true;
  bool failed_ = false;
};

void write_text_field(Writer& w, std::string_view key, std::string_view text) {
  w.key(key);
  w.string(text);
}

void write_chapter(Writer& w, const OfflineChapter& chapter) {
  w.element();
  w.open('{');
  write_text_field(w, "id", chapter.id);
  w.key("chapter_number");
  w.number(chapter.chapter_number);
  write_text_field(w, "title", chapter.title);
  write_text_field(w, "content", chapter.content);
  w.key("is_manga");
  w.boolean(chapter.is_manga);
  w.close('}');
}

// The novel's object up to its "chapters" key.
void write_novel_head(Writer& w, const OfflineNovel& novel) {
  auto optional_text = [&](std::string_view key, const std::optional<std::string>& text) {
    w.key(key);
    if (text) {
      w.string(*text);
    } else {
      w.null();
    }
  };
  w.open('{');
  write_text_field(w, "id", novel.id);
  write_text_field(w, "title", novel.title);
  write_text_field(w, "author", novel.author);
  optional_text("cover_image", novel.cover_image);
  w.key("page_count");
  w.number(novel.page_count);
  write_text_field(w, "format", novel.format);
  optional_text("description", novel.description);
  w.key("tags");
  w.open('[');
  for (const auto& tag : novel.tags) {
    w.element();
    w.string(tag);
  }
  w.close(']');
  w.key("chapters");
}

std::size_t estimated_size(const OfflineNovel& novel) {
  std::size_t size = 512 + novel.id.size() + novel.title.size() + novel.author.size() +
                     novel.format.size() + novel.cover_image.value_or("").size() +
                     novel.description.value_or("").size();
  for (const auto& tag : novel.tags) size += tag.size() + 16;
  for (const auto& chapter : novel.chapters) {
    size += 256 + chapter.id.size() + chapter.title.size() + chapter.content.size() +
            chapter.content.size() / 16;
  }
  return size;
}

// Slack for the room one block of a string's escaping asks for.
constexpr std::size_t kSlack = 64 * 1024;

}  // namespace

bool append_json_string(std::string& out, std::string_view text) {
  return models::text::append_checked_json_string(out, text);
}

namespace {

// The store's pretty file form, or the novels' compact array, written one step at a time: the
// document's head, then each novel's head, each chapter, each novel's end, and the document's
// end. A piece is the steps that fill at least `piece_size` bytes.
class NovelsPieces final : public common::TextPieces {
 public:
  struct Entry {
    std::string_view key;  // the map's key, in the file form
    const OfflineNovel* novel;
  };

  // The file form of `entries`; a text that is not UTF-8 stops the pieces, incomplete.
  NovelsPieces(std::vector<Entry> entries, std::size_t piece_size)
      : entries_(std::move(entries)), piece_size_(piece_size), keyed_(true), writer_(true, false) {}
  // The answers' array form of `novels`, which the pieces keep until each is written; a text
  // that is not UTF-8 is written with replacement characters.
  NovelsPieces(NovelsSnapshot novels, std::size_t piece_size)
      : kept_(std::move(novels)), piece_size_(piece_size), keyed_(false), writer_(false, true) {
    entries_.reserve(kept_.size());
    for (const auto& novel : kept_) entries_.push_back({{}, novel.get()});
  }

  bool next(std::string& out) override {
    const std::size_t start = out.size();
    writer_.into(out);
    while (step_ != Step::done && out.size() - start < piece_size_) step();
    if (writer_.failed()) {
      out.resize(start);
      step_ = Step::done;
      return false;
    }
    return out.size() > start;
  }
  bool complete() const override { return !writer_.failed(); }

 private:
  enum class Step : unsigned char { open, novel, chapters, close, done };

  void step() {
    Writer& w = writer_;
    switch (step_) {
      case Step::open:
        w.open(keyed_ ? '{' : '[');
        if (keyed_) {
          w.key("novels");
          w.open('{');
        }
        step_ = Step::novel;
        break;
      case Step::novel:
        if (novel_ == entries_.size()) {
          step_ = Step::close;
          break;
        }
        if (keyed_) {
          w.key(entries_[novel_].key);
        } else {
          w.element();
        }
        write_novel_head(w, *entries_[novel_].novel);
        w.open('[');
        chapter_ = 0;
        step_ = Step::chapters;
        break;
      case Step::chapters:
        if (const auto& chapters = entries_[novel_].novel->chapters; chapter_ < chapters.size()) {
          write_chapter(w, chapters[chapter_++]);
          break;
        }
        w.close(']');
        w.close('}');
        // Written: the store, or another snapshot, may still hold the novel; these need it no more.
        if (!kept_.empty()) kept_[novel_].reset();
        ++novel_;
        step_ = Step::novel;
        break;
      case Step::close:
        if (keyed_) {
          w.close('}');
          w.close('}');
        } else {
          w.close(']');
        }
        step_ = Step::done;
        break;
      case Step::done: break;
    }
    if (w.failed()) step_ = Step::done;
  }

  NovelsSnapshot kept_;
  std::vector<Entry> entries_;
  std::size_t piece_size_;
  bool keyed_;
  Writer writer_;
  Step step_ = Step::open;
  std::size_t novel_ = 0;
  std::size_t chapter_ = 0;
};

std::vector<NovelsPieces::Entry> entries_of(const OfflineStorage& store) {
  std::vector<NovelsPieces::Entry> entries;
  entries.reserve(store.novels.size());
  for (const auto& [key, novel] : store.novels) entries.push_back({key, novel.get()});
  return entries;
}

constexpr std::string_view kNotUtf8 = "a text is not valid UTF-8";

}  // namespace

std::unique_ptr<common::TextPieces> pretty_store_pieces(const OfflineStorage& store,
                                                        std::size_t piece_size) {
  return std::make_unique<NovelsPieces>(entries_of(store), piece_size);
}

std::string_view incomplete_pieces_reason() { return kNotUtf8; }

std::unique_ptr<common::TextPieces> compact_novels_pieces(NovelsSnapshot novels,
                                                          std::size_t piece_size) {
  return std::make_unique<NovelsPieces>(std::move(novels), piece_size);
}

std::string write_compact(NovelsSnapshot novels) {
  std::string out;
  std::size_t size = kSlack;
  for (const auto& novel : novels) size += estimated_size(*novel);
  out.reserve(size);
  NovelsPieces(std::move(novels), std::numeric_limits<std::size_t>::max()).drain_into(out);
  return out;
}

}  // namespace offline
