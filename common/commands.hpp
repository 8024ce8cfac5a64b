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

// What every command has, whatever its arguments and answer: the registry's table is of these.
struct CommandInfo {
  std::string_view name;
  Mode mode = Mode::sync;
  Lane lane = Lane::workers;  // where an async command's task runs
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
};

// The command `name` that answers `Answer`, runs as `mode` (an async one on `lane`), and reads
// `args`.
template <class Answer, Argument... Args>
consteval Command<Answer, Args...> command(std::string_view name, Mode mode, Args...) {
  return {{name, mode, Lane::workers}};
}
template <class Answer, Argument... Args>
consteval Command<Answer, Args...> command(std::string_view name, Mode mode, Lane lane, Args...) {
  return {{name, mode, lane}};
}

namespace cmd {
using enum Mode;
using enum Lane;
// Local files.
inline constexpr auto greet = command<std::string>("greet", sync, arg::name);
inline constexpr auto open_file = command<records::BookMetadata>("open_file", sync, arg::path);
inline constexpr auto read_epub_chapter =
    command<records::EpubChapter>("read_epub_chapter", sync, arg::path, arg::chapter_index);
inline constexpr auto read_text_file = command<std::string>("read_text_file", sync, arg::path);
// The page's image, as Base64.
inline constexpr auto get_archive_page =
    command<std::string>("get_archive_page", sync, arg::path, arg::page_index);
// The catalogue.
inline constexpr auto fetch_online_novels =
    command<std::vector<records::Novel>>("fetch_online_novels", async, network, arg::mongo_uri);
inline constexpr auto get_novel_by_id =
    command<records::Novel>("get_novel_by_id", async, network, arg::mongo_uri, arg::novel_id);
inline constexpr auto fetch_novel_chapters = command<std::vector<records::ChapterInfo>>(
    "fetch_novel_chapters", async, network, arg::mongo_uri, arg::novel_id);
inline constexpr auto fetch_chapter_content = command<records::ChapterContent>(
    "fetch_chapter_content", async, network, arg::mongo_uri, arg::chapter_id, arg::is_manga);
// The chosen path, or none when the dialog was cancelled.
inline constexpr auto pick_file = command<std::optional<std::string>>("pick_file", sync);
// The offline library.
inline constexpr auto download_chapter =
    command<void>("download_chapter", async, network, arg::mongo_uri, arg::novel_id,
                  arg::chapter_id, arg::is_manga);
inline constexpr auto save_novel_for_offline =
    command<void>("save_novel_for_offline", async, arg::novel);
// A task: it waits for the start-up load and writes the whole library, off the main thread.
inline constexpr auto get_offline_novels =
    command<std::vector<records::OfflineNovel>>("get_offline_novels", async);
inline constexpr auto get_offline_novel =
    command<std::optional<records::OfflineNovel>>("get_offline_novel", sync, arg::novel_id);
inline constexpr auto get_offline_chapter = command<std::optional<records::OfflineChapter>>(
    "get_offline_chapter", sync, arg::novel_id, arg::chapter_id);
inline constexpr auto is_chapter_downloaded =
    command<bool>("is_chapter_downloaded", sync, arg::novel_id, arg::chapter_id);
// Whether there was something to remove.
inline constexpr auto remove_offline_novel =
    command<bool>("remove_offline_novel", sync, arg::novel_id);
inline constexpr auto remove_offline_chapter =
    command<bool>("remove_offline_chapter", sync, arg::novel_id, arg::chapter_id);
inline constexpr auto check_internet_connection =
    command<bool>("check_internet_connection", async, network);
// The account.
inline constexpr auto login =
    command<records::LoginResponse>("login", async, network, arg::mongo_uri, arg::credentials);
inline constexpr auto get_user_reading_list = command<std::vector<records::ReadingListItem>>(
    "get_user_reading_list", async, network, arg::mongo_uri, arg::user_id);
// The entry as the database keeps it, in extended JSON; no view reads it.
inline constexpr auto add_to_reading_list =
    command<json::Value>("add_to_reading_list", async, network, arg::mongo_uri, arg::user_id,
                         arg::novel_id, arg::status);
inline constexpr auto remove_from_reading_list = command<bool>(
    "remove_from_reading_list", async, network, arg::mongo_uri, arg::user_id, arg::novel_id);
inline constexpr auto get_user_notifications = command<std::vector<records::Notification>>(
    "get_user_notifications", async, network, arg::mongo_uri, arg::user_id, arg::unread_only);
inline constexpr auto mark_notification_read =
    command<bool>("mark_notification_read", async, network, arg::mongo_uri, arg::notification_id);
// How many notifications changed.
inline constexpr auto mark_all_notifications_read = command<std::uint64_t>(
    "mark_all_notifications_read", async, network, arg::mongo_uri, arg::user_id);
inline constexpr auto save_user_session = command<void>("save_user_session", async, arg::user);
inline constexpr auto load_saved_user =
    command<std::optional<records::User>>("load_saved_user", async);
inline constexpr auto clear_user_session = command<void>("clear_user_session", async);
}  // namespace cmd

namespace detail {
template <std::size_t N>
consteval std::array<const CommandInfo*, N> list_of(const CommandInfo* const (&commands)[N]) {
  std::array<const CommandInfo*, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = commands[i];
  return out;
}
}  // namespace detail

// Every command, in table order (the order of the back end's command table).
inline constexpr auto kCommands = detail::list_of({
    &cmd::greet,
    &cmd::open_file,
    &cmd::read_epub_chapter,
    &cmd::read_text_file,
    &cmd::get_archive_page,
    &cmd::fetch_online_novels,
    &cmd::get_novel_by_id,
    &cmd::fetch_novel_chapters,
    &cmd::fetch_chapter_content,
    &cmd::pick_file,
    &cmd::download_chapter,
    &cmd::save_novel_for_offline,
    &cmd::get_offline_novels,
    &cmd::get_offline_novel,
    &cmd::get_offline_chapter,
    &cmd::is_chapter_downloaded,
    &cmd::remove_offline_novel,
    &cmd::remove_offline_chapter,
    &cmd::check_internet_connection,
    &cmd::login,
    &cmd::get_user_reading_list,
    &cmd::add_to_reading_list,
    &cmd::remove_from_reading_list,
    &cmd::get_user_notifications,
    &cmd::mark_notification_read,
    &cmd::mark_all_notifications_read,
    &cmd::save_user_session,
    &cmd::load_saved_user,
    &cmd::clear_user_session,
});

namespace detail {
consteval std::array<std::string_view, kCommands.size()> command_names() {
  std::array<std::string_view, kCommands.size()> names{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i]->name;
  return names;
}
static_assert(distinct(command_names()), "two commands share a name");
}  // namespace detail

}  // namespace MIREVEL_EXPECTED_ABI

}  // namespace common
