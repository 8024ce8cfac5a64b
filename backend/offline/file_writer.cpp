#include "backend/offline/file_writer.hpp"

#include <limits>
#include <vector>

#include "backend/offline/offline_storage.hpp"
#include "common/json_text_writer.hpp"

namespace offline {
namespace {

using Writer = common::json::JsonTextWriter;

// About how much text a value takes, from the sizes of its strings: room to reserve, no more.
class SizeEstimate final : public common::json::TextWriter {
 public:
  std::size_t bytes = 0;

  void begin_object() override { bytes += 2; }
  void key(std::string_view name) override { bytes += name.size() + 8; }
  void end_object() override {}
  void begin_array() override { bytes += 2; }
  void element() override { bytes += 8; }
  void end_array() override {}
  // Escapes are rare in prose: a sixteenth more.
  void string(std::string_view text) override { bytes += text.size() + text.size() / 16 + 2; }
  void integer(std::int64_t) override { bytes += 20; }
  void unsigned_integer(std::uint64_t) override { bytes += 20; }
  void number(double) override { bytes += 24; }
  void boolean(bool) override { bytes += 5; }
  void null() override { bytes += 4; }
};

// Slack for the room one block of a string's escaping asks for.
constexpr std::size_t kSlack = 64 * 1024;

// The store's pretty file form, or the novels' compact array, written one step at a time: the
// document's head, then each novel's members through its table, the elements of a list member
// (a novel's chapters) one step each, and the document's end. A piece is the steps that fill at
// least `piece_size` bytes.
class NovelsPieces final : public common::TextPieces {
 public:
  struct Entry {
    std::string_view key;  // the map's key, in the file form
    const OfflineNovel* novel;
  };

  // The file form of `entries`; a text that is not UTF-8 stops the pieces, incomplete.
  NovelsPieces(std::vector<Entry> entries, std::size_t piece_size)
      : entries_(std::move(entries)),
        piece_size_(piece_size),
        keyed_(true),
        writer_(Writer::Layout::indented, Writer::NotUtf8::fail) {}
  // The answers' array form of `novels`, which the pieces keep until each is written; a text
  // that is not UTF-8 is written with replacement characters.
  NovelsPieces(NovelsSnapshot novels, std::size_t piece_size)
      : kept_(std::move(novels)),
        piece_size_(piece_size),
        keyed_(false),
        writer_(Writer::Layout::compact, Writer::NotUtf8::replace) {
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
  enum class Step : unsigned char { open, novel, members, elements, close, done };

  const std::vector<common::json::Field<OfflineNovel>>& fields() const {
    return OfflineNovel::json_record().fields();
  }

  void step() {
    Writer& w = writer_;
    switch (step_) {
      case Step::open:
        if (keyed_) {
          w.begin_object();
          w.key("novels");
          w.begin_object();
        } else {
          w.begin_array();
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
        w.begin_object();
        field_ = 0;
        step_ = Step::members;
        break;
      case Step::members:
        members();
        break;
      case Step::elements: {
        const OfflineNovel& novel = *entries_[novel_].novel;
        const auto& f = fields()[field_];
        if (element_ < *f.list_size(novel)) {
          w.element();
          f.write_element(novel, element_++, w);
          break;
        }
        w.end_array();
        ++field_;
        step_ = Step::members;
        break;
      }
      case Step::close:
        if (keyed_) {
          w.end_object();
          w.end_object();
        } else {
          w.end_array();
        }
        step_ = Step::done;
        break;
      case Step::done:
        break;
    }
    if (w.failed()) step_ = Step::done;
  }

  // The novel's members up to its next list, or to its end.
  void members() {
    Writer& w = writer_;
    const OfflineNovel& novel = *entries_[novel_].novel;
    for (; field_ < fields().size(); ++field_) {
      const auto& f = fields()[field_];
      if (f.omitted(novel)) continue;
      if (f.list_size(novel)) {
        w.key(f.key());
        w.begin_array();
        element_ = 0;
        step_ = Step::elements;
        return;
      }
      f.write_member(novel, w);
    }
    w.end_object();
    // Written: the store, or another snapshot, may still hold the novel; these need it no more.
    if (!kept_.empty()) kept_[novel_].reset();
    ++novel_;
    step_ = Step::novel;
  }

  NovelsSnapshot kept_;
  std::vector<Entry> entries_;
  std::size_t piece_size_;
  bool keyed_;
  Writer writer_;
  Step step_ = Step::open;
  std::size_t novel_ = 0;
  std::size_t field_ = 0;
  std::size_t element_ = 0;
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

std::string_view incomplete_pieces_reason() {
  return kNotUtf8;
}

std::unique_ptr<common::TextPieces> compact_novels_pieces(NovelsSnapshot novels,
                                                          std::size_t piece_size) {
  return std::make_unique<NovelsPieces>(std::move(novels), piece_size);
}

std::string write_compact(NovelsSnapshot novels) {
  SizeEstimate size;
  for (const auto& novel : novels) common::json::write_text(size, *novel);
  std::string out;
  out.reserve(size.bytes + kSlack);
  NovelsPieces(std::move(novels), std::numeric_limits<std::size_t>::max()).drain_into(out);
  return out;
}

}  // namespace offline
