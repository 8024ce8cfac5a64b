/*
 * Runs the probe against a real HTTP server on loopback, so redirects, timeouts and bodies pass
 * through libcurl. Each test starts its own responder, whose paths choose the answer and whose
 * counter shows how many requests arrived. The configured address is set through an environment
 * variable for the length of a scope.
 */
#include "backend/commands/probe.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "backend/commands/db_settings.hpp"
#include "backend/commands/db_test_support.hpp"

namespace {

using namespace std::chrono_literals;
using commands::testing::ScopedEnv;

// A loopback HTTP responder on a free port, for the life of one test.
class Responder {
 public:
  Responder() {
    server_.Get("/status/(\\d+)", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits_;
      res.status = std::stoi(req.matches[1]);
      // The large body makes the probe take its stop-at-body path; 204 has no body and covers the
      // other one.
      if (res.status != 204) res.set_content(std::string(100000, 'x'), "text/plain");
    });
    server_.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_redirect("/status/200");
    });
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      std::this_thread::sleep_for(1500ms);
      res.status = 200;
    });
    // Binding comes before the thread starts, so port_ is set by the time url() can be called.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Responder() {
    // stop() makes listen_after_bind return; without it join() would wait forever.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int hits() const { return hits_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  // Atomic because handlers count on server threads while the test reads.
  std::atomic<int> hits_{0};
  std::thread thread_;
};

TEST(Probe, TwoHundredsAreOnlineEverythingElseOffline) {
  Responder http;
  struct Case {
    int status;
    bool online;
  };
  for (const Case c : {Case{200, true}, Case{204, true}, Case{299, true}, Case{199, false},
                       Case{301, false}, Case{404, false}, Case{500, false}, Case{503, false}}) {
    EXPECT_EQ(commands::probe(http.url("/status/" + std::to_string(c.status))), c.online)
        << c.status;
  }
  EXPECT_TRUE(commands::probe(http.url("/moved")));
}

TEST(Probe, FailuresAreOffline) {
  EXPECT_FALSE(commands::probe("not a valid address"));
  EXPECT_FALSE(commands::probe(""));
  EXPECT_FALSE(commands::probe("http://127.0.0.1:1/"));   // nothing listens
  EXPECT_FALSE(commands::probe("file:///etc/hostname"));  // not a web address
  Responder http;
  // The handler sleeps 1500 ms, so the 300 ms total limit ends the probe although the connection
  // itself succeeds.
  EXPECT_FALSE(commands::probe(http.url("/slow"), {.connect = 500ms, .total = 300ms}));
}

TEST(Probe, CommandUsesTheConfiguredAddressAndProbesEveryCall) {
  Responder http;
  {
    ScopedEnv env(commands::settings::kProbeUrlVariable, http.url("/status/204"));
    EXPECT_TRUE(commands::check_internet_connection());
    EXPECT_TRUE(commands::check_internet_connection());
    // Two calls give two hits, so no result is kept between calls.
    EXPECT_EQ(http.hits(), 2);
  }
  {
    ScopedEnv env(commands::settings::kProbeUrlVariable, http.url("/status/503"));
    EXPECT_FALSE(commands::check_internet_connection());
  }
  ScopedEnv env(commands::settings::kProbeUrlVariable, std::nullopt);
  EXPECT_FALSE(commands::check_internet_connection());
}

}  // namespace
