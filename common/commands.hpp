#pragma once

// The commands the back end answers, as both sides know them: each command's name, how the back
// end runs it, its arguments (key and value type, in the order the back end reads them) and
// the type of its answer. The back end's registry derives its name lookup, its argument reading
// and its dispatch from this list and holds each body to its command's arguments and answer;
// the UI's call takes a command's arguments by key and gives its answer read as that type. So
// a wrong name, key, argument or answer type on either side does not compile.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json_value.hpp"
#include "common/records.hpp"
#include "common/run_mode.hpp"

namespace common {

inline namespace MIREVEL_EXPECTED_ABI {

// A key as a template argument.
template <std::size_t N>
struct KeyName {
  char text[N]{};
  consteval KeyName(const char (&key)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = key[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// One argument: its key and the type of its value, which is the kind it is sent as: text
// (std::string), an index (std::uint64_t), a boolean, or a record of records.hpp.
template <KeyName K, class T>
struct Arg {
  using type = T;
  static constexpr std::string_view key = K.view();

  // The argument with the value a call gives it: `arg::novel_id(id)`.
  struct Given {
    T value;
  };
  Given operator()(T value) const { return Given{std::move(value)}; }
};

template <class T>
concept Argument = requires {
  T::key;
  typename T::type;
  typename T::Given;
};

namespace arg {
inline constexpr Arg<"name", std::string> name{};
inline constexpr Arg<"path", std::string> path{};
inline constexpr Arg<"chapterIndex", std::uint64_t> chapter_index{};
inline constexpr Arg<"pageIndex", std::uint64_t> page_index{};
inline constexpr Arg<"mongoUri", std::string> mongo_uri{};
inline constexpr Arg<"novelId", std::string> novel_id{};
inline constexpr Arg<"chapterId", std::string> chapter_id{};
inline constexpr Arg<"isManga", bool> is_manga{};
inline constexpr Arg<"credentials", records::LoginCredentials> credentials{};
inline constexpr Arg<"userId", std::string> user_id{};
inline constexpr Arg<"status", std::string> status{};
inline constexpr Arg<"unreadOnly", bool> unread_only{};
inline constexpr Arg<"notificationId", std::string> notification_id{};
inline constexpr Arg<"user", records::User> user{};
// The page sends the whole catalogue record; saving takes what the offline novel needs of it.
inline constexpr Arg<"novel", records::Novel> novel{};
}  // namespace arg

struct cmd;

// What only the command list can give: a command is made with one, so a command declared
// anywhere but in the list does not compile.
class ListKey {
  constexpr ListKey() = default;
  friend struct cmd;

 public:
  // Not trivially copyable, so that no bit_cast can make one either.
  constexpr ListKey(const ListKey&) {}
};

// What every command has, whatever its arguments and answer: the registry's table is of these.
// Made only with the list's key and never changed, so each one is a command of the list (or a
// copy of one).
struct CommandInfo {
  const std::string_view name;
  const Mode mode;
  const Lane lane;  // where an async command's task runs

  constexpr CommandInfo(ListKey, std::string_view name, Mode mode, Lane lane)
      : name(name), mode(mode), lane(lane) {}
};

namespace detail {
template <std::size_t N>
consteval bool distinct(const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i].empty()) return false;
    for (std::size_t j = i + 1; j < N; ++j) {
      if (names[i] == names[j]) return false;
    }
  }
  return true;
}
}  // namespace detail

// A command: its answer's type (void when it answers null) and its arguments in the order the
// back end reads them.
template <class Answer, Argument... Args>
struct Command : CommandInfo {
  using answer = Answer;
  using args = std::tuple<Args...>;
  static constexpr std::array<std::string_view, sizeof...(Args)> keys{Args::key...};
  static_assert(detail::distinct(keys), "a command names one argument key twice");

  using CommandInfo::CommandInfo;
};

// The command `name` that answers `Answer`, runs as `mode` (an async one on `lane`), and reads
// `args`.
template <class Answer, Argument... Args>
consteval Command<Answer, Args...> command(ListKey key, std::string_view name, Mode mode, Args...) {
  return {key, name, mode, Lane::workers};
}
template <class Answer, Argument... Args>
consteval Command<Answer, Args...> command(ListKey key, std::string_view name, Mode mode, Lane lane,
                                           Args...) {
  return {key, name, mode, lane};
}

// Every command, in the order of the back end's table, each on one line:
//   X(name, answer type, how it runs[, lane], arguments in the order the back end reads them)
// The name is the command's name on the wire too. This list is the only declaration: the cmd::
// entries and kCommands are both made from it, and a command cannot be made anywhere else (see
// ListKey), so none is declared and left out of the list. (An answer type whose name holds a
// comma would need an alias of its own.)
#define MIREVEL_COMMANDS(X)                                                                        \
  /* Local files. */                                                                               \
  X(greet, std::string, sync, arg::name)                                                           \
  X(open_file, records::BookMetadata, sync, arg::path)                                             \
  X(read_epub_chapter, records::EpubChapter, sync, arg::path, arg::chapter_index)                  \
  X(read_text_file, std::string, sync, arg::path)                                                  \
  /* The page's image, as Base64. */                                                               \
  X(get_archive_page, std::string, sync, arg::path, arg::page_index)                               \
  /* The catalogue. */                                                                             \
  X(fetch_online_novels, std::vector<records::Novel>, async, network, arg::mongo_uri)              \
  X(get_novel_by_id, records::Novel, async, network, arg::mongo_uri, arg::novel_id)                \
  X(fetch_novel_chapters, std::vector<records::ChapterInfo>, async, network, arg::mongo_uri,       \
    arg::novel_id)                                                                                 \
  X(fetch_chapter_content, records::ChapterContent, async, network, arg::mongo_uri,                \
    arg::chapter_id, arg::is_manga)                                                                \
  /* The chosen path, or none when the dialog was cancelled. */                                    \
  X(pick_file, std::optional<std::string>, sync)                                                   \
  /* The offline library. */                                                                       \
  X(download_chapter, void, async, network, arg::mongo_uri, arg::novel_id, arg::chapter_id,        \
    arg::is_manga)                                                                                 \
  X(save_novel_for_offline, void, async, arg::novel)                                               \
  /* A task: it waits for the start-up load and writes the whole library, off the main        */   \
  /* thread.                                                                                  */   \
  X(get_offline_novels, std::vector<records::OfflineNovel>, async)                                 \
  X(get_offline_novel, std::optional<records::OfflineNovel>, sync, arg::novel_id)                  \
  X(get_offline_chapter, std::optional<records::OfflineChapter>, sync, arg::novel_id,              \
    arg::chapter_id)                                                                               \
  X(is_chapter_downloaded, bool, sync, arg::novel_id, arg::chapter_id)                             \
  /* Whether there was something to remove. */                                                     \
  X(remove_offline_novel, bool, sync, arg::novel_id)                                               \
  X(remove_offline_chapter, bool, sync, arg::novel_id, arg::chapter_id)                            \
  X(check_internet_connection, bool, async, network)                                               \
  /* The account. */                                                                               \
  X(login, records::LoginResponse, async, network, arg::mongo_uri, arg::credentials)               \
  X(get_user_reading_list, std::vector<records::ReadingListItem>, async, network, arg::mongo_uri,  \
    arg::user_id)                                                                                  \
  /* The entry as the database keeps it, in extended JSON; no view reads it. */                    \
  X(add_to_reading_list, json::Value, async, network, arg::mongo_uri, arg::user_id, arg::novel_id, \
    arg::status)                                                                                   \
  X(remove_from_reading_list, bool, async, network, arg::mongo_uri, arg::user_id, arg::novel_id)   \
  X(get_user_notifications, std::vector<records::Notification>, async, network, arg::mongo_uri,    \
    arg::user_id, arg::unread_only)                                                                \
  X(mark_notification_read, bool, async, network, arg::mongo_uri, arg::notification_id)            \
  /* How many notifications changed. */                                                            \
  X(mark_all_notifications_read, std::uint64_t, async, network, arg::mongo_uri, arg::user_id)      \
  X(save_user_session, void, async, arg::user)                                                     \
  X(load_saved_user, std::optional<records::User>, async)                                          \
  X(clear_user_session, void, async)

// The commands by name: cmd::fetch_online_novels.
struct cmd {
 private:
  static constexpr ListKey key{};

 public:
  using enum Mode;
  using enum Lane;
#define MIREVEL_DECLARE_COMMAND(name, Answer, ...) \
  static constexpr auto name = command<Answer>(key, #name, __VA_ARGS__);
  MIREVEL_COMMANDS(MIREVEL_DECLARE_COMMAND)
#undef MIREVEL_DECLARE_COMMAND
};

namespace detail {
template <std::size_t N>
consteval std::array<const CommandInfo*, N> list_of(const CommandInfo* const (&commands)[N]) {
  std::array<const CommandInfo*, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = commands[i];
  return out;
}
}  // namespace detail

// Every command, in the list's order (the order of the back end's command table).
#define MIREVEL_LIST_COMMAND(name, ...) &cmd::name,
inline constexpr auto kCommands = detail::list_of({MIREVEL_COMMANDS(MIREVEL_LIST_COMMAND)});
#undef MIREVEL_LIST_COMMAND
#undef MIREVEL_COMMANDS

namespace detail {
consteval std::array<std::string_view, kCommands.size()> command_names() {
  std::array<std::string_view, kCommands.size()> names{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i]->name;
  return names;
}
}  // namespace detail

// Every command's name, in the list's order, side by side for the back end's name lookup.
inline constexpr auto kCommandNames = detail::command_names();
static_assert(detail::distinct(kCommandNames), "two commands share a name");

}  // namespace MIREVEL_EXPECTED_ABI

}  // namespace common
