#include "ui/app/pure/records.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace app {
namespace {

using Json = nlohmann::json;

// Replaces invalid UTF-8 rather than failing: text from the page may hold lone surrogates.
template <class J>
std::string dump(const J& j) {
  return j.dump(-1, ' ', false, J::error_handler_t::replace);
}
std::string quote(const std::string& s) { return dump(Json(s)); }

// How a value that is not of the expected kind is named in the diagnostic.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}
std::string invalid_type(const Json& v, const char* expected) {
  return "invalid type: " + describe(v) + ", expected " + expected;
}

// Reads one value of a kind; on failure sets `err` (the first failure wins).
struct Kinds {
  std::string* err;
  bool fail(std::string e) {
    if (err->empty()) *err = std::move(e);
    return false;
  }
  bool text(const Json& v, std::string& out) {
    if (!v.is_string()) return fail(invalid_type(v, "a string"));
    out = v.get<std::string>();
    return true;
  }
  bool boolean(const Json& v, bool& out) {
    if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
    out = v.get<bool>();
    return true;
  }
  template <class I>
  bool integer(const Json& v, I& out, const char* name) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
        return fail("invalid value: integer `" + v.dump() + "`, expected " + name);
      out = static_cast<I>(u);
      return true;
    }
    if (v.is_number_integer()) {
      auto i = v.get<std::int64_t>();
      if (i < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
          (i > 0 && static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<I>::max())))
        return fail("invalid value: integer `" + v.dump() + "`, expected " + name);
      out = static_cast<I>(i);
      return true;
    }
    return fail(invalid_type(v, name));
  }
  template <class F>
  bool floating(const Json& v, F& out, const char* name) {
    if (!v.is_number()) return fail(invalid_type(v, name));
    out = static_cast<F>(v.get<double>());
    return true;
  }
  bool texts(const Json& v, std::vector<std::string>& out) {
    if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
    out.clear();
    for (const Json& e : v) {
      std::string s;
      if (!text(e, s)) return false;
      out.push_back(std::move(s));
    }
    return true;
  }
};

// Reads the fields of one record from an object, in declaration order of the calls.
class Fields {
 public:
  Fields(const Json& obj, const char* record) : obj_(obj), kinds_{&err_} {
    if (!obj.is_object()) kinds_.fail(invalid_type(obj, record));
  }
  const Json* find(const char* key) {
    if (!err_.empty()) return nullptr;
    auto it = obj_.find(key);
    return it == obj_.end() ? nullptr : &*it;
  }
  void missing(const char* key) {
    if (missing_.empty()) missing_ = std::string("missing field `") + key + "`";
  }
  template <class F>
  void req(const char* key, F&& read) {
    if (const Json* v = find(key))
      read(*v);
    else if (err_.empty())
      missing(key);
  }
  template <class F>
  void def(const char* key, F&& read) {
    if (const Json* v = find(key)) read(*v);
  }
  template <class F>
  void opt(const char* key, F&& read) {
    if (const Json* v = find(key); v && !v->is_null()) read(*v);
  }
  void req_text(const char* k, std::string& o) { req(k, [&](const Json& v) { kinds_.text(v, o); }); }
  void def_text(const char* k, std::string& o) { def(k, [&](const Json& v) { kinds_.text(v, o); }); }
  void opt_text(const char* k, std::optional<std::string>& o) {
    opt(k, [&](const Json& v) {
      std::string s;
      if (kinds_.text(v, s)) o = std::move(s);
    });
  }
  void req_bool(const char* k, bool& o) { req(k, [&](const Json& v) { kinds_.boolean(v, o); }); }
  template <class I>
  void req_int(const char* k, I& o, const char* name) {
    req(k, [&](const Json& v) { kinds_.integer(v, o, name); });
  }
  template <class I>
  void def_int(const char* k, I& o, const char* name) {
    def(k, [&](const Json& v) { kinds_.integer(v, o, name); });
  }
  Kinds& kinds() { return kinds_; }
  // The first type error, else the first missing key, else empty.
  std::string error() const { return err_.empty() ? missing_ : err_; }

 private:
  const Json& obj_;
  std::string err_, missing_;
  Kinds kinds_;
};

std::optional<Json> parse(std::string_view text, std::string& err) {
  Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) {
    err = "invalid JSON";
    return std::nullopt;
  }
  return j;
}

std::string novel_fields(const Json& j, Novel& n) {
  Fields f(j, "struct Novel");
  f.opt_text("_id", n.id);
  f.req_text("title", n.title);
  f.req_text("type", n.type);
  f.def_text("alt", n.alt);
  f.def_text("coverUrl", n.cover_url);
  f.def_text("description", n.description);
  f.def_text("author", n.author);
  f.def_text("artist", n.artist);
  f.def_text("status", n.status);
  f.opt_text("releaseYear", n.release_year);
  f.def("genres", [&](const Json& v) { f.kinds().texts(v, n.genres); });
  f.def("tags", [&](const Json& v) { f.kinds().texts(v, n.tags); });
  f.def_int("views", n.views, "i64");
  f.def_int("chapters", n.chapters, "i32");
  f.def("rating", [&](const Json& v) { f.kinds().floating(v, n.rating, "f64"); });
  return f.error();
}

std::string user_fields(const Json& j, User& u) {
  Fields f(j, "struct User");
  f.opt_text("_id", u.id);
  f.req_text("username", u.username);
  f.req_text("email", u.email);
  f.req_text("role", u.role);
  f.opt_text("avatarUrl", u.avatar_url);
  f.req_int("xp", u.xp, "i32");
  f.req_int("level", u.level, "i32");
  f.req_int("coins", u.coins, "i32");
  f.def_text("password", u.password);
  return f.error();
}

std::string chapter_info_fields(const Json& j, ChapterInfo& c) {
  Fields f(j, "struct ChapterInfo");
  f.req_text("id", c.id);
  f.req_text("chapter", c.chapter);
  f.req_text("title", c.title);
  f.req_int("volume", c.volume, "i32");
  f.req_bool("is_paid", c.is_paid);
  f.req_bool("is_pending", c.is_pending);
  f.req_int("views", c.views, "i64");
  return f.error();
}

std::string chapter_content_fields(const Json& j, ChapterContent& c) {
  Fields f(j, "struct ChapterContent");
  f.req_text("title", c.title);
  f.req_text("content", c.content);
  f.req("pages", [&](const Json& v) { f.kinds().texts(v, c.pages); });
  f.req_bool("is_paid", c.is_paid);
  f.req_int("price", c.price, "i32");
  return f.error();
}

std::string login_response_fields(const Json& j, LoginResponse& r) {
  Fields f(j, "struct LoginResponse");
  f.req_bool("success", r.success);
  f.opt("user", [&](const Json& v) {
    User u;
    std::string e = user_fields(v, u);
    if (e.empty())
      r.user = std::move(u);
    else
      f.kinds().fail(e);
  });
  f.req_text("message", r.message);
  return f.error();
}

std::string reading_list_fields(const Json& j, ReadingListItem& r) {
  Fields f(j, "struct ReadingListItem");
  f.opt_text("_id", r.id);
  f.req_text("user_id", r.user_id);
  f.req_text("novel_id", r.novel_id);
  f.req_text("status", r.status);
  f.opt_text("addedAt", r.added_at);
  f.opt_text("novel_title", r.novel_title);
  f.opt_text("novel_cover", r.novel_cover);
  f.opt_text("novel_author", r.novel_author);
  f.opt("rating", [&](const Json& v) {
    float x = 0;
    if (f.kinds().floating(v, x, "f32")) r.rating = x;
  });
  return f.error();
}

std::string notification_fields(const Json& j, NotificationItem& n) {
  Fields f(j, "struct NotificationItem");
  f.opt_text("_id", n.id);
  f.req_text("userId", n.user_id);
  f.req_text("type", n.type);
  f.req_text("title", n.title);
  f.req_text("message", n.message);
  f.req_bool("isRead", n.is_read);
  f.opt_text("createdAt", n.created_at);
  f.opt_text("novel_id", n.novel_id);
  f.opt_text("novel_title", n.novel_title);
  f.opt_text("chapter_number", n.chapter_number);
  return f.error();
}

std::string offline_chapter_fields(const Json& j, OfflineChapter& c) {
  Fields f(j, "struct OfflineChapter");
  f.req_text("id", c.id);
  f.req_text("title", c.title);
  f.req_text("content", c.content);
  f.req_int("chapter_number", c.chapter_number, "i32");
  f.req_bool("is_manga", c.is_manga);
  return f.error();
}

template <class T>
std::string list_of(const Json& j, std::vector<T>& out, std::string (*item)(const Json&, T&));

std::string offline_novel_fields(const Json& j, OfflineNovel& n) {
  Fields f(j, "struct OfflineNovel");
  f.req_text("id", n.id);
  f.req_text("title", n.title);
  f.req_text("author", n.author);
  f.opt_text("cover_image", n.cover_image);
  f.opt_text("description", n.description);
  f.req_text("format", n.format);
  f.req_int("page_count", n.page_count, "i32");
  f.req("tags", [&](const Json& v) { f.kinds().texts(v, n.tags); });
  f.req("chapters", [&](const Json& v) {
    std::string e = list_of(v, n.chapters, offline_chapter_fields);
    if (!e.empty()) f.kinds().fail(e);
  });
  return f.error();
}

std::string book_metadata_fields(const Json& j, BookMetadata& b) {
  Fields f(j, "struct BookMetadata");
  f.opt_text("id", b.id);
  f.req_text("title", b.title);
  f.req_text("author", b.author);
  f.opt_text("cover_image", b.cover_image);
  f.req_int("page_count", b.page_count, "u32");
  f.req_text("format", b.format);
  return f.error();
}

template <class T>
std::string list_of(const Json& j, std::vector<T>& out, std::string (*item)(const Json&, T&)) {
  if (!j.is_array()) return invalid_type(j, "a sequence");
  out.clear();
  out.reserve(j.size());
  for (const Json& e : j) {
    T v;
    std::string err = item(e, v);
    if (!err.empty()) return err;
    out.push_back(std::move(v));
  }
  return {};
}

template <class T>
Result<T> read_one(std::string_view text, std::string (*fields)(const Json&, T&)) {
  std::string err;
  auto j = parse(text, err);
  if (!j) return Result<T>::fail(err);
  T v;
  err = fields(*j, v);
  if (!err.empty()) return Result<T>::fail(err);
  return Result<T>::ok(std::move(v));
}

template <class T>
Result<std::vector<T>> read_list(std::string_view text, std::string (*fields)(const Json&, T&)) {
  std::string err;
  auto j = parse(text, err);
  if (!j) return Result<std::vector<T>>::fail(err);
  std::vector<T> v;
  err = list_of(*j, v, fields);
  if (!err.empty()) return Result<std::vector<T>>::fail(err);
  return Result<std::vector<T>>::ok(std::move(v));
}

Json opt_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

Result<Novel> read_novel(std::string_view j) { return read_one(j, novel_fields); }
Result<std::vector<Novel>> read_novel_list(std::string_view j) { return read_list(j, novel_fields); }
Result<User> read_user(std::string_view j) { return read_one(j, user_fields); }
Result<std::optional<User>> read_optional_user(std::string_view text) {
  std::string err;
  auto j = parse(text, err);
  if (!j) return Result<std::optional<User>>::fail(err);
  if (j->is_null()) return Result<std::optional<User>>::ok(std::nullopt);
  User u;
  err = user_fields(*j, u);
  if (!err.empty()) return Result<std::optional<User>>::fail(err);
  return Result<std::optional<User>>::ok(std::move(u));
}
Result<ChapterInfo> read_chapter_info(std::string_view j) { return read_one(j, chapter_info_fields); }
Result<std::vector<ChapterInfo>> read_chapter_info_list(std::string_view j) {
  return read_list(j, chapter_info_fields);
}
Result<ChapterContent> read_chapter_content(std::string_view j) {
  return read_one(j, chapter_content_fields);
}
Result<LoginResponse> read_login_response(std::string_view j) {
  return read_one(j, login_response_fields);
}
Result<std::vector<ReadingListItem>> read_reading_list(std::string_view j) {
  return read_list(j, reading_list_fields);
}
Result<std::vector<NotificationItem>> read_notification_list(std::string_view j) {
  return read_list(j, notification_fields);
}
Result<std::vector<OfflineNovel>> read_offline_novel_list(std::string_view j) {
  return read_list(j, offline_novel_fields);
}
Result<BookMetadata> read_book_metadata(std::string_view j) {
  return read_one(j, book_metadata_fields);
}

Result<bool> read_bool(std::string_view text) {
  std::string err;
  auto j = parse(text, err);
  if (!j) return Result<bool>::fail(err);
  if (!j->is_boolean()) return Result<bool>::fail(invalid_type(*j, "a boolean"));
  return Result<bool>::ok(j->get<bool>());
}

Result<std::string> read_text(std::string_view text) {
  std::string err;
  auto j = parse(text, err);
  if (!j) return Result<std::string>::fail(err);
  if (!j->is_string()) return Result<std::string>::fail(invalid_type(*j, "a string"));
  return Result<std::string>::ok(j->get<std::string>());
}

Result<std::optional<std::string>> read_optional_text(std::string_view text) {
  std::string err;
  auto j = parse(text, err);
  using R = Result<std::optional<std::string>>;
  if (!j) return R::fail(err);
  if (j->is_null()) return R::ok(std::nullopt);
  if (!j->is_string()) return R::fail(invalid_type(*j, "a string"));
  return R::ok(j->get<std::string>());
}

std::optional<std::string> read_content_member(std::string_view text) {
  std::string err;
  auto j = parse(text, err);
  if (!j || !j->is_object()) return std::nullopt;
  auto it = j->find("content");
  if (it == j->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string write_novel(const Novel& n) {
  nlohmann::ordered_json o;
  o["_id"] = opt_json(n.id);
  o["title"] = n.title;
  o["type"] = n.type;
  o["alt"] = n.alt;
  o["coverUrl"] = n.cover_url;
  o["description"] = n.description;
  o["author"] = n.author;
  o["artist"] = n.artist;
  o["status"] = n.status;
  o["releaseYear"] = opt_json(n.release_year);
  o["genres"] = n.genres;
  o["tags"] = n.tags;
  o["views"] = n.views;
  o["chapters"] = n.chapters;
  o["rating"] = std::isfinite(n.rating) ? nlohmann::ordered_json(n.rating) : nullptr;
  return dump(o);
}

std::string write_user(const User& u) {
  nlohmann::ordered_json o;
  o["_id"] = opt_json(u.id);
  o["username"] = u.username;
  o["email"] = u.email;
  o["role"] = u.role;
  o["avatarUrl"] = opt_json(u.avatar_url);
  o["xp"] = u.xp;
  o["level"] = u.level;
  o["coins"] = u.coins;
  if (!u.password.empty()) o["password"] = u.password;
  return dump(o);
}

std::string fetch_online_args() { return Args().text("mongoUri", "").str(); }
std::string fetch_chapters_args(const std::string& novel_id) {
  return Args().text("mongoUri", "").text("novelId", novel_id).str();
}
std::string fetch_chapter_content_args(const std::string& chapter_id, bool is_manga) {
  return Args().text("mongoUri", "").text("chapterId", chapter_id).boolean("isManga", is_manga).str();
}

void Args::key(const char* k) {
  if (!body_.empty()) body_ += ',';
  body_ += quote(k);
  body_ += ':';
}
Args& Args::text(const char* k, const std::string& v) {
  key(k);
  body_ += quote(v);
  return *this;
}
Args& Args::boolean(const char* k, bool v) {
  key(k);
  body_ += v ? "true" : "false";
  return *this;
}
Args& Args::integer(const char* k, std::int64_t v) {
  key(k);
  body_ += std::to_string(v);
  return *this;
}
Args& Args::json(const char* k, const std::string& json_text) {
  key(k);
  body_ += json_text;
  return *this;
}

}  // namespace app
