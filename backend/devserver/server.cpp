#include "backend/devserver/server.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <httplib.h>

#include "backend/devserver/http_server.hpp"
#include "backend/shell/page_bridge.hpp"
#include "common/expected.hpp"
#include "common/text.hpp"

namespace devserver {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

httplib::Headers frame_guard_headers() {
  httplib::Headers headers;
  for (const auto& [name, value] : shell::kFrameGuardHeaders) headers.emplace(name, value);
  return headers;
}

// Starts with one "/" (not "//"), has no backslash and no control character; with
// `ascii_only`, every byte is printable ASCII.
bool only_a_local_path(std::string_view path, bool ascii_only) {
  if (path.empty() || path.front() != '/' || path.starts_with("//")) return false;
  for (char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f || c == '\\') return false;
    if (ascii_only && (b <= 0x20 || b >= 0x7f)) return false;
  }
  return true;
}

void refuse(httplib::Response& res, const char* why) {
  res.status = 403;
  res.set_content(why, "text/plain; charset=utf-8");
  // A body sent with a refused request may never be read, so the connection cannot carry the
  // next request: the client is told to use a new one (the server closes this one).
  res.set_header("Connection", "close");
}

// The body as it is, never compressed. cpp-httplib compresses a body that is set whole
// whenever the client accepts it (with Brotli, which browsers accept), and on loopback that
// costs far more than it saves: a chapter of 1 MB took over a second. A body that a provider
// gives, of a length told first, it sends as it is.
void set_uncompressed(httplib::Response& res, std::string body, const char* content_type) {
  if (body.empty()) {
    res.set_content(std::move(body), content_type);
    return;
  }
  auto held = std::make_shared<const std::string>(std::move(body));
  res.set_content_provider(held->size(), content_type,
                           [held](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             // Only the body's own bytes, whatever part the library asks for; a
                             // part that starts past its end ends the answer (writing nothing and
                             // going on would ask again forever).
                             if (offset >= held->size()) return false;
                             return sink.write(held->data() + offset,
                                               std::min(length, held->size() - offset));
                           });
}

}  // namespace

bool is_loopback_address(std::string_view address) {
  std::string text(address);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  static constexpr unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (std::memcmp(v6.s6_addr, kLoopback6, 16) == 0) return true;
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(v6.s6_addr, kMapped, 12) == 0 && v6.s6_addr[12] == 127;
}

std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    auto semi = header.find(';');
    std::string_view pair = trim(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    if (trim(pair.substr(0, eq)) == name) return std::string(trim(pair.substr(eq + 1)));
  }
  return std::nullopt;
}

std::string redirect_path(std::string_view raw, std::string_view decoded) {
  if (only_a_local_path(raw, true) && only_a_local_path(decoded, false)) return std::string(raw);
  return "/";
}

// The cookie rides along with every same-origin fetch; the script itself holds no secret.
std::string ipc_script() {
  return shell::page_bridge_script({.url_prefix = kIpcPrefix,
                                    .credentials = "same-origin",
                                    .cache = "no-store",
                                    .failure_text = "IPC request failed: "});
}

std::string with_ipc_script(std::string html) {
  const std::string tag = "<script src=\"" + std::string(kIpcScriptPath) + "\"></script>";
  std::size_t at = 0;
  if (auto head = common::find_ignoring_case(html, "<head"); head != std::string::npos) {
    // "<head>" or "<head ...>", not "<header>"
    const char next = head + 5 < html.size() ? html[head + 5] : '\0';
    if (auto close = html.find('>', head);
        close != std::string::npos && (next == '>' || next == ' ' || next == '\t' || next == '\n'))
      at = close + 1;
  }
  html.insert(at, tag);
  return html;
}

Server::Server(std::string token, Assets assets, Invoke invoke)
    : gate_(std::move(token), {}),
      assets_(std::move(assets)),
      invoke_(std::move(invoke)),
      http_(std::make_unique<BoundedHeadServer>(kRequestHeadDeadline, kRequestHeadLimit)) {
  install_routes();
}

Server::~Server() = default;

common::Expected<std::uint16_t> Server::bind(std::uint16_t port) {
  errno = 0;
  int bound =
      port == 0 ? http_->bind_to_any_port(kHost) : (http_->bind_to_port(kHost, port) ? port : -1);
  if (bound <= 0) {
    std::string why = errno ? std::strerror(errno) : "the address is not available";
    return common::unexpected("cannot listen on " + std::string(kHost) + ":" +
                              std::to_string(port) + ": " + why);
  }
  port_ = static_cast<std::uint16_t>(bound);
  // Another page of this host (another port is the same site to a browser) may not call in.
  const std::string port_text = std::to_string(port_);
  gate_ = shell::IpcGate(gate_.token(),
                         {"http://127.0.0.1:" + port_text, "http://localhost:" + port_text});
  return port_;
}

bool Server::listen() {
  return http_->listen_after_bind();
}
void Server::stop() {
  http_->stop();
}

std::string Server::url() const {
  return "http://" + std::string(kHost) + ":" + std::to_string(port_) + "/";
}
std::string Server::cookie_name() const {
  return "mirevel_dev_token_" + std::to_string(port_);
}

void Server::install_routes() {
  using httplib::Request;
  using httplib::Response;
  using httplib::Server;

  http_->set_payload_max_length(std::size_t{256} << 20);
  // A call waits on its connection's worker until the command answers, and a browser keeps
  // several connections open at once: leave room for both.
  http_->new_task_queue = [] { return new httplib::ThreadPool(kHttpWorkers); };
  http_->set_read_timeout(kIoTimeout);
  http_->set_write_timeout(kIoTimeout);
  http_->set_default_headers(frame_guard_headers());

  http_->set_pre_routing_handler([this](const Request& req, Response& res) {
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Content-Type-Options", "nosniff");
    if (!is_loopback_address(req.remote_addr)) {
      refuse(res, "Forbidden: only loopback clients are served");
      return Server::HandlerResponse::Handled;
    }
    // The token, on every request: its header or the cookie. The IPC route adds the origin; the
    // frame guard on every answer keeps our pages out of other pages' frames.
    const std::string header = req.get_header_value(std::string(shell::kTokenHeader));
    const auto cookie = cookie_value(req.get_header_value("Cookie"), cookie_name());
    if (gate_.token_matches(header) || gate_.token_matches(cookie)) {
      return Server::HandlerResponse::Unhandled;
    }
    // The printed address: trade the token in the query for the cookie, and drop it from the
    // address so that it stays out of the history.
    if ((req.method == "GET" || req.method == "HEAD") && req.has_param("token") &&
        gate_.token_matches(req.get_param_value("token"))) {
      std::string_view raw =
          req.target.empty() ? std::string_view(req.path) : std::string_view(req.target);
      raw = raw.substr(0, raw.find('?'));
      res.status = 303;
      res.set_header("Location", redirect_path(raw, req.path));
      res.set_header("Set-Cookie",
                     cookie_name() + "=" + gate_.token() + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_header("Cache-Control", "no-store");
      return Server::HandlerResponse::Handled;
    }
    refuse(res, "Forbidden: this development server needs the token it printed at start");
    return Server::HandlerResponse::Handled;
  });

  http_->Get(".*", [this](const Request& req, Response& res) {
    res.set_header("Cache-Control", "no-store");
    if (req.path == kIpcScriptPath) {
      res.set_content(ipc_script(), "text/javascript; charset=utf-8");
      return;
    }
    // The raw path: the asset resolver does its own percent-decoding.
    std::string_view target =
        req.target.empty() ? std::string_view(req.path) : std::string_view(req.target);
    target = target.substr(0, target.find_first_of("?#"));
    auto asset = assets_(target);
    if (!asset) {
      res.status = 404;
      res.set_content(asset.error(), "text/plain; charset=utf-8");
      return;
    }
    if (asset->content_security_policy)
      res.set_header("Content-Security-Policy", *asset->content_security_policy);
    if (asset->mime_type.starts_with("text/html"))
      res.set_content(with_ipc_script(std::move(asset->bytes)), asset->mime_type);
    else
      res.set_content(std::move(asset->bytes), asset->mime_type);
  });

  http_->Post("/ipc/.*", [this](const Request& req, Response& res) {
    std::optional<std::string> origin;
    if (req.has_header("Origin")) origin = req.get_header_value("Origin");
    if (!gate_.origin_allowed(origin)) {
      refuse(res, "Forbidden: IPC is only for the server's own pages");
      return;
    }
    shell::Payload payload;
    payload.raw = req.get_header_value("Content-Type").starts_with("application/octet-stream");
    payload.bytes = req.body;
    shell::PageReply answer = invoke_(req.path.substr(kIpcPrefix.size()), std::move(payload));
    answer.make_whole();
    res.status = answer.ok ? 200 : 400;
    res.set_header("Cache-Control", "no-store");
    set_uncompressed(res, std::move(answer.body),
                     answer.ok ? "application/json" : "text/plain; charset=utf-8");
  });
}

}  // namespace devserver
