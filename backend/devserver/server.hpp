#pragma once
// The development server's HTTP side: the embedded assets and POST /ipc/<command> on the
// loopback address, behind a random token.
//
// Access: the token printed at start is required on every request. A browser brings it once
// in the address (GET /?token=T); the answer sets it as an HttpOnly, SameSite=Strict cookie
// and redirects to the same path without it. Scripts and tools may send it in the
// X-Mirevel-Token header instead. A request from a peer that is not loopback, without the
// token, or (for IPC) with an Origin other than the server's own, is answered 403.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/context/assets.hpp"
#include "backend/shell/invoke.hpp"
#include "backend/shell/ipc_gate.hpp"
#include "common/expected.hpp"

namespace httplib {
class Server;
}

namespace devserver {

inline constexpr std::uint16_t kDefaultPort = 1420;
inline constexpr const char* kHost = "127.0.0.1";
inline constexpr std::string_view kIpcScriptPath = "/__mirevel_ipc.js";
inline constexpr std::string_view kIpcPrefix = "/ipc/";

// Connections served at once; more wait their turn.
inline constexpr std::size_t kHttpWorkers = 16;
// Each read and write gives up after this long without progress.
inline constexpr std::chrono::seconds kIoTimeout{5};
// The line and headers of one request must arrive within this time and this many bytes, or
// the connection is closed: a client that trickles them in cannot keep a worker.
inline constexpr std::chrono::seconds kRequestHeadDeadline{10};
inline constexpr std::size_t kRequestHeadLimit = 64 * 1024;

// 127.0.0.0/8, ::1 and IPv4-mapped 127.x addresses.
bool is_loopback_address(std::string_view address);

// The value of cookie `name` in a Cookie header, if present.
std::optional<std::string> cookie_value(std::string_view header, std::string_view name);

// Where the printed address sends the browser on once the token is traded for the cookie: the
// request's path as it was sent (`raw`, still percent-encoded) when both it and its decoded
// form (`decoded`) can only mean a path of this server; else "/". A browser reads "\" as "/"
// and drops tabs and line breaks from an address, so "/\host/" or "/%09/host/" would leave
// for another host.
std::string redirect_path(std::string_view raw, std::string_view decoded);

// The script that defines the page's global invoke() over fetch to /ipc/<command>.
std::string ipc_script();
// The page with a script tag for ipc_script() placed first in its head, so it runs before
// any of the page's own scripts.
std::string with_ipc_script(std::string html);

// Runs one command through the application and waits for its answer.
using Invoke = std::function<shell::PageReply(std::string command, shell::Payload payload)>;
using Assets = std::function<common::Expected<context::ServedAsset>(std::string_view path)>;

class Server {
 public:
  Server(std::string token, Assets assets, Invoke invoke);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 on `port` (0: a free port chosen by the system); the port bound.
  common::Expected<std::uint16_t> bind(std::uint16_t port);
  // Serves until stop(); call after bind().
  bool listen();
  void stop();

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}/"
  std::string url() const;
  // Per port, since browsers share cookies between the ports of one host.
  std::string cookie_name() const;

 private:
  void install_routes();

  // The token from the start; the origins once the port is bound.
  shell::IpcGate gate_;
  Assets assets_;
  Invoke invoke_;
  std::uint16_t port_ = 0;
  std::unique_ptr<httplib::Server> http_;
};

}  // namespace devserver
