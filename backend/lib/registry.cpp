#include "backend/lib/registry.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "backend/commands/catalogue.hpp"
#include "backend/commands/local_documents.hpp"
#include "backend/commands/notifications.hpp"
#include "backend/commands/offline_library.hpp"
#include "backend/commands/offline_saving.hpp"
#include "backend/commands/probe.hpp"
#include "backend/commands/reading_list.hpp"
#include "backend/commands/session.hpp"
#include "backend/commands/users.hpp"
#include "backend/models/text_form.hpp"
#include "backend/shell/dialog.hpp"
#include "common/json_read.hpp"
#include "common/json_value.hpp"
#include "common/type_traits.hpp"
#include "common/utf8.hpp"

namespace lib {

namespace {

using common::json::Value;
using Json = nlohmann::ordered_json;

// ---- The name table -----------------------------------------------------------------------

enum class Cmd : std::uint8_t {
  greet,
  open_file,
  read_epub_chapter,
  read_text_file,
  get_archive_page,
  fetch_online_novels,
  get_novel_by_id,
  fetch_novel_chapters,
  fetch_chapter_content,
  pick_file,
  download_chapter,
  save_novel_for_offline,
  get_offline_novels,
  get_offline_novel,
  get_offline_chapter,
  is_chapter_downloaded,
  remove_offline_novel,
  remove_offline_chapter,
  check_internet_connection,
  login,
  get_user_reading_list,
  add_to_reading_list,
  remove_from_reading_list,
  get_user_notifications,
  mark_notification_read,
  mark_all_notifications_read,
  save_user_session,
  load_saved_user,
  clear_user_session,
};

constexpr shell::Lane kNetwork = shell::Lane::network;

constexpr std::array<CommandSpec, 29> kCommands{{
    {"greet", Mode::Sync},
    {"open_file", Mode::Sync},
    {"read_epub_chapter", Mode::Sync},
    {"read_text_file", Mode::Sync},
    {"get_archive_page", Mode::Sync},
    {"fetch_online_novels", Mode::Async, kNetwork},
    {"get_novel_by_id", Mode::Async, kNetwork},
    {"fetch_novel_chapters", Mode::Async, kNetwork},
    {"fetch_chapter_content", Mode::Async, kNetwork},
    {"pick_file", Mode::Sync},
    {"download_chapter", Mode::Async, kNetwork},
    {"save_novel_for_offline", Mode::Async},
    {"get_offline_novels", Mode::Sync},
    {"get_offline_novel", Mode::Sync},
    {"get_offline_chapter", Mode::Sync},
    {"is_chapter_downloaded", Mode::Sync},
    {"remove_offline_novel", Mode::Sync},
    {"remove_offline_chapter", Mode::Sync},
    {"check_internet_connection", Mode::Async, kNetwork},
    {"login", Mode::Async, kNetwork},
    {"get_user_reading_list", Mode::Async, kNetwork},
    {"add_to_reading_list", Mode::Async, kNetwork},
    {"remove_from_reading_list", Mode::Async, kNetwork},
    {"get_user_notifications", Mode::Async, kNetwork},
    {"mark_notification_read", Mode::Async, kNetwork},
    {"mark_all_notifications_read", Mode::Async, kNetwork},
    {"save_user_session", Mode::Async},
    {"load_saved_user", Mode::Async},
    {"clear_user_session", Mode::Async},
}};

constexpr std::size_t kMaxNameLength = 27;
constexpr std::size_t kCandidates = 4;
constexpr std::uint8_t kNone = 0xff;

// For each name length, the table indexes of the names of that length. Built at compile time;
// a fifth name of one length would fail the build rather than the lookup.
using ByLength = std::array<std::array<std::uint8_t, kCandidates>, kMaxNameLength + 1>;
consteval ByLength by_length() {
  ByLength out{};
  for (auto& row : out) row.fill(kNone);
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    auto& row = out.at(kCommands[i].name.size());
    std::size_t slot = 0;
    while (row.at(slot) != kNone) ++slot;
    row.at(slot) = static_cast<std::uint8_t>(i);
  }
  return out;
}
constexpr ByLength kByLength = by_length();

// ---- Argument reading -----------------------------------------------------------------------

// Bounds of one call's arguments, far above any real call: the largest the page sends is a
// novel record taken from the catalogue (a database document is at most 16 MiB; a real one, its
// cover included, is well under 1 MiB, with a few dozen values). They keep one call's parse
// and its memory small: a value costs some 40 bytes however short its text.
constexpr std::size_t kMaxArgumentBytes = std::size_t{64} << 20;
constexpr std::size_t kMaxArgumentValues = 100'000;

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += reason;
  return out;
}

template <class T>
struct Param {
  std::string_view key;
  common::json::Result<T> (*read)(const Value&);
};

Param<std::string> text(std::string_view key) {
  return {key, &common::json::read_string};
}
Param<std::uint64_t> index(std::string_view key) {
  return {key, &common::json::read_index};
}
Param<bool> boolean(std::string_view key) {
  return {key, &common::json::read_bool};
}
template <class T>
Param<T> record(std::string_view key) {
  return {key, &common::json::read<T>};
}
Param<commands::NovelForOffline> novel_for_offline(std::string_view key) {
  return {key, &commands::read_novel_for_offline};
}

// One request being run: its name, its injected values and its arguments, parsed on first use
// (a command that reads no argument accepts any payload, bytes included).
class Call {
 public:
  explicit Call(shell::InvokeRequest& request) : request_(request) {}

  const std::string& command() const { return request_.command; }
  shell::AppHandle app() const { return request_.app; }

  common::Expected<OfflineStore*> storage() const {
    if (auto* store = request_.app.try_state<OfflineStore>()) return store;
    return common::unexpected(
        "state not managed for field `storage` on command `" + command() + "`");
  }

  // The parameters in order; the first that fails ends the read with its full error text.
  template <class... T>
  common::Expected<std::tuple<T...>> args(const Param<T>&... params) {
    std::tuple<std::optional<T>...> read;
    std::string error;
    const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (read_one(params, std::get<I>(read), error) && ...);
    }
    (std::index_sequence_for<T...>{});
    if (!ok) return common::unexpected(std::move(error));
    return std::apply([](auto&... v) { return std::tuple<T...>(std::move(*v)...); }, read);
  }

 private:
  template <class T>
  bool read_one(const Param<T>& param, std::optional<T>& out, std::string& error) {
    auto found = lookup(param.key);
    if (!found) {
      error = invalid_args(param.key, command(), found.error());
      return false;
    }
    auto value = param.read(**found);
    if (!value) {
      error = invalid_args(param.key, command(), value.error());
      return false;
    }
    out.emplace(std::move(*value));
    return true;
  }

  // The value under `key`, or the reason it cannot be had.
  common::Expected<const Value*> lookup(std::string_view key) {
    const shell::Payload& payload = request_.payload;
    if (payload.raw) {
      return common::unexpected("command " + command() + " expected a value for key " +
                                std::string(key) + " but the IPC call used a bytes payload");
    }
    if (!parsed_) parse();
    if (parse_error_) return common::unexpected(*parse_error_);
    const Value* value = arguments_ ? arguments_->find(key) : nullptr;
    if (!value)
      return common::unexpected(
          "command " + command() + " missing required key " + std::string(key));
    return value;
  }

  // Only a payload that reads as a JSON object has arguments. Any other (none at all, another
  // JSON value, or text that is not JSON) has none, so its first argument is a missing key.
  void parse() {
    parsed_ = true;
    const std::string& text = request_.payload.bytes;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;  // no arguments at all
    if (text.size() > kMaxArgumentBytes) {
      parse_error_ = "arguments larger than " + std::to_string(kMaxArgumentBytes >> 20) + " MiB";
      return;
    }
    auto parsed = common::json::parse(text, kMaxArgumentValues);
    if (!parsed) {
      // Past a bound the arguments are refused with the bound's reason; text that is simply
      // not JSON has no arguments.
      if (common::json::is_bound_error(parsed.error())) parse_error_ = std::move(parsed).error();
      return;
    }
    // The arguments are one JSON value: a key the text gives twice, at any depth, counts once
    // with its last value, so record readers never see a repeat from the page.
    parsed->collapse_duplicates();
    if (parsed->is_object()) arguments_ = std::move(*parsed);
  }

  shell::InvokeRequest& request_;
  bool parsed_ = false;
  std::optional<Value> arguments_;  // set only when the payload is a JSON object
  std::optional<std::string> parse_error_;  // set when the payload is past a bound
};

// ---- Answers ----------------------------------------------------------------------------------

template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<common::Expected<T, E>> : std::true_type {};

// A body's value as JSON: records by their own writers, lists as arrays, an absent optional as
// null, texts, booleans and counts as themselves.
template <class T>
Json to_json_value(const T& value) {
  if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (common::is_optional<T>::value) {
    return value ? to_json_value(*value) : Json(nullptr);
  } else if constexpr (common::is_vector<T>::value) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(to_json_value(item));
    return out;
  } else if constexpr (requires { T::json_record(); }) {
    return common::json::write(value);
  } else {
    return Json(value);
  }
}

// Text a body has written is the answer itself; any other value goes through to_json_value.
template <class T>
Reply to_reply(T&& value) {
  if constexpr (std::is_same_v<std::remove_cvref_t<T>, commands::RawJson>) {
    return Reply(std::in_place_type<commands::RawJson>, std::forward<T>(value));
  } else {
    return Reply(std::in_place_type<Json>, to_json_value(value));
  }
}

template <class R>
Outcome to_outcome(R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (is_expected<T>::value) {
    if (!result) return common::unexpected(std::string(std::forward<R>(result).error()));
    if constexpr (std::is_void_v<typename T::value_type>) {
      return Reply(std::in_place_type<Json>, nullptr);
    } else if constexpr (std::is_same_v<typename T::value_type, std::string>) {
      // Moved, not copied: a text answer can be a whole file.
      return Reply(std::in_place_type<Json>, *std::forward<R>(result));
    } else {
      return to_reply(*std::forward<R>(result));
    }
  } else {
    return to_reply(std::forward<R>(result));
  }
}

// Reads the arguments, then calls `body` with them and turns its result into the outcome.
template <class Tuple, class F>
Outcome with(common::Expected<Tuple> args, F&& body) {
  if (!args) return common::unexpected(std::move(args).error());
  return to_outcome(std::apply(std::forward<F>(body), std::move(*args)));
}

std::string greeting(const std::string& name) {
  return "Hello, " + name + "! Welcome to your reading room.";
}

std::optional<std::string> show_file_dialog(shell::AppHandle app,
                                            const std::vector<commands::FileFilter>& filters) {
  shell::OpenFileOptions options;
  for (const auto& f : filters) options.filters.push_back({f.name, f.extensions});
  auto chosen = app.pick_file(options);
  if (!chosen) return std::nullopt;
  return chosen->string();
}

// The saved-login store, opened (once per run) through the shell's key-value store plug-in.
commands::OpenedStore session_store(shell::AppHandle app) {
  return commands::adapt_store(app.store(commands::kSessionStoreFile));
}

// ---- The commands -----------------------------------------------------------------------------

Outcome run_command(Cmd cmd, Call& call) {
  // The injected store comes before the named arguments.
  auto with_storage = [&call](auto body) -> Outcome {
    auto storage = call.storage();
    if (!storage) return common::unexpected(std::move(storage).error());
    return body(**storage);
  };

  switch (cmd) {
    case Cmd::greet:
      return with(call.args(text("name")), [](std::string name) { return greeting(name); });
    case Cmd::open_file:
      return with(call.args(text("path")),
                  [](std::string path) { return commands::open_file(path); });
    case Cmd::read_epub_chapter:
      return with(
          call.args(text("path"), index("chapterIndex")),
          [](std::string path, std::uint64_t i) { return commands::read_epub_chapter(path, i); });
    case Cmd::read_text_file:
      return with(call.args(text("path")),
                  [](std::string path) { return commands::read_text_file(path); });
    case Cmd::get_archive_page:
      return with(
          call.args(text("path"), index("pageIndex")),
          [](std::string path, std::uint64_t i) { return commands::get_archive_page(path, i); });
    case Cmd::pick_file: {
      shell::AppHandle app = call.app();
      return to_outcome(
          commands::pick_file([app](const std::vector<commands::FileFilter>& filters) {
            return show_file_dialog(app, filters);
          }));
    }

    case Cmd::fetch_online_novels:
      return with(call.args(text("mongoUri")),
                  [](std::string uri) { return commands::fetch_online_novels(uri); });
    case Cmd::get_novel_by_id:
      return with(
          call.args(text("mongoUri"), text("novelId")),
          [](std::string uri, std::string id) { return commands::get_novel_by_id(uri, id); });
    case Cmd::fetch_novel_chapters:
      return with(
          call.args(text("mongoUri"), text("novelId")),
          [](std::string uri, std::string id) { return commands::fetch_novel_chapters(uri, id); });
    case Cmd::fetch_chapter_content:
      return with(call.args(text("mongoUri"), text("chapterId"), boolean("isManga")),
                  [](std::string uri, std::string id, bool is_manga) {
                    return commands::fetch_chapter_content(uri, id, is_manga);
                  });
    case Cmd::check_internet_connection:
      return to_outcome(commands::check_internet_connection());
    case Cmd::login:
      return with(call.args(text("mongoUri"), record<commands::LoginCredentials>("credentials")),
                  [](std::string uri, commands::LoginCredentials credentials) {
                    return commands::login(uri, credentials);
                  });
    case Cmd::get_user_reading_list:
      return with(call.args(text("mongoUri"), text("userId")),
                  [](std::string uri, std::string user) {
                    return commands::get_user_reading_list(uri, user);
                  });
    case Cmd::add_to_reading_list:
      return with(call.args(text("mongoUri"), text("userId"), text("novelId"), text("status")),
                  [](std::string uri, std::string user, std::string novel, std::string status) {
                    return commands::add_to_reading_list(uri, user, novel, status);
                  });
    case Cmd::remove_from_reading_list:
      return with(call.args(text("mongoUri"), text("userId"), text("novelId")),
                  [](std::string uri, std::string user, std::string novel) {
                    return commands::remove_from_reading_list(uri, user, novel);
                  });
    case Cmd::get_user_notifications:
      return with(call.args(text("mongoUri"), text("userId"), boolean("unreadOnly")),
                  [](std::string uri, std::string user, bool unread_only) {
                    return commands::get_user_notifications(uri, user, unread_only);
                  });
    case Cmd::mark_notification_read:
      return with(call.args(text("mongoUri"), text("notificationId")),
                  [](std::string uri, std::string id) {
                    return commands::mark_notification_read(uri, id);
                  });
    case Cmd::mark_all_notifications_read:
      return with(call.args(text("mongoUri"), text("userId")),
                  [](std::string uri, std::string user) {
                    return commands::mark_all_notifications_read(uri, user);
                  });
    case Cmd::save_user_session:
      return with(call.args(record<commands::UserResponse>("user")),
                  [&call](commands::UserResponse user) {
                    return commands::save_user_session(session_store(call.app()), std::move(user));
                  });
    case Cmd::load_saved_user:
      return to_outcome(commands::load_saved_user(session_store(call.app())));
    case Cmd::clear_user_session:
      return to_outcome(commands::clear_user_session(session_store(call.app())));

    case Cmd::download_chapter:
      return with_storage([&](OfflineStore& store) {
        return with(
            call.args(text("mongoUri"), text("novelId"), text("chapterId"), boolean("isManga")),
            [&store](std::string uri, std::string novel, std::string chapter, bool is_manga) {
              return commands::download_chapter(store, uri, novel, chapter, is_manga);
            });
      });
    case Cmd::save_novel_for_offline:
      return with_storage([&](OfflineStore& store) {
        return with(call.args(novel_for_offline("novel")),
                    [&store](commands::NovelForOffline novel) {
                      return commands::save_novel_for_offline(store, std::move(novel));
                    });
      });
    case Cmd::get_offline_novels:
      return with_storage([](OfflineStore& store) { return commands::get_offline_novels(store); });
    case Cmd::get_offline_novel:
      return with_storage([&](OfflineStore& store) {
        return with(call.args(text("novelId")), [&store](std::string novel) {
          return commands::get_offline_novel(store, novel);
        });
      });
    case Cmd::get_offline_chapter:
      return with_storage([&](OfflineStore& store) {
        return with(call.args(text("novelId"), text("chapterId")),
                    [&store](std::string novel, std::string chapter) {
                      return commands::get_offline_chapter(store, novel, chapter);
                    });
      });
    case Cmd::is_chapter_downloaded:
      return with_storage([&](OfflineStore& store) {
        return with(call.args(text("novelId"), text("chapterId")),
                    [&store](std::string novel, std::string chapter) {
                      return commands::is_chapter_downloaded(store, novel, chapter);
                    });
      });
    case Cmd::remove_offline_novel:
      return with_storage([&](OfflineStore& store) {
        return with(call.args(text("novelId")), [&store](std::string novel) {
          return commands::remove_offline_novel(store, novel);
        });
      });
    case Cmd::remove_offline_chapter:
      return with_storage([&](OfflineStore& store) {
        return with(call.args(text("novelId"), text("chapterId")),
                    [&store](std::string novel, std::string chapter) {
                      return commands::remove_offline_chapter(store, novel, chapter);
                    });
      });
  }
  return common::unexpected("Command " + call.command() + " has no body");
}

void run_request(shell::InvokeRequest& request, Cmd cmd) {
  detail::answer_guarded(request.responder, request.command, [&] {
    Call call(request);
    return run_command(cmd, call);
  });
}

}  // namespace

std::span<const CommandSpec> command_table() {
  return kCommands;
}

std::optional<std::size_t> find_command(std::string_view name) noexcept {
  if (name.size() > kMaxNameLength) return std::nullopt;
  for (std::uint8_t i : kByLength[name.size()]) {
    if (i == kNone) break;
    if (kCommands[i].name == name) return i;
  }
  return std::nullopt;
}

namespace {

// A text answer's JSON form, made by the exact-size string writer; the text is let go before
// the answer is handed on. A text can be a whole file, and its JSON form up to six times as
// long (a NUL is written \u0000), so no second copy and no growing buffer. Text that is not
// valid UTF-8 takes nlohmann's writer, which replaces what is invalid.
std::optional<std::string> text_answer(Json& value) {
  std::string text = std::move(value.get_ref<std::string&>());
  if (!common::is_valid_utf8(text)) {
    value = std::move(text);
    return std::nullopt;
  }
  value = nullptr;
  std::string out;
  models::text::append_json_string(out, text);
  return out;
}

}  // namespace

namespace detail {

void answer_guarded(shell::Responder& responder, std::string_view command,
                    const std::function<Outcome()>& body) noexcept {
  try {
    try {
      Outcome out = body();
      if (!out) {
        responder.reject(std::move(out).error());
      } else if (auto* raw = std::get_if<commands::RawJson>(&*out)) {
        responder.resolve(std::move(raw->text));
      } else if (auto& json = std::get<Json>(*out);
                 auto text = json.is_string() ? text_answer(json) : std::nullopt) {
        responder.resolve(std::move(*text));
      } else {
        responder.resolve(json);
      }
    } catch (const std::exception& e) {
      responder.reject("Command " + std::string(command) + " failed: " + e.what());
    } catch (...) {
      responder.reject("Command " + std::string(command) + " failed");
    }
  } catch (...) {
    // Not even the error text could be made (no memory): the responder, when it goes, still
    // rejects the call.
  }
}

}  // namespace detail

bool dispatch_command(shell::InvokeRequest request) {
  const auto id = find_command(request.command);
  if (!id) return false;
  const Cmd cmd = static_cast<Cmd>(*id);
  if (kCommands[*id].mode == Mode::Sync) {
    run_request(request, cmd);
    return true;
  }
  // The task owns the request; nothing keeps or waits for it. std::function needs a copyable
  // callable, hence the shared owner.
  auto owned = std::make_shared<shell::InvokeRequest>(std::move(request));
  try {
    owned->app.spawn([owned, cmd] { run_request(*owned, cmd); }, kCommands[*id].lane);
  } catch (...) {
    detail::answer_guarded(owned->responder, owned->command, []() -> Outcome { throw; });
  }
  return true;
}

shell::CommandHandler command_handler() {
  return &dispatch_command;
}

}  // namespace lib
