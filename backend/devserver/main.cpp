// mirevel-devserver: serves the web UI and the command registry on http://127.0.0.1:1420/ for
// UI work and browser tests. Usage: mirevel-devserver [--port N] (or MIREVEL_DEVSERVER_PORT;
// 0 picks a free port). It prints its address and token, and runs until SIGINT or SIGTERM, then
// stops serving, lets the application finish (pending saves are written) and exits with 0.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <pthread.h>

#include "backend/context/assets.hpp"
#include "backend/devserver/dev_app.hpp"
#include "backend/devserver/server.hpp"
#include "backend/devserver/task_loop.hpp"
#include "backend/shell/leak_check.hpp"
#include "backend/shell/test_hooks.hpp"
#include "backend/shell/token.hpp"

namespace {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

int usage(std::string_view why) {
  std::cerr << "mirevel-devserver: " << why
            << "\nusage: mirevel-devserver [--port N]   (0: a free port)\n";
  return 2;
}

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// SIGINT and SIGTERM are taken by one thread with sigwait, which stops the server cleanly; so
// every other thread must block them, or the default action ends the process there and then.
// A library may start threads from its initialisers, before main (a preloaded one, say). An
// executable's pre-initialisers run before those of every shared library, and a thread starts
// with the mask of the thread that starts it.
void block_stop_signals(int, char**, char**) {
  const sigset_t set = stop_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

__attribute__((section(".preinit_array"),
               used)) static void (*const block_stop_signals_first)(int, char**,
                                                                    char**) = block_stop_signals;

int main(int argc, char** argv) {
  std::optional<std::uint16_t> port = devserver::kDefaultPort;
  if (const char* env = std::getenv("MIREVEL_DEVSERVER_PORT"); env && *env) {
    port = parse_port(env);
    if (!port) return usage("MIREVEL_DEVSERVER_PORT is not a port number");
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    if (arg == "--port" && i + 1 < argc) {
      value = argv[++i];
    } else if (arg.starts_with("--port=")) {
      value = arg.substr(7);
    } else {
      return usage("unknown argument " + std::string(arg));
    }
    port = parse_port(value);
    if (!port) return usage("--port takes a number from 0 to 65535");
  }

  const sigset_t stop_signals = stop_signal_set();
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // already so since the pre-initialiser
  std::signal(SIGPIPE, SIG_IGN);

  devserver::TaskLoop loop;
  auto app = devserver::build_app(loop);
  if (!app) {
    std::cerr << "mirevel-devserver: " << app.error() << '\n';
    return 1;
  }
  auto token = shell::random_token();
  if (!token) {
    std::cerr << "mirevel-devserver: " << token.error() << '\n';
    return 1;
  }
  shell::App& application = **app;
  devserver::Server server(
      *token,
      [](std::string_view path) {
        auto asset = context::resolve_asset(path);
        if (asset && shell::page_policy_off_for_tests()) asset->content_security_policy.reset();
        return asset;
      },
      [&](std::string command, shell::Payload payload) {
        return devserver::invoke_on_loop(loop, application, std::move(command), std::move(payload));
      });
  auto bound = server.bind(*port);
  if (!bound) {
    std::cerr << "mirevel-devserver: " << bound.error() << '\n';
    return 1;
  }

  std::cout << "url " << server.url() << '\n'
            << "token " << *token << '\n'
            << "open " << server.url() << "?token=" << *token << '\n'
            << std::flush;

  std::thread http([&] {
    server.listen();
    loop.quit();
  });
  std::thread signals([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    loop.quit();
  });
  loop.run();
  server.stop();
  http.join();
  application.shutdown();
  // The signal thread may still wait; nothing it holds needs tearing down.
  signals.detach();
  std::fflush(stdout);
  shell::check_for_leaks();
  std::_Exit(0);
}
