// The development server in process: the token and cookie rules, the page's IPC script, and
// commands through the real registry on the window-less loop.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "backend/devserver/dev_app.hpp"
#include "backend/devserver/server.hpp"
#include "backend/devserver/task_loop.hpp"
#include "backend/shell/token.hpp"
#include "common/expected.hpp"
#include "common/script_global.hpp"

namespace {

// The value of header `name` in a raw answer, or "(none)".
std::string header_of(const std::string& answer, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  auto at = answer.find(key);
  if (at == std::string::npos) return "(none)";
  at += key.size();
  return answer.substr(at, answer.find("\r\n", at) - at);
}

// The first answer in `bytes` as far as it came: its head and as many bytes of its body as its
// Content-Length tells; nothing while the head is not all there.
std::size_t first_answer_size(const std::string& bytes) {
  const auto head = bytes.find("\r\n\r\n");
  if (head == std::string::npos) return 0;
  const std::string length = header_of(bytes.substr(0, head + 2), "Content-Length");
  const std::size_t size = head + 4 + std::stoul(length == "(none)" ? "0" : length);
  return bytes.size() >= size ? size : 0;
}

const std::string kPagePolicy = "default-src 'self'";
const std::string kPage =
    "<!DOCTYPE html>\n<html>\n  <head lang=\"en\">\n    <meta charset=\"utf-8\">\n  "
    "</head>\n</html>";

TEST(DevserverHelpers, LoopbackAddresses) {
  for (const char* yes : {"127.0.0.1", "127.255.0.9", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(devserver::is_loopback_address(yes)) << yes;
  for (const char* no :
       {"10.0.0.1", "128.0.0.1", "0.0.0.0", "::", "::ffff:10.0.0.1", "fe80::1", "localhost", ""})
    EXPECT_FALSE(devserver::is_loopback_address(no)) << no;
}

TEST(DevserverHelpers, CookiesTokensAndTheScriptTag) {
  EXPECT_EQ(devserver::cookie_value("a=1; mirevel=x y ;b=2", "mirevel"), "x y");
  EXPECT_EQ(devserver::cookie_value("xmirevel=1; mirevelx=2", "mirevel"), std::nullopt);
  EXPECT_EQ(devserver::cookie_value("", "mirevel"), std::nullopt);

  auto a = shell::random_token(), b = shell::random_token();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);

  const std::string tag = "<script src=\"/__mirevel_ipc.js\"></script>";
  EXPECT_EQ(devserver::with_ipc_script("<HTML><HEAD><title>t</title>"),
            "<HTML><HEAD>" + tag + "<title>t</title>");
  EXPECT_EQ(devserver::with_ipc_script("<header>x</header>"), tag + "<header>x</header>");
  EXPECT_EQ(devserver::with_ipc_script(kPage).find(tag), kPage.find("<head lang=\"en\">") + 16);
  EXPECT_NE(devserver::ipc_script().find(std::string(common::kScriptGlobal)), std::string::npos);
}

// The server on a free port, the application on its own loop thread.
class DevserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = devserver::build_app(loop);
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
    token = *shell::random_token();
    server = std::make_unique<devserver::Server>(
        token,
        [](std::string_view path) -> common::Expected<context::ServedAsset> {
          if (path == "/" || path == "/index.html")
            return context::ServedAsset{"/index.html", kPage, "text/html", kPagePolicy};
          if (path == "/app.wasm")
            return context::ServedAsset{"/app.wasm", "\0asm", "application/wasm", {}};
          if (path == "/empty.txt") return context::ServedAsset{"/empty.txt", "", "text/plain", {}};
          return common::unexpected("asset not found: " + std::string(path));
        },
        [this](std::string command, shell::Payload payload) {
          ++calls;
          return devserver::invoke_on_loop(loop, *app, std::move(command), std::move(payload));
        });
    auto port = server->bind(0);
    ASSERT_TRUE(port) << port.error();
    loop_thread = std::thread([this] { loop.run(); });
    http_thread = std::thread([this] { server->listen(); });
    client = std::make_unique<httplib::Client>(devserver::kHost, *port);
    for (int i = 0; i < 100 && !client->Get("/"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  void TearDown() override {
    if (server) server->stop();
    loop.quit();
    if (http_thread.joinable()) http_thread.join();
    if (loop_thread.joinable()) loop_thread.join();
    if (app) app->shutdown();
  }

  httplib::Headers with_cookie() const { return {{"Cookie", server->cookie_name() + "=" + token}}; }

  // A connection of our own to the server, for requests byte by byte.
  int connect_raw() const {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ADD_FAILURE() << "cannot connect: " << std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return -1;
    }
    return fd;
  }
  static void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Everything the server sends until it closes the connection (with `first_only`, until its
  // first answer is all there), or what came within `limit`.
  static std::string read_until_closed(int fd, std::chrono::steady_clock::duration limit,
                                       bool first_only = false) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline &&
           !(first_only && first_answer_size(got) > 0)) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // One request sent as these exact bytes; the whole answer.
  std::string raw_request(std::string_view request) const {
    int fd = connect_raw();
    if (fd < 0) return {};
    send_all(fd, request);
    std::string answer = read_until_closed(fd, std::chrono::seconds(30));
    ::close(fd);
    return answer;
  }

  devserver::TaskLoop loop;
  std::unique_ptr<shell::App> app;
  std::string token;
  std::unique_ptr<devserver::Server> server;
  std::unique_ptr<httplib::Client> client;
  std::thread loop_thread, http_thread;
  std::atomic<int> calls{0};
};

TEST_F(DevserverTest, EveryRequestWithoutTheTokenIsRefused) {
  const std::string wrong(64, '0');
  struct Case {
    const char* what;
    httplib::Result result;
  };
  Case cases[] = {
      {"page", client->Get("/")},
      {"asset", client->Get("/app.wasm")},
      {"script", client->Get("/__mirevel_ipc.js")},
      {"ipc", client->Post("/ipc/greet", R"({"name":"a"})", "application/json")},
      {"wrong token in the address", client->Get(("/?token=" + wrong).c_str())},
      {"token in the address of a POST",
       client->Post(("/ipc/greet?token=" + token).c_str(), "{}", "application/json")},
      {"wrong cookie", client->Get("/", {{"Cookie", server->cookie_name() + "=" + wrong}})},
      {"cookie of another port", client->Get("/", {{"Cookie", "mirevel_dev_token_1=" + token}})},
      {"wrong header", client->Post("/ipc/greet", {{std::string(shell::kTokenHeader), wrong}}, "{}",
                                    "application/json")},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.result) << c.what;
    EXPECT_EQ(c.result->status, 403) << c.what;
  }
  EXPECT_EQ(calls.load(), 0);
}

TEST_F(DevserverTest, TheAddressTokenBecomesAStrictHttpOnlyCookie) {
  auto r = client->Get(("/index.html?token=" + token + "&x=1").c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/index.html");
  const std::string cookie = r->get_header_value("Set-Cookie");
  EXPECT_EQ(cookie, server->cookie_name() + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");

  auto page = client->Get("/", with_cookie());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(page->body, devserver::with_ipc_script(kPage));
  auto script = client->Get("/__mirevel_ipc.js", with_cookie());
  ASSERT_TRUE(script);
  EXPECT_EQ(script->body, devserver::ipc_script());
  auto missing = client->Get("/nothing", with_cookie());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(DevserverTest, CommandsGoThroughTheRegistry) {
  struct Case {
    const char* what;
    std::string path;
    httplib::Headers headers;
    std::string body;
    std::string type;
    int status;
    std::string answer;
  };
  const std::string port = std::to_string(server->port());
  auto cookie = with_cookie();
  auto own_origin = cookie;
  own_origin.emplace("Origin", "http://127.0.0.1:" + port);
  auto other_port = cookie;
  other_port.emplace("Origin", "http://127.0.0.1:1");
  auto other_site = cookie;
  other_site.emplace("Origin", "http://example.com");
  const httplib::Headers header_token = {{std::string(shell::kTokenHeader), token}};
  const std::vector<Case> cases = {
      {"greet", "/ipc/greet", cookie, R"({"name":"abc"})", "application/json", 200,
       "\"Hello, abc! Welcome to your reading room.\""},
      {"own origin", "/ipc/greet", own_origin, R"({"name":"abc"})", "application/json", 200,
       "\"Hello, abc! Welcome to your reading room.\""},
      {"token header", "/ipc/greet", header_token, R"({"name":"abc"})", "application/json", 200,
       "\"Hello, abc! Welcome to your reading room.\""},
      {"argument error", "/ipc/greet", cookie, "{}", "application/json", 400,
       "invalid args `name` for command `greet`: command greet missing required key name"},
      {"bytes payload", "/ipc/greet", cookie, "abc", "application/octet-stream", 400,
       "invalid args `name` for command `greet`: command greet expected a value for key name but "
       "the IPC call "
       "used a bytes payload"},
      {"escaped name", "/ipc/greet%20", cookie, "{}", "application/json", 400,
       "Command greet  not found"},
      {"async command", "/ipc/get_novel_by_id", cookie, R"({"mongoUri":""})", "application/json",
       400,
       "invalid args `novelId` for command `get_novel_by_id`: command get_novel_by_id missing "
       "required key novelId"},
      {"another port of this host", "/ipc/greet", other_port, R"({"name":"abc"})",
       "application/json", 403, "Forbidden: IPC is only for the server's own pages"},
      {"another site", "/ipc/greet", other_site, R"({"name":"abc"})", "application/json", 403,
       "Forbidden: IPC is only for the server's own pages"},
  };
  for (const auto& c : cases) {
    auto r = client->Post(c.path.c_str(), c.headers, c.body, c.type.c_str());
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_EQ(r->body, c.answer) << c.what;
  }
}

// A client that accepts compressed answers (a browser accepts Brotli) gets the very bytes of one
// that does not: the answer as the registry wrote it, its length told, nothing compressed.
TEST_F(DevserverTest, CommandAnswersAreNeverCompressed) {
  const std::string name(300'000, 'a');
  struct Case {
    const char* what;
    std::string body;
    const char* status;
    std::string answer;
  };
  const Case cases[] = {
      {"a long answer", R"({"name":")" + name + R"("})", "HTTP/1.1 200",
       "\"Hello, " + name + "! Welcome to your reading room.\""},
      {"an error", "{}", "HTTP/1.1 400",
       "invalid args `name` for command `greet`: command greet missing required key name"},
  };
  for (const auto& c : cases) {
    const std::string head =
        "POST /ipc/greet HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
        std::string(shell::kTokenHeader) + ": " + token +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(c.body.size()) +
        "\r\n";
    const std::string plain = raw_request(head + "\r\n" + c.body);
    const std::string accepting =
        raw_request(head + "Accept-Encoding: br, gzip, deflate\r\n\r\n" + c.body);
    EXPECT_TRUE(plain.starts_with(c.status)) << c.what << ": " << plain.substr(0, 300);
    EXPECT_EQ(header_of(accepting, "Content-Encoding"), "(none)") << c.what;
    EXPECT_EQ(header_of(accepting, "Content-Length"), std::to_string(c.answer.size())) << c.what;
    EXPECT_TRUE(accepting.ends_with("\r\n\r\n" + c.answer)) << c.what;
    EXPECT_TRUE(accepting == plain) << c.what << ": the answers differ\n"
                                    << accepting.substr(0, 400) << "\n"
                                    << plain.substr(0, 400);
  }
}

// One request as raw bytes: `Connection: close`, the token in its header, and `extra` header
// lines (each ending in CRLF); a POST carries `body` as JSON, a GET no body.
std::string raw_call(const std::string& token, const char* method, const std::string& path,
                     const std::string& body, const std::string& extra) {
  std::string head = std::string(method) + " " + path +
                     " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
                     std::string(shell::kTokenHeader) + ": " + token + "\r\n" + extra;
  if (std::string_view(method) != "POST") return head + "\r\n";
  return head + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// A Range header is not served: whatever part it asks for, past the end or not, one or many,
// the answer is the whole body with status 200 (400 for a command's error), byte for byte the
// answer to the same request without it. A command's answer is sent by a content provider, an
// asset's is set whole; both kinds are here, and an empty body.
TEST_F(DevserverTest, EveryAnswerIsSentWholeWhateverRangeItAsksFor) {
  struct Request {
    const char* what;
    const char* method;
    std::string path;
    std::string body;
    const char* status;
    std::string answer;
  };
  const std::string name(300'000, 'a');
  const Request requests[] = {
      {"an answer", "POST", "/ipc/greet", R"({"name":"abc"})", "HTTP/1.1 200",
       "\"Hello, abc! Welcome to your reading room.\""},
      {"an error of 33 bytes", "POST", "/ipc/no_such_command", "{}", "HTTP/1.1 400",
       "Command no_such_command not found"},
      {"a long answer", "POST", "/ipc/greet", R"({"name":")" + name + R"("})", "HTTP/1.1 200",
       "\"Hello, " + name + "! Welcome to your reading room.\""},
      {"an asset", "GET", "/__mirevel_ipc.js", "", "HTTP/1.1 200", devserver::ipc_script()},
      {"an empty asset", "GET", "/empty.txt", "", "HTTP/1.1 200", ""},
  };
  const char* const ranges[] = {
      "bytes=0-4",
      "bytes=10-",
      "bytes=-5",
      "bytes=0-",
      "bytes=0-32767",
      "bytes=1000-2000",
      "bytes=-99999",
      "bytes=0-0",
      "bytes=0-1,3-4",
      "bytes=0-10,5-20",
      "bytes=40-,0-2",
      "bytes=-",
      "bytes=0-1, 100000-200000",
  };
  for (const auto& r : requests) {
    const std::string plain = raw_request(raw_call(token, r.method, r.path, r.body, ""));
    ASSERT_TRUE(plain.starts_with(r.status)) << r.what << ": " << plain.substr(0, 300);
    ASSERT_TRUE(plain.ends_with("\r\n\r\n" + r.answer)) << r.what << ": " << plain.substr(0, 300);
    for (const char* range : ranges) {
      const std::string got = raw_request(
          raw_call(token, r.method, r.path, r.body, std::string("Range: ") + range + "\r\n"));
      const std::string where = std::string(r.what) + ", " + range;
      EXPECT_TRUE(got.starts_with(r.status)) << where << ": " << got.substr(0, 300);
      EXPECT_EQ(header_of(got, "Content-Range"), "(none)") << where;
      EXPECT_EQ(header_of(got, "Content-Length"), std::to_string(r.answer.size())) << where;
      EXPECT_TRUE(got == plain) << where << ": not the answer without the Range header\n"
                                << got.substr(0, 400) << "\n"
                                << plain.substr(0, 400);
    }
  }
  // Still serving.
  auto after = client->Post("/ipc/greet", with_cookie(), R"({"name":"b"})", "application/json");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

// A Range header that cannot be read at all (a range that ends before it starts, a number too
// large, another unit, no form) is refused by the HTTP library itself, before any handler: 416,
// nothing of a body, no command run, and the connection ends, so the body of such a request,
// left unread, is never served as the next request.
TEST_F(DevserverTest, AnUnreadableRangeIsRefusedAndTheRequestBodyIsNeverTheNextRequest) {
  // The body is a whole request of its own; the request that carries it keeps its connection.
  const std::string inner = raw_call(token, "POST", "/ipc/greet", R"({"name":"inner"})", "");
  const char* const ranges[] = {"bytes=5-2",     "bytes=99999999999999999999-",
                                "items=0-1",     "garbage",
                                "bytes=0-1;2-3", "bytes=a-b"};
  for (const char* range : ranges) {
    const std::string got = raw_request(
        "POST /ipc/greet HTTP/1.1\r\nHost: x\r\n" + std::string(shell::kTokenHeader) + ": " +
        token + "\r\nRange: " + range + "\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(inner.size()) + "\r\n\r\n" + inner);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 416")) << range << ": " << got.substr(0, 300);
    EXPECT_EQ(header_of(got, "Content-Length"), "0") << range;
    EXPECT_TRUE(got.ends_with("\r\n\r\n")) << range << ": " << got;
    EXPECT_EQ(got.find("HTTP/1.1", 1), std::string::npos) << range << ", a second answer: " << got;
  }
  EXPECT_EQ(calls.load(), 0);
  auto after = client->Post("/ipc/greet", with_cookie(), R"({"name":"b"})", "application/json");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

TEST_F(DevserverTest, OnlyTheLoopbackAddressIsBound) {
  // Any address of this host that is not loopback must refuse the connection.
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  int tried = 0;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    if (devserver::is_loopback_address(text)) continue;
    ++tried;
    httplib::Client other(text, server->port());
    other.set_connection_timeout(2);
    auto r = other.Get("/", with_cookie());
    EXPECT_FALSE(r) << "answered on " << text;
  }
  freeifaddrs(list);
  if (tried == 0) GTEST_SKIP() << "this host has no address but loopback";
}

TEST_F(DevserverTest, EveryAnswerForbidsFramingByOtherPages) {
  const std::string wrong(64, '0');
  const httplib::Headers header_token = {{std::string(shell::kTokenHeader), token}};
  struct Case {
    const char* what;
    httplib::Result result;
    int status;
  };
  Case cases[] = {
      {"refused", client->Get("/"), 403},
      {"the address token traded", client->Get(("/?token=" + token).c_str()), 303},
      {"page", client->Get("/", with_cookie()), 200},
      {"asset", client->Get("/app.wasm", with_cookie()), 200},
      {"script", client->Get("/__mirevel_ipc.js", with_cookie()), 200},
      {"missing asset", client->Get("/nothing", with_cookie()), 404},
      {"command", client->Post("/ipc/greet", header_token, R"({"name":"a"})", "application/json"),
       200},
      {"command error", client->Post("/ipc/greet", header_token, "{}", "application/json"), 400},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.result) << c.what;
    EXPECT_EQ(c.result->status, c.status) << c.what;
    EXPECT_EQ(c.result->get_header_value("X-Frame-Options"), "DENY") << c.what;
    // The page keeps its own policy beside this one; a browser enforces both.
    std::vector<std::string> policies;
    for (std::size_t i = 0; i < c.result->get_header_value_count("Content-Security-Policy"); ++i)
      policies.push_back(c.result->get_header_value("Content-Security-Policy", i));
    std::vector<std::string> want = {"frame-ancestors 'none'"};
    if (std::string(c.what) == "page") want.push_back(kPagePolicy);
    std::sort(policies.begin(), policies.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(policies, want) << c.what;
  }
  // An answer to a request the server cannot even read carries them too.
  const std::string bad = raw_request("NOT A REQUEST\r\n\r\n");
  EXPECT_TRUE(bad.starts_with("HTTP/1.1 400")) << bad;
  EXPECT_EQ(header_of(bad, "X-Frame-Options"), "DENY") << bad;
  EXPECT_EQ(header_of(bad, "Content-Security-Policy"), "frame-ancestors 'none'") << bad;
}

TEST_F(DevserverTest, TheBodyOfARefusedRequestIsNeverTakenForTheNextRequest) {
  // The refused request's body is not read; the request after it on the same connection
  // (pipelined) must not be served from the middle of that body.
  const std::string body = R"({"name":"GET /ipc/greet HTTP/1.1"})";
  const std::string refused =
      "POST /ipc/greet HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  const std::string next = "POST /ipc/greet HTTP/1.1\r\nHost: x\r\n" +
                           std::string(shell::kTokenHeader) + ": " + token +
                           "\r\nContent-Length: 12\r\n\r\n{\"name\":\"a\"}";
  const std::string answer = raw_request(refused + next);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 403")) << answer;
  EXPECT_EQ(header_of(answer, "Connection"), "close") << answer;
  EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "a second answer: " << answer;
  EXPECT_EQ(calls.load(), 0);
}

// A command call whose body is framed as these header lines and bytes; the token in its header.
std::string framed_call(const std::string& token, const std::string& framing,
                        const std::string& body) {
  return "POST /ipc/greet HTTP/1.1\r\nHost: x\r\n" + std::string(shell::kTokenHeader) + ": " +
         token + "\r\nContent-Type: application/json\r\n" + framing + "\r\n" + body;
}

// A body that does not keep to its framing cannot be read whole, and nothing says where the
// next request would begin: the call is answered 400 without its command, and the connection
// ends there. The request sent right behind it (a command of its own, the bytes of a request
// smuggled behind a broken body) is never served, nor is one sent after the answer.
TEST_F(DevserverTest, ABodyThatBreaksItsFramingEndsTheConnectionAfterItsOneAnswer) {
  const std::string json = R"({"name":"abc"})";  // 14 bytes: e in hexadecimal
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  const std::string behind = raw_call(token, "POST", "/ipc/greet", R"({"name":"smuggled"})", "");
  struct Case {
    const char* what;
    std::string framing;  // header lines
    std::string body;
  };
  const Case cases[] = {
      {"a size that is not hexadecimal", chunked, "zz\r\n" + json + "\r\n0\r\n\r\n"},
      {"no size", chunked, "\r\n" + json + "\r\n0\r\n\r\n"},
      {"letters after the size", chunked, "ezz\r\n" + json + "\r\n0\r\n\r\n"},
      {"a size written 0x…", chunked, "0xe\r\n" + json + "\r\n0\r\n\r\n"},
      {"a size with a sign", chunked, "+e\r\n" + json + "\r\n0\r\n\r\n"},
      {"a space before the size", chunked, " e\r\n" + json + "\r\n0\r\n\r\n"},
      {"a size line ending in a bare LF", chunked, "e\n" + json + "\r\n0\r\n\r\n"},
      {"data not followed by CRLF", chunked, "e\r\n" + json + "XY\r\n"},
      {"data followed by a bare LF", chunked, "e\r\n" + json + "\n0\r\n\r\n"},
      {"data longer than its size", chunked, "5\r\n" + json + "\r\n0\r\n\r\n"},
      {"data shorter than its size", chunked, "10\r\n" + json + "\r\n0\r\n\r\n"},
      {"no last chunk", chunked, "e\r\n" + json + "\r\n"},
      {"a trailer field", chunked, "e\r\n" + json + "\r\n0\r\nX-Trailer: 1\r\n\r\n"},
      {"a line feed in a quoted extension", chunked, "e;a=\"x\ny\"\r\n" + json + "\r\n0\r\n\r\n"},
      {"a quoted extension without its end", chunked, "e;a=\"x\r\n" + json + "\r\n0\r\n\r\n"},
      {"an extension without a name", chunked, "e;=x\r\n" + json + "\r\n0\r\n\r\n"},
      {"a chunk larger than the server takes", chunked, "10000001\r\n" + json},
      {"a size past 64 bits", chunked, "10000000000000000e\r\n" + json + "\r\n0\r\n\r\n"},
      {"another transfer coding", "Transfer-Encoding: gzip\r\n", json},
      {"chunked after another coding", "Transfer-Encoding: gzip, chunked\r\n",
       "e\r\n" + json + "\r\n0\r\n\r\n"},
      {"chunked twice", chunked + chunked, "e\r\n" + json + "\r\n0\r\n\r\n"},
      {"a length that is not a number", "Content-Length: 14x\r\n", json},
      {"two lengths", "Content-Length: 14\r\nContent-Length: 14\r\n", json},
  };
  for (const auto& c : cases) {
    int fd = connect_raw();
    ASSERT_GE(fd, 0);
    send_all(fd, framed_call(token, c.framing, c.body) + behind);
    std::string got = read_until_closed(fd, std::chrono::seconds(30), true);
    const std::size_t first = first_answer_size(got);
    send_all(fd, behind);
    got += read_until_closed(fd, std::chrono::seconds(30));
    ::close(fd);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 400")) << c.what << ": " << got;
    EXPECT_EQ(first, got.size()) << c.what << ", more than one answer: " << got;
  }
  EXPECT_EQ(calls.load(), 0) << "commands were run";
  // Still serving.
  auto after = client->Post("/ipc/greet", with_cookie(), R"({"name":"b"})", "application/json");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

// A body in chunks that keeps to its framing is read whole: the command gets its data, and the
// connection carries the next request.
TEST_F(DevserverTest, ABodyInChunksIsReadWholeAndTheConnectionGoesOn) {
  const std::string greeting = "\"Hello, abc! Welcome to your reading room.\"";
  const std::string next = raw_call(token, "POST", "/ipc/greet", R"({"name":"next"})", "");
  struct Case {
    const char* what;
    std::string framing;
    std::string body;
  };
  const Case cases[] = {
      {"one chunk", "Transfer-Encoding: chunked\r\n", "e\r\n{\"name\":\"abc\"}\r\n0\r\n\r\n"},
      {"chunks with sizes in capitals and leading zeros", "Transfer-Encoding: chunked\r\n",
       "4\r\n{\"na\r\n00A\r\nme\":\"abc\"}\r\n000\r\n\r\n"},
      {"extensions", "Transfer-Encoding: chunked\r\n",
       "e;a;b=c ; d = \"q \\\" x\"\t;e=f\r\n{\"name\":\"abc\"}\r\n0;last\r\n\r\n"},
      {"the coding named in capitals, a length beside it",
       "Transfer-Encoding: Chunked\r\n"
       "Content-Length: 3\r\n",
       "e\r\n{\"name\":\"abc\"}\r\n0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    const std::string got = raw_request(framed_call(token, c.framing, c.body) + next);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200")) << c.what << ": " << got;
    const std::size_t first = first_answer_size(got);
    EXPECT_TRUE(got.substr(0, first).ends_with("\r\n\r\n" + greeting)) << c.what << ": " << got;
    const std::string second = got.substr(first);
    EXPECT_TRUE(second.starts_with("HTTP/1.1 200")) << c.what << ", the next request: " << got;
    EXPECT_TRUE(second.ends_with("\"Hello, next! Welcome to your reading room.\""))
        << c.what << ", the next request: " << got;
  }
}

TEST_F(DevserverTest, TheAddressTokenRedirectsOnlyToAPathOfThisServer) {
  struct Case {
    std::string path;  // as sent in the request line
    std::string location;
  };
  const Case cases[] = {
      {"/", "/"},
      {"/index.html", "/index.html"},
      {"/books/a%20b.html", "/books/a%20b.html"},
      {"/caf%C3%A9/", "/caf%C3%A9/"},
      {"/a/../b", "/a/../b"},
      // A browser reads a backslash as a slash and drops tabs and line breaks: each of these
      // would send it to another host.
      {"/\\evil.example/", "/"},
      {"/%5Cevil.example/", "/"},
      {"/%5cevil.example/", "/"},
      {"/%09/evil.example/", "/"},
      {"/%0A/evil.example/", "/"},
      {"/%0d%0aSet-Cookie:%20x=1", "/"},
      {"//evil.example/", "/"},
      {"/%2F/evil.example/", "/"},
      {"/%2fevil.example/", "/"},
      {"/%7F", "/"},
      {"/%00", "/"},
      {"http://evil.example/", "/"},
      {"*", "/"},
  };
  for (const auto& c : cases) {
    const std::string answer = raw_request("GET " + c.path + "?token=" + token +
                                           " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 303")) << c.path << "\n" << answer;
    EXPECT_EQ(header_of(answer, "Location"), c.location) << c.path;
  }
}

TEST_F(DevserverTest, ClientsThatTrickleTheirHeadersDoNotKeepTheServerFromOthers) {
  // More of them than the server has workers, each sending a byte a second and reading nothing
  // back: only the time limit on a request's head ends them.
  const std::size_t slow = devserver::kHttpWorkers + 4;
  std::vector<int> fds;
  for (std::size_t i = 0; i < slow; ++i) {
    int fd = connect_raw();
    ASSERT_GE(fd, 0);
    send_all(fd, "GET / HTTP/1.1\r\nHost: x\r\n");
    fds.push_back(fd);
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop) {
      for (int fd : fds) send_all(fd, "X");
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  // A request of a normal client is answered: the slow ones are closed within their limit and
  // it gets a worker. The client waits as long as it takes, within reason.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  httplib::Client patient(devserver::kHost, server->port());
  patient.set_read_timeout(std::chrono::seconds(60));
  auto r = patient.Get("/__mirevel_ipc.js", with_cookie());
  EXPECT_TRUE(r && r->status == 200) << (r ? std::to_string(r->status) : to_string(r.error()));
  // Every slow connection was closed by the server (end of file, after at most an answer).
  for (int fd : fds) {
    const std::string got = read_until_closed(fd, deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    char byte;
    EXPECT_TRUE(::poll(&p, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0)
        << "still open; got: " << got;
  }
  stop = true;
  trickle.join();
  for (int fd : fds) ::close(fd);
}

TEST_F(DevserverTest, ARequestHeadBeyondItsLimitIsRefusedAndTheConnectionClosed) {
  int fd = connect_raw();
  ASSERT_GE(fd, 0);
  std::string head = "GET / HTTP/1.1\r\nHost: x\r\n";
  const std::string line = "X-Filler: " + std::string(1000, 'a') + "\r\n";
  while (head.size() <= devserver::kRequestHeadLimit + line.size()) head += line;
  // Sent from a thread: the server stops reading, so a blocking send could wait for good.
  std::thread sender([&] { send_all(fd, head + "\r\n"); });
  const std::string answer = read_until_closed(fd, std::chrono::seconds(60));
  ::shutdown(fd, SHUT_RDWR);
  sender.join();
  ::close(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer.substr(0, 200);
  // The server goes on serving.
  auto r = client->Get("/", with_cookie());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

}  // namespace
