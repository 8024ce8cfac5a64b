/*
 * Turns a request's command name into a call of the matching body and an answer. At compile time
 * bind makes an Entry for each body: Binder supplies an injected first parameter, and read_and_run
 * checks the remaining parameter types against the command's declaration and reads the arguments.
 * At run time dispatch_command looks up the name's index, uses it in both kBodies and kCommands,
 * and runs the entry through answer_guarded, at once or as a task. The one index is right only
 * while the tables keep the same order, which a static_assert checks for these two.
 */
#include "backend/lib/registry.hpp"

#include <array>
#include <cstdint>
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
#include "backend/lib/answers.hpp"
#include "backend/lib/arguments.hpp"
#include "backend/shell/dialog.hpp"
#include "common/commands.hpp"

namespace lib {

namespace {

using common::kCommands;
using cmd = common::cmd;

std::string greeting(const std::string& name) {
  return "Hello, " + name + "! Welcome to your reading room.";
}

// Handed to commands::pick_file as its way to ask for a file. A dialog that gives no path yields
// an empty optional, not an error, so the page then gets a successful null.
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

// A body's parameter types.
template <class M>
struct ParamsOf;
// Matches the const call operator of a lambda that is not mutable. A mutable or generic lambda has
// no match here, so binding one stops the build.
template <class L, class R, class... A>
struct ParamsOf<R (L::*)(A...) const> {
  using type = std::tuple<A...>;
};

// Whether the types T are those of the arguments that `C` declares, in order.
template <const auto& C, class... T>
consteval bool takes_declared_args() {
  using Args = typename std::remove_cvref_t<decltype(C)>::args;
  // The counts are compared first, with the type check in the else branch, because asking for a
  // tuple element past the end is a compile error and not a plain false.
  if constexpr (sizeof...(T) != std::tuple_size_v<Args>) {
    return false;
  } else {
    return []<std::size_t... I>(std::index_sequence<I...>) {
      // Compares the type the page sends, not the type the body takes: NovelForOffline passes for
      // an argument declared as common::records::Novel.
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
  // A body that does not fit is not instantiated any further, so the message of the static_assert
  // above is not followed by errors from reading or calling.
  if constexpr (kDeclared) {
    using Command = std::remove_cvref_t<decltype(C)>;
    // Keys and types are paired by position, the first T with the first key. If one argument
    // fails, the body is not called.
    auto args = call.args<T...>(Command::keys);
    if (!args) return common::unexpected(std::move(args).error());
    return to_outcome<typename Command::answer>(
        std::apply(std::forward<F>(body), std::move(*args)));
  } else {
    // Never runs: when this branch is chosen the static_assert has already failed the build.
    return common::unexpected(std::string());
  }
}

// Runs the body `Body` of the command `C`. Before its arguments a body may take the managed
// offline store (fetched before the arguments are read) or the application handle.
template <const auto& C, class Body, class Params>
struct Binder;
// The case without an injected value, an empty parameter list included. A list that begins with
// the store or the handle matches here too, but the two forms below are more specialised and win.
template <const auto& C, class Body, class... A>
struct Binder<C, Body, std::tuple<A...>> {
  static Outcome run(Call& call) {
    return read_and_run<C, std::remove_cvref_t<A>...>(call, Body{});
  }
};
// The first parameter must be spelled exactly as a non-const reference. Any other spelling falls
// to the general form, counts as an argument and stops the build.
template <const auto& C, class Body, class... A>
struct Binder<C, Body, std::tuple<offline::ManagedStorage&, A...>> {
  static Outcome run(Call& call) {
    auto storage = call.storage();
    if (!storage) return common::unexpected(std::move(storage).error());
    // The first star opens the Expected, the second follows the pointer, which is not null because
    // Call::storage answers an error in that case. The lambda may hold this reference since it is
    // called before run returns.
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

// One row of the table. The plain function pointer gives bodies of different signatures one row
// type, and lets the table be a compile-time constant.
struct Entry {
  const common::CommandInfo* command;
  Outcome (*run)(Call&);
};

// Binds a body (a lambda without captures) to the command `C`.
template <const auto& C, class Body>
consteval Entry bind(Body) {
  // Only the lambda's type is kept. Binder makes a fresh object with Body{}, which the language
  // allows only for a lambda without captures.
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
    bind<cmd::download_chapter>([](offline::ManagedStorage& store, string uri, string novel,
                                   string chapter, bool is_manga) {
      return commands::download_chapter(store, uri, novel, chapter, is_manga);
    }),
    bind<cmd::save_novel_for_offline>([](offline::ManagedStorage& store, NovelForOffline novel) {
      return commands::save_novel_for_offline(store, std::move(novel));
    }),
    bind<cmd::get_offline_novels>(
        [](offline::ManagedStorage& store) { return commands::get_offline_novels(store); }),
    bind<cmd::get_offline_novel>([](offline::ManagedStorage& store, string novel) {
      return commands::get_offline_novel(store, novel);
    }),
    bind<cmd::get_offline_chapter>(
        [](offline::ManagedStorage& store, string novel, string chapter) {
          return commands::get_offline_chapter(store, novel, chapter);
        }),
    bind<cmd::is_chapter_downloaded>(
        [](offline::ManagedStorage& store, string novel, string chapter) {
          return commands::is_chapter_downloaded(store, novel, chapter);
        }),
    bind<cmd::remove_offline_novel>([](offline::ManagedStorage& store, string novel) {
      return commands::remove_offline_novel(store, novel);
    }),
    bind<cmd::remove_offline_chapter>(
        [](offline::ManagedStorage& store, string novel, string chapter) {
          return commands::remove_offline_chapter(store, novel, chapter);
        }),
    bind<cmd::check_internet_connection>([] { return commands::check_internet_connection(); }),
    bind<cmd::login>(
        [](string uri, LoginCredentials credentials) { return commands::login(uri, credentials); }),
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
  // Also keeps the loop below within kCommands.
  if (kBodies.size() != kCommands.size()) return false;
  for (std::size_t i = 0; i < kBodies.size(); ++i) {
    // Names, not addresses: names are unique, and the compiler can compare them.
    if (kBodies[i].command->name != kCommands[i]->name) return false;
  }
  return true;
}
static_assert(bodies_agree(), "the bodies must follow the command list, one for each command");

// The Call is made inside the guarded function, so an exception while the arguments are parsed is
// answered like one from the body. It refers to the request, which must outlive this function.
void run_request(shell::InvokeRequest& request, Outcome (*run)(Call&)) {
  detail::answer_guarded(request.responder, request.command, [&] {
    Call call(request);
    return run(call);
  });
}

}  // namespace

// The index is used for kCommands and kBodies as well, so kCommandNames must have their order:
// greet is the first body and has to be found at 0.
std::optional<std::size_t> find_command(std::string_view name) noexcept {
  for (std::size_t i = 0; i < common::kCommandNames.size(); ++i) {
    if (common::kCommandNames[i] == name) return i;
  }
  return std::nullopt;
}

bool dispatch_command(shell::InvokeRequest request) {
  const auto id = find_command(request.command);
  if (!id) return false;
  const auto run = kBodies[*id].run;
  const common::CommandInfo& command = *kCommands[*id];
  // A sync command runs before this function returns, so its request can stay a local value.
  if (command.mode == common::Mode::sync) {
    run_request(request, run);
    return true;
  }
  // The task owns the request; nothing keeps or waits for it. std::function needs a copyable
  // callable, hence the shared owner.
  auto owned = std::make_shared<shell::InvokeRequest>(std::move(request));
  // If spawn throws, no task will answer the call, so the answer is made here. The lambda took a
  // copy of the shared owner, which leaves `owned` usable in the handler.
  try {
    owned->app.spawn([owned, run] { run_request(*owned, run); }, command.lane);
  } catch (...) {
    // The bare throw raises spawn's exception again, as it is still being handled here. Inside
    // answer_guarded it becomes the same "Command ... failed" text as a body's own exception.
    detail::answer_guarded(owned->responder, owned->command, []() -> Outcome { throw; });
  }
  // True even if the task could not be started: the call has its answer, and false would tell the
  // shell that no such command exists.
  return true;
}

shell::CommandHandler command_handler() {
  return &dispatch_command;
}

}  // namespace lib
