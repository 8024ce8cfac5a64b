#pragma once

// The commands the back end answers, as both sides know them: each command's name, how the back
// end runs it, and the key and kind of each of its arguments, in the order the back end reads
// them. The back end's registry derives its name lookup, its argument reading and its dispatch
// from this list (binding one body to each entry); the UI takes the names and the argument keys
// from here, so that the two sides cannot drift apart.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace common {

// The JSON kind of an argument's value.
enum class ArgKind : std::uint8_t {
  text,     // a string
  index,    // a non-negative integer
  boolean,  // true or false
  record,   // an object read by a record's own reader
};

struct Arg {
  std::string_view key;
  ArgKind kind = ArgKind::text;
};

namespace arg {
inline constexpr Arg name{"name", ArgKind::text};
inline constexpr Arg path{"path", ArgKind::text};
inline constexpr Arg chapter_index{"chapterIndex", ArgKind::index};
inline constexpr Arg page_index{"pageIndex", ArgKind::index};
inline constexpr Arg mongo_uri{"mongoUri", ArgKind::text};
inline constexpr Arg novel_id{"novelId", ArgKind::text};
inline constexpr Arg chapter_id{"chapterId", ArgKind::text};
inline constexpr Arg is_manga{"isManga", ArgKind::boolean};
inline constexpr Arg credentials{"credentials", ArgKind::record};
inline constexpr Arg user_id{"userId", ArgKind::text};
inline constexpr Arg status{"status", ArgKind::text};
inline constexpr Arg unread_only{"unreadOnly", ArgKind::boolean};
inline constexpr Arg notification_id{"notificationId", ArgKind::text};
inline constexpr Arg user{"user", ArgKind::record};
inline constexpr Arg novel{"novel", ArgKind::record};
}  // namespace arg

// Where the back end runs a command: on the main thread, as a task, or as a task on the lane of
// the commands that wait on a peer (the database, the connection probe), so that a peer that
// keeps them waiting never holds up the local ones.
enum class RunOn : std::uint8_t { main_thread, task, peer_task };

inline constexpr std::size_t kMaxArgs = 4;

struct Command {
  std::string_view name;
  RunOn run_on = RunOn::main_thread;
  std::array<Arg, kMaxArgs> args{};
  std::size_t arity = 0;

  constexpr Command(std::string_view n, RunOn r, std::initializer_list<Arg> list)
      : name(n), run_on(r) {
    // More arguments than kMaxArgs do not compile: the write past the end is no constant.
    for (const Arg& a : list) args.at(arity++) = a;
  }
};

namespace cmd {
using enum RunOn;
// Local files.
inline constexpr Command greet{"greet", main_thread, {arg::name}};
inline constexpr Command open_file{"open_file", main_thread, {arg::path}};
inline constexpr Command read_epub_chapter{
    "read_epub_chapter", main_thread, {arg::path, arg::chapter_index}};
inline constexpr Command read_text_file{"read_text_file", main_thread, {arg::path}};
inline constexpr Command get_archive_page{
    "get_archive_page", main_thread, {arg::path, arg::page_index}};
// The catalogue.
inline constexpr Command fetch_online_novels{"fetch_online_novels", peer_task, {arg::mongo_uri}};
inline constexpr Command get_novel_by_id{
    "get_novel_by_id", peer_task, {arg::mongo_uri, arg::novel_id}};
inline constexpr Command fetch_novel_chapters{
    "fetch_novel_chapters", peer_task, {arg::mongo_uri, arg::novel_id}};
inline constexpr Command fetch_chapter_content{
    "fetch_chapter_content", peer_task, {arg::mongo_uri, arg::chapter_id, arg::is_manga}};
inline constexpr Command pick_file{"pick_file", main_thread, {}};
// The offline library.
inline constexpr Command download_chapter{
    "download_chapter", peer_task, {arg::mongo_uri, arg::novel_id, arg::chapter_id, arg::is_manga}};
inline constexpr Command save_novel_for_offline{"save_novel_for_offline", task, {arg::novel}};
// A task: it waits for the start-up load and writes the whole library, off the main thread.
inline constexpr Command get_offline_novels{"get_offline_novels", task, {}};
inline constexpr Command get_offline_novel{"get_offline_novel", main_thread, {arg::novel_id}};
inline constexpr Command get_offline_chapter{
    "get_offline_chapter", main_thread, {arg::novel_id, arg::chapter_id}};
inline constexpr Command is_chapter_downloaded{
    "is_chapter_downloaded", main_thread, {arg::novel_id, arg::chapter_id}};
inline constexpr Command remove_offline_novel{"remove_offline_novel", main_thread, {arg::novel_id}};
inline constexpr Command remove_offline_chapter{
    "remove_offline_chapter", main_thread, {arg::novel_id, arg::chapter_id}};
inline constexpr Command check_internet_connection{"check_internet_connection", peer_task, {}};
// The account.
inline constexpr Command login{"login", peer_task, {arg::mongo_uri, arg::credentials}};
inline constexpr Command get_user_reading_list{
    "get_user_reading_list", peer_task, {arg::mongo_uri, arg::user_id}};
inline constexpr Command add_to_reading_list{
    "add_to_reading_list", peer_task, {arg::mongo_uri, arg::user_id, arg::novel_id, arg::status}};
inline constexpr Command remove_from_reading_list{
    "remove_from_reading_list", peer_task, {arg::mongo_uri, arg::user_id, arg::novel_id}};
inline constexpr Command get_user_notifications{
    "get_user_notifications", peer_task, {arg::mongo_uri, arg::user_id, arg::unread_only}};
inline constexpr Command mark_notification_read{
    "mark_notification_read", peer_task, {arg::mongo_uri, arg::notification_id}};
inline constexpr Command mark_all_notifications_read{
    "mark_all_notifications_read", peer_task, {arg::mongo_uri, arg::user_id}};
inline constexpr Command save_user_session{"save_user_session", task, {arg::user}};
inline constexpr Command load_saved_user{"load_saved_user", task, {}};
inline constexpr Command clear_user_session{"clear_user_session", task, {}};
}  // namespace cmd

// Every command, in table order (the order of the back end's command table).
inline constexpr std::array kCommands{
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
};

namespace detail {
// No two commands share a name and no command names one key twice.
consteval bool commands_well_formed() {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    const Command& c = *kCommands[i];
    if (c.name.empty()) return false;
    for (std::size_t j = i + 1; j < kCommands.size(); ++j) {
      if (kCommands[j]->name == c.name) return false;
    }
    for (std::size_t a = 0; a < c.arity; ++a) {
      if (c.args[a].key.empty()) return false;
      for (std::size_t b = a + 1; b < c.arity; ++b) {
        if (c.args[b].key == c.args[a].key) return false;
      }
    }
  }
  return true;
}
static_assert(commands_well_formed(), "a command name or an argument key is given twice");
}  // namespace detail

}  // namespace common
