#include "backend/lib/registry.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "backend/commands/catalog.hpp"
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
#include "common/commands.hpp"
#include "common/json_read.hpp"
#include "common/json_value.hpp"
#include "common/type_traits.hpp"
#include "common/utf8.hpp"

namespace lib {

namespace {

using common::json::Value;
using Json = nlohmann::ordered_json;

// ---- The name table -----------------------------------------------------------------------

using common::kCommands;
namespace cmd = common::cmd;

using Specs = std::array<CommandSpec, kCommands.size()>;
consteval Specs specs() {
  Specs out{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) out[i] = *kCommands[i];
  return out;
}
constexpr Specs kSpecs = specs();

consteval std::size_t max_name_length() {
  std::size_t n = 0;
  for (const CommandSpec* c : kCommands) n = std::max(n, c->name.size());
  return n;
}
constexpr std::size_t kMaxNameLength = max_name_length();

// The most names that share one length: each length's row has room for that many.
consteval std::size_t most_of_one_length() {
  std::array<std::size_t, kMaxNameLength + 1> count{};
  std::size_t most = 0;
  for (const CommandSpec* c : kCommands) most = std::max(most, ++count[c->name.size()]);
  return most;
}
constexpr std::size_t kCandidates = most_of_one_length();
constexpr std::uint8_t kNone = 0xff;
static_assert(kCommands.size() < kNone, "command indexes are stored in a byte");

// For each name length, the table indexes of the names of that length. Built at compile time.
using ByLength = std::array<std::array<std::uint8_t, kCandidates>, kMaxNameLength + 1>;
consteval ByLength by_length() {
  ByLength out{};
  for (auto& row : out) row.fill(kNone);
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    auto& row = out.at(kCommands[i]->name.size());
    std::size_t slot = 0;
    while (row.at(slot) != kNone) ++slot;
    row.at(slot) = static_cast<std::uint8_t>(i);
  }
  return out;
}
constexpr ByLength kByLength = by_length();

// Every name is found at its own index, through its length's row.
consteval bool lookup_agrees() {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    if (kSpecs[i].name != kCommands[i]->name) return false;
    std::size_t found = 0;
    for (std::uint8_t j : kByLength[kCommands[i]->name.size()]) found += j == i;
    if (found != 1) return false;
  }
  return true;
}
static_assert(lookup_agrees(), "the name table and the length rows disagree with the command list");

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

// The C++ type a body takes for an argument: the type the argument is declared with (what the
// page sends), and its reader.
template <class T>
struct ArgType;
template <>
struct ArgType<std::string> {
  using declared = std::string;
  static constexpr auto read = &common::json::read_string;
};
template <>
struct ArgType<std::uint64_t> {
  using declared = std::uint64_t;
  static constexpr auto read = &common::json::read_index;
};
template <>
struct ArgType<bool> {
  using declared = bool;
  static constexpr auto read = &common::json::read_bool;
};
// The novel sent for saving: of the catalogue record the page sends, the values saving needs,
// read strictly (see read_novel_for_offline).
template <>
struct ArgType<commands::NovelForOffline> {
  using declared = common::records::Novel;
  static constexpr auto read = &commands::read_novel_for_offline;
};
template <class T>
  requires requires { T::json_record(); }
struct ArgType<T> {
  using declared = T;
  static constexpr auto read = &common::json::read<T>;
};

// One request being run: its name, its injected values and its arguments, parsed on first use
// (a command that reads no argument accepts any payload, bytes included).
class Call {
 public:
  explicit Call(shell::InvokeRequest& request) : request_(request) {}

  const std::string& command() const { return request_.command; }
  shell::AppHandle app() const { return request_.app; }

  common::Expected<offline::ManagedStorage*> storage() const {
    if (auto* store = request_.app.try_state<offline::ManagedStorage>()) return store;
    return common::unexpected(
        "state not managed for field `storage` on command `" + command() + "`");
  }

  // The arguments under `keys`, read as the types T in order; the first that fails ends the
  // read with its full error text.
  template <class... T>
  common::Expected<std::tuple<T...>> args(const std::array<std::string_view, sizeof...(T)>& keys) {
    std::tuple<std::optional<T>...> read;
    std::string error;
    const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (read_one<T>(keys[I], std::get<I>(read), error) && ...);
    }
    (std::index_sequence_for<T...>{});
    if (!ok) return common::unexpected(std::move(error));
    return std::apply([](auto&... v) { return std::tuple<T...>(std::move(*v)...); }, read);
  }

 private:
  template <class T>
  bool read_one(std::string_view key, std::optional<T>& out, std::string& error) {
    auto found = lookup(key);
    if (!found) {
      error = invalid_args(key, command(), found.error());
      return false;
    }
    auto value = ArgType<T>::read(**found);
    if (!value) {
      error = invalid_args(key, command(), value.error());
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

// Text a body has written, whole or in pieces, is the answer itself; any other value goes
// through to_json_value.
template <class T>
Reply to_reply(T&& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, commands::RawJson> || std::is_same_v<V, commands::StreamedJson>) {
    return Reply(std::in_place_type<V>, std::forward<T>(value));
  } else {
    return Reply(std::in_place_type<Json>, to_json_value(value));
  }
}

// JSON text or a JSON value that a body has written itself: the compiler cannot see its shape,
// and registry_test reads every command's answer as its declared type.
template <class V>
constexpr bool kWrittenJson = std::is_same_v<V, Json> || std::is_same_v<V, commands::RawJson> ||
                              std::is_same_v<V, commands::StreamedJson>;

// A body's result as the answer of a command that answers `Declared`.
template <class Declared, class R>
Outcome to_outcome(R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (is_expected<T>::value) {
    using V = typename T::value_type;
    static_assert(kWrittenJson<V> || std::is_same_v<V, Declared>,
                  "a body answers its command's answer type (common/commands.hpp), or JSON it "
                  "wrote itself");
    if (!result) return common::unexpected(std::string(std::forward<R>(result).error()));
    if constexpr (std::is_void_v<V>) {
      return Reply(std::in_place_type<Json>, nullptr);
    } else if constexpr (std::is_same_v<V, std::string>) {
      // Moved, not copied: a text answer can be a whole file.
      return Reply(std::in_place_type<Json>, *std::forward<R>(result));
    } else {
      return to_reply(*std::forward<R>(result));
    }
  } else {
    static_assert(kWrittenJson<T> || std::is_same_v<T, Declared>,
                  "a body answers its command's answer type (common/commands.hpp), or JSON it "
                  "wrote itself");
    return to_reply(std::forward<R>(result));
  }
}

std::string greeting(const std::string& name) {
  return "Hello, " + name + "! Welcome to your reading room.";
}

std::optional<std::string> show_file_dialog(shell::AppHandle app,
                                            const std::vector<files::FileFilter>& filters) {
  shell::OpenFileOptions options;
  options.filters = filters;
  auto chosen = app.pick_file(options);
  if (!chosen) return std::nullopt;
  return chosen->string();
}

// The saved-login store, opened (once per run) through the shell's key-value store plug-in.
commands::OpenedStore session_store(shell::AppHandle app) {
  return commands::adapt_store(app.store(commands::kSessionStoreFile));
}

// ---- The commands -----------------------------------------------------------------------------

// A body's parameter types.
template <class M>
struct ParamsOf;
template <class L, class R, class... A>
struct ParamsOf<R (L::*)(A...) const> {
  using type = std::tuple<A...>;
};

// Whether the types T are those of the arguments that `C` declares, in order.
template <const auto& C, class... T>
consteval bool takes_declared_args() {
  using Args = typename std::remove_cvref_t<decltype(C)>::args;
  if constexpr (sizeof...(T) != std::tuple_size_v<Args>) {
    return false;
  } else {
    return []<std::size_t... I>(std::index_sequence<I...>) {
      return (std::is_same_v<typename ArgType<T>::declared,
                             typename std::tuple_element_t<I, Args>::type> &&
              ...);
    }
    (std::index_sequence_for<T...>{});
  }
}

// Reads the arguments that `C` declares as the types T, then calls `body` with them.
template <const auto& C, class... T, class F>
Outcome read_and_run(Call& call, F&& body) {
  constexpr bool kDeclared = takes_declared_args<C, T...>();
  static_assert(kDeclared,
                "a body's parameters must be the command's arguments, in order and of their types");
  if constexpr (kDeclared) {
    using Command = std::remove_cvref_t<decltype(C)>;
    auto args = call.args<T...>(Command::keys);
    if (!args) return common::unexpected(std::move(args).error());
    return to_outcome<typename Command::answer>(
        std::apply(std::forward<F>(body), std::move(*args)));
  } else {
    return common::unexpected(std::string());
  }
}

// Runs the body `Body` of the command `C`. Before its arguments a body may take the managed
// offline store (fetched before the arguments are read) or the application handle.
template <const auto& C, class Body, class Params>
struct Binder;
template <const auto& C, class Body, class... A>
struct Binder<C, Body, std::tuple<A...>> {
  static Outcome run(Call& call) { return read_and_run<C, std::remove_cvref_t<A>...>(call, Body{}); }
};
template <const auto& C, class Body, class... A>
struct Binder<C, Body, std::tuple<offline::ManagedStorage&, A...>> {
  static Outcome run(Call& call) {
    auto storage = call.storage();
    if (!storage) return common::unexpected(std::move(storage).error());
    offline::ManagedStorage& store = **storage;
    return read_and_run<C, std::remove_cvref_t<A>...>(
        call, [&store](auto&&... args) { return Body{}(store, std::move(args)...); });
  }
};
template <const auto& C, class Body, class... A>
struct Binder<C, Body, std::tuple<shell::AppHandle, A...>> {
  static Outcome run(Call& call) {
    shell::AppHandle app = call.app();
    return read_and_run<C, std::remove_cvref_t<A>...>(
        call, [app](auto&&... args) { return Body{}(app, std::move(args)...); });
  }
};

struct Entry {
  const CommandSpec* command;
  Outcome (*run)(Call&);
};

// Binds a body (a lambda without captures) to the command `C`.
template <const auto& C, class Body>
consteval Entry bind(Body) {
  return {&C, &Binder<C, Body, typename ParamsOf<decltype(&Body::operator())>::type>::run};
}

using commands::LoginCredentials;
using commands::NovelForOffline;
using commands::UserResponse;
using std::string;

// One body for each command of the list, in its order.
constexpr std::array kBodies{
    bind<cmd::greet>([](string name) { return greeting(name); }),
    bind<cmd::open_file>([](string path) { return commands::open_file(path); }),
    bind<cmd::read_epub_chapter>(
        [](string path, std::uint64_t i) { return commands::read_epub_chapter(path, i); }),
    bind<cmd::read_text_file>([](string path) { return commands::read_text_file(path); }),
    bind<cmd::get_archive_page>(
        [](string path, std::uint64_t i) { return commands::get_archive_page(path, i); }),
    bind<cmd::fetch_online_novels>([](string uri) { return commands::fetch_online_novels(uri); }),
    bind<cmd::get_novel_by_id>(
        [](string uri, string id) { return commands::get_novel_by_id(uri, id); }),
    bind<cmd::fetch_novel_chapters>(
        [](string uri, string id) { return commands::fetch_novel_chapters(uri, id); }),
    bind<cmd::fetch_chapter_content>([](string uri, string id, bool is_manga) {
      return commands::fetch_chapter_content(uri, id, is_manga);
    }),
    bind<cmd::pick_file>([](shell::AppHandle app) {
      return commands::pick_file([app](const std::vector<files::FileFilter>& filters) {
        return show_file_dialog(app, filters);
      });
    }),
    bind<cmd::download_chapter>(
        [](offline::ManagedStorage& store, string uri, string novel, string chapter, bool is_manga) {
          return commands::download_chapter(store, uri, novel, chapter, is_manga);
        }),
    bind<cmd::save_novel_for_offline>([](offline::ManagedStorage& store, NovelForOffline novel) {
      return commands::save_novel_for_offline(store, std::move(novel));
    }),
    bind<cmd::get_offline_novels>(
        [](offline::ManagedStorage& store) { return commands::get_offline_novels(store); }),
    bind<cmd::get_offline_novel>(
        [](offline::ManagedStorage& store, string novel) { return commands::get_offline_novel(store, novel); }),
    bind<cmd::get_offline_chapter>([](offline::ManagedStorage& store, string novel, string chapter) {
      return commands::get_offline_chapter(store, novel, chapter);
    }),
    bind<cmd::is_chapter_downloaded>([](offline::ManagedStorage& store, string novel, string chapter) {
      return commands::is_chapter_downloaded(store, novel, chapter);
    }),
    bind<cmd::remove_offline_novel>([](offline::ManagedStorage& store, string novel) {
      return commands::remove_offline_novel(store, novel);
    }),
    bind<cmd::remove_offline_chapter>([](offline::ManagedStorage& store, string novel, string chapter) {
      return commands::remove_offline_chapter(store, novel, chapter);
    }),
    bind<cmd::check_internet_connection>([] { return commands::check_internet_connection(); }),
    bind<cmd::login>([](string uri, LoginCredentials credentials) {
      return commands::login(uri, credentials);
    }),
    bind<cmd::get_user_reading_list>(
        [](string uri, string user) { return commands::get_user_reading_list(uri, user); }),
    bind<cmd::add_to_reading_list>([](string uri, string user, string novel, string status) {
      return commands::add_to_reading_list(uri, user, novel, status);
    }),
    bind<cmd::remove_from_reading_list>([](string uri, string user, string novel) {
      return commands::remove_from_reading_list(uri, user, novel);
    }),
    bind<cmd::get_user_notifications>([](string uri, string user, bool unread_only) {
      return commands::get_user_notifications(uri, user, unread_only);
    }),
    bind<cmd::mark_notification_read>(
        [](string uri, string id) { return commands::mark_notification_read(uri, id); }),
    bind<cmd::mark_all_notifications_read>(
        [](string uri, string user) { return commands::mark_all_notifications_read(uri, user); }),
    bind<cmd::save_user_session>([](shell::AppHandle app, UserResponse user) {
      return commands::save_user_session(session_store(app), std::move(user));
    }),
    bind<cmd::load_saved_user>(
        [](shell::AppHandle app) { return commands::load_saved_user(session_store(app)); }),
    bind<cmd::clear_user_session>(
        [](shell::AppHandle app) { return commands::clear_user_session(session_store(app)); }),
};

consteval bool bodies_agree() {
  if (kBodies.size() != kCommands.size()) return false;
  for (std::size_t i = 0; i < kBodies.size(); ++i) {
    // Names, not addresses: names are unique, and the compiler can compare them.
    if (kBodies[i].command->name != kCommands[i]->name) return false;
  }
  return true;
}
static_assert(bodies_agree(), "the bodies must follow the command list, one for each command");

void run_request(shell::InvokeRequest& request, Outcome (*run)(Call&)) {
  detail::answer_guarded(request.responder, request.command, [&] {
    Call call(request);
    return run(call);
  });
}

}  // namespace

std::span<const CommandSpec> command_table() {
  return kSpecs;
}

std::optional<std::size_t> find_command(std::string_view name) noexcept {
  if (name.size() > kMaxNameLength) return std::nullopt;
  for (std::uint8_t i : kByLength[name.size()]) {
    if (i == kNone) break;
    if (kCommands[i]->name == name) return i;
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
      } else if (auto* streamed = std::get_if<commands::StreamedJson>(&*out)) {
        responder.resolve(std::move(streamed->pieces));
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
  const auto run = kBodies[*id].run;
  if (kSpecs[*id].mode == Mode::sync) {
    run_request(request, run);
    return true;
  }
  // The task owns the request; nothing keeps or waits for it. std::function needs a copyable
  // callable, hence the shared owner.
  auto owned = std::make_shared<shell::InvokeRequest>(std::move(request));
  try {
    owned->app.spawn([owned, run] { run_request(*owned, run); }, kSpecs[*id].lane);
  } catch (...) {
    detail::answer_guarded(owned->responder, owned->command, []() -> Outcome { throw; });
  }
  return true;
}

shell::CommandHandler command_handler() {
  return &dispatch_command;
}

}  // namespace lib
