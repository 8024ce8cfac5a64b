#include "backend/offline/file_writer.hpp"

#include <charconv>

#include "backend/models/text_form.hpp"
#include "backend/offline/offline_storage.hpp"

namespace offline {
namespace {

class Writer {
 public:
  // Pretty: nlohmann's dump(2); otherwise its compact dump().
  Writer(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  void open(char bracket) {
    out_ += bracket;
    ++depth_;
    first_ = true;
  }
  void close(char bracket) {
    --depth_;
    if (!first_) newline();  // a non-empty container closes on a line of its own
    out_ += bracket;
    first_ = false;
  }
  void key(std::string_view name) {
    element();
    string(name);
    if (pretty_) {
      out_ += ": ";
    } else {
      out_ += ':';
    }
  }
  void element() {
    if (!first_) out_ += ',';
    newline();
    first_ = false;
  }
  void string(std::string_view text) {
    if (!append_json_string(out_, text)) failed_ = true;
  }
  void number(std::int32_t value) {
    char buffer[16];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out_.append(buffer, end);
  }
  void boolean(bool value) { out_ += value ? "true" : "false"; }
  void null() { out_ += "null"; }
  bool failed() const { return failed_; }

 private:
  void newline() {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
  }

  std::string& out_;
  bool pretty_;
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

void write_novel(Writer& w, const OfflineNovel& novel) {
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
  w.open('[');
  for (const auto& chapter : novel.chapters) write_chapter(w, chapter);
  w.close(']');
  w.close('}');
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

std::expected<std::string, std::string> write_pretty(const OfflineStorage& store) {
  std::string out;
  std::size_t size = kSlack;
  for (const auto& [key, novel] : store.novels) size += key.size() + estimated_size(novel);
  out.reserve(size);
  Writer w(out, /*pretty=*/true);
  w.open('{');
  w.key("novels");
  w.open('{');
  for (const auto& [key, novel] : store.novels) {
    w.key(key);
    write_novel(w, novel);
  }
  w.close('}');
  w.close('}');
  if (w.failed()) return std::unexpected(std::string("a text is not valid UTF-8"));
  return out;
}

std::expected<std::string, std::string> write_compact(std::span<const OfflineNovel* const> novels) {
  std::string out;
  std::size_t size = kSlack;
  for (const auto* novel : novels) size += estimated_size(*novel);
  out.reserve(size);
  Writer w(out, /*pretty=*/false);
  w.open('[');
  for (const auto* novel : novels) {
    w.element();
    write_novel(w, *novel);
  }
  w.close(']');
  if (w.failed()) return std::unexpected(std::string("a text is not valid UTF-8"));
  return out;
}

}  // namespace offline
