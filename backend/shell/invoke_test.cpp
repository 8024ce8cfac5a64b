/*
 * Checks that a request gets one answer on the main thread, first with a bare Responder and then
 * through a whole App built on TestPlatform. Replies land in a Delivered, which notes the thread
 * each one came on. Answers given on worker threads stay queued until the test pumps the platform,
 * so those tests call pump_until() before they look. The bridge tests swap the fixture's
 * `behaviour` to play different command handlers. The last tests take replies made of pieces and
 * turn them into whole bodies.
 */
#include "backend/shell/invoke.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "backend/shell/app.hpp"
#include "backend/shell/opener.hpp"
#include "backend/shell/test_platform.hpp"
#include "backend/shell/thread_pool.hpp"

namespace shell {
namespace {

using testing::TestPlatform;

// Collects replies in the order they arrive. The sink keeps a pointer to this object, so it must
// stay in place until the last responder using it is gone. The vectors have no lock and rely on
// delivery happening on one thread.
struct Delivered {
  std::vector<PageReply> answers;
  std::vector<std::thread::id> threads;
  Deliver sink() {
    return [this](PageReply a) {
      answers.push_back(std::move(a));
      threads.push_back(std::this_thread::get_id());
    };
  }
};

TEST(Responder, AnswersOnceAndIgnoresLaterAnswers) {
  TestPlatform loop;
  Delivered got;
  {
    Responder r("greet", got.sink(), loop);
    EXPECT_FALSE(r.answered());
    EXPECT_TRUE(r.resolve(nlohmann::json{{"a", 1}}));
    // A literal takes the const char* overload; without it the string and JSON overloads would be
    // equally good matches and the call would not compile.
    EXPECT_FALSE(r.resolve("2"));
    EXPECT_FALSE(r.reject("late"));
    EXPECT_TRUE(r.answered());
  }
  ASSERT_EQ(got.answers.size(), 1u);
  EXPECT_TRUE(got.answers[0].ok);
  EXPECT_EQ(got.answers[0].body, R"({"a":1})");
}

TEST(Responder, TextJsonAndErrorsPassUnchanged) {
  TestPlatform loop;
  Delivered got;
  // Each temporary dies at the end of its statement, already answered, so its destructor adds
  // nothing and the total stays at three.
  Responder("a", got.sink(), loop).resolve(std::string(R"("Hello, é!")"));
  // ordered_json keeps "z" before "a" as inserted, where plain json would sort the keys.
  Responder("b", got.sink(), loop).resolve(nlohmann::ordered_json{{"z", 1}, {"a", nullptr}});
  Responder("c", got.sink(), loop).reject("Novel x not found");
  ASSERT_EQ(got.answers.size(), 3u);
  EXPECT_EQ(got.answers[0].body, R"("Hello, é!")");
  EXPECT_EQ(got.answers[1].body, R"({"z":1,"a":null})");
  EXPECT_FALSE(got.answers[2].ok);
  EXPECT_EQ(got.answers[2].body, "Novel x not found");
}

TEST(Responder, DroppedUnansweredRejects) {
  TestPlatform loop;
  Delivered got;
  { Responder r("fetch_online_novels", got.sink(), loop); }
  // The block above ends the responder on the main thread, so the rejection is delivered at once
  // and needs no pumping.
  ASSERT_EQ(got.answers.size(), 1u);
  EXPECT_FALSE(got.answers[0].ok);
  EXPECT_EQ(got.answers[0].body, unanswered_text("fetch_online_novels"));
}

TEST(Responder, AnswersFromWorkersArriveOnTheMainThreadExactlyOnce) {
  TestPlatform loop;
  Delivered got;
  constexpr int kRequests = 50, kRacers = 4;
  std::atomic<int> wins{0};
  {
    ThreadPool pool(kRacers);
    for (int i = 0; i < kRequests; ++i) {
      auto r = std::make_shared<Responder>("cmd", got.sink(), loop);
      // Several workers race to answer the same request, the last one also drops it.
      for (int k = 0; k < kRacers; ++k)
        pool.spawn([r, k, &wins]() mutable {
          // Workers 1 and 3 resolve while 0 and 2 reject, so both kinds of answer compete. With 50
          // requests and 4 racers there are 200 attempts, of which 50 may win.
          if (k % 2 ? r->resolve(std::to_string(k)) : r->reject("e")) ++wins;
          r.reset();
        });
    }
    ASSERT_TRUE(loop.pump_until([&] { return got.answers.size() == kRequests; }));
  }  // every racer has finished
  // Read only after the pool is gone: a racer counts its win after its answer is posted, so 50
  // deliveries do not yet mean 50 counted wins.
  EXPECT_EQ(wins.load(), kRequests);
  for (auto id : got.threads) EXPECT_EQ(id, std::this_thread::get_id());
  // Nothing more arrives later.
  loop.pump_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(got.answers.size(), size_t(kRequests));
}

TEST(Responder, DroppedOnAWorkerRejectsOnTheMainThread) {
  TestPlatform loop;
  Delivered got;
  {
    ThreadPool pool(1);
    auto r = std::make_shared<Responder>("save_user_session", got.sink(), loop);
    // The move leaves the task with the only reference, so reset() destroys the responder on the
    // worker. Its rejection is posted to the loop and waits there for the pump below.
    pool.spawn([r = std::move(r)]() mutable { r.reset(); });
  }
  ASSERT_TRUE(loop.pump_until([&] { return got.answers.size() == 1; }));
  EXPECT_EQ(got.answers[0].body, unanswered_text("save_user_session"));
  EXPECT_EQ(got.threads[0], std::this_thread::get_id());
}

// ---- The app's command bridge -----------------------------------------------------------------

Context test_context() {
  Context c;
  c.identifier = "com.farwhist.mirevel";
  c.assets = [](std::string_view) { return std::optional<AssetResponse>(); };
  // The application's own scope, as the desktop run hands it over.
  c.opener_scope = context::PermissionAuthority::resolved().global_scope().at("opener");
  return c;
}

// An App on the test platform, with a handler that each test can replace. `app` is declared last
// and so destroyed first, while the platform, `got` and `seen` that it may still use exist.
struct BridgeFixture : ::testing::Test {
  TestPlatform platform;
  Delivered got;
  std::vector<std::string> seen;  // names the handler was called with, in order
  // Returning false means the command is unknown to the application; true means it was taken,
  // answered or not.
  std::function<bool(InvokeRequest&)> behaviour = [](InvokeRequest& r) {
    if (r.command != "greet") return false;
    r.responder.resolve(nlohmann::json("hi"));
    return true;
  };
  std::unique_ptr<App> app;

  void build(bool with_setup = true) {
    Builder b;
    b.plugin(std::make_unique<OpenerPlugin>());
    b.plugin(std::make_unique<DialogPlugin>());
    // `behaviour` is looked up at each call, so a test may set it before or after build(). The
    // request is held by value here and, unless moved on, is dropped when the handler returns.
    b.invoke_handler([this](InvokeRequest r) {
      seen.push_back(r.command);
      return behaviour(r);
    });
    auto built = std::move(b).build(test_context(), platform);
    // ASSERT macros leave the function with a plain return, which is why build() must return void.
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
    if (with_setup) {
      ASSERT_TRUE(app->run_setup());
    }
  }
  void call(std::string name, std::string body = "{}") {
    app->invoke(std::move(name), Payload{false, std::move(body)}, got.sink());
  }
};

TEST_F(BridgeFixture, UnknownNamesAreRefusedWithTheNameAsSent) {
  build();
  // Names are matched exactly: another case or a trailing blank makes another name. The empty name
  // gives "Command  not found", with two blanks.
  for (std::string name : {"Greet", "greet ", "", "plugin:nothing|x", "plugin:opener|nope"}) {
    got.answers.clear();
    call(name);
    ASSERT_EQ(got.answers.size(), 1u) << name;
    EXPECT_FALSE(got.answers[0].ok);
    EXPECT_EQ(got.answers[0].body, "Command " + name + " not found");
  }
  // plug-in commands never reach the application's handler
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "plugin:nothing|x"), 0);
}

// An exception's text becomes the error of the call. A handler that returns true without answering
// gets the dropped-request text, not "not found".
TEST_F(BridgeFixture, HandlerFaultsAndDroppedRequestsStillAnswer) {
  behaviour = [](InvokeRequest& r) -> bool {
    if (r.command == "boom") throw std::runtime_error("store lock is unusable");
    return r.command == "drop";  // handled, but the request is dropped unanswered
  };
  build();
  call("boom");
  call("drop");
  ASSERT_EQ(got.answers.size(), 2u);
  EXPECT_EQ(got.answers[0].body, "store lock is unusable");
  EXPECT_EQ(got.answers[1].body, unanswered_text("drop"));
}

TEST_F(BridgeFixture, AsyncHandlersAnswerFromThePoolOnTheMainThread) {
  ThreadPool pool(2);
  behaviour = [&pool](InvokeRequest& r) {
    // A Responder can be moved but not copied, so the request goes behind a shared pointer that a
    // copyable lambda can hold.
    auto shared = std::make_shared<InvokeRequest>(std::move(r));
    pool.spawn([shared] { shared->responder.resolve(nlohmann::json(shared->payload.bytes)); });
    return true;
  };
  build();
  call("a", R"({"x":1})");
  // Holds even if the worker has already finished, because its answer is only queued until the
  // loop is pumped.
  EXPECT_TRUE(got.answers.empty());
  ASSERT_TRUE(platform.pump_until([&] { return got.answers.size() == 1; }));
  // The payload is JSON text that is encoded once more as a JSON string, hence the escaped quotes.
  EXPECT_EQ(got.answers[0].body, R"("{\"x\":1}")");
  EXPECT_EQ(got.threads[0], std::this_thread::get_id());
}

TEST_F(BridgeFixture, RequestsBeforeSetupWaitForIt) {
  bool managed = false;
  behaviour = [&](InvokeRequest& r) {
    r.responder.resolve(managed ? "true" : "false");
    return true;
  };
  build(/*with_setup=*/false);
  call("get_offline_novels");
  EXPECT_TRUE(got.answers.empty());
  // Changed between the call and the setup, so the answer "true" shows that the handler ran only
  // once setup had begun.
  managed = true;
  ASSERT_TRUE(app->run_setup());
  ASSERT_EQ(got.answers.size(), 1u);
  EXPECT_EQ(got.answers[0].body, "true");
}

TEST_F(BridgeFixture, RequestsArrivingDuringADialogWaitUntilItCloses) {
  platform.dialog_answer = "/books/a.epub";
  behaviour = [&](InvokeRequest& r) {
    if (r.command == "pick_file") {
      auto path = r.app.pick_file({"Open", {{"Books", {"epub", "txt"}}}});
      r.responder.resolve(nlohmann::json(path->string()));
    } else {
      r.responder.resolve("1");
    }
    return true;
  };
  // The handler above reads `platform` and its dialog settings only when a command runs, so the
  // hook can still be set after build().
  build();
  // While the dialog's nested loop runs, the page sends another command.
  platform.during_dialog = [&] {
    call("get_offline_novels");
    // Neither command is answered yet: the outer one is inside its dialog and the inner one is
    // held back. The order of `seen` below shows that the second handler did not start first.
    EXPECT_TRUE(got.answers.empty());
  };
  call("pick_file");
  ASSERT_EQ(got.answers.size(), 2u);
  EXPECT_EQ(got.answers[0].body, R"("/books/a.epub")");
  EXPECT_EQ(got.answers[1].body, "1");
  EXPECT_EQ(seen, (std::vector<std::string>{"pick_file", "get_offline_novels"}));
  ASSERT_EQ(platform.last_dialog.filters.size(), 1u);
  EXPECT_EQ(platform.last_dialog.filters[0].extensions[1], "txt");
}

TEST_F(BridgeFixture, OpenerPassesOnlyWebMailAndPhoneAddresses) {
  build();
  const std::vector<std::pair<std::string, bool>> urls = {
      {"https://example.org/a", true},
      {"https://example.com/novel?id=1", true},
      {"http://example.com", true},
      {"HTTP://example.org", true},
      {"Https://example.org/Path", true},
      {"mailto:a@b.c", true},
      {"mailto:reader@example.com", true},
      {"MAILTO:reader@example.com", true},
      {"tel:+123", true},
      {"tel:+15550100", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"ftp://example.com", false},
      {"mirevel://localhost/index.html", false},
      {"https:relative", false},
      {"https:/example.com", false},
      {" https://example.com", false},
      {"", false},
      {"https://x.org/\n--evil", false},
      {"https://x.org/\x7f", false},
  };
  std::vector<std::string> launched;
  for (const auto& [url, allowed] : urls) {
    got.answers.clear();
    // dump() escapes the line break and other control characters, so the address reaches the
    // command unchanged inside valid JSON.
    call("plugin:opener|open_url", nlohmann::json{{"url", url}}.dump());
    ASSERT_EQ(got.answers.size(), 1u);
    EXPECT_EQ(got.answers[0].ok, allowed) << url;
    if (allowed) {
      launched.push_back(url);
    } else {
      EXPECT_EQ(got.answers[0].body, "Not allowed to open url " + url);
    }
  }
  // Comparing the whole list shows that no refused address was launched and that allowed ones went
  // out in order and as written, capitals included.
  EXPECT_EQ(platform.launched, launched);
}

TEST(OpenerAllows, ADenyValueWinsOverAnAllowValue) {
  // The first list allows and the second denies. The scheme's case does not get an address past
  // the deny entry, and a scope with no entries allows nothing.
  const context::GlobalScope scope{{{"https://*"}}, {{"https://blocked.example/*"}}};
  EXPECT_TRUE(opener_allows(scope, "https://example.org/"));
  EXPECT_FALSE(opener_allows(scope, "https://blocked.example/a"));
  EXPECT_FALSE(opener_allows(scope, "HTTPS://blocked.example/a"));
  EXPECT_FALSE(opener_allows(context::GlobalScope{}, "https://example.org/"));
}

// "a", "b", then a piece that cannot be made.
class FailingPieces : public common::TextPieces {
 public:
  bool next(std::string& out) override {
    // The calls give "a", then "b", and the third throws.
    if (made_ == 2) throw std::runtime_error("no memory");
    out += static_cast<char>('a' + made_++);
    return true;
  }

 private:
  int made_ = 0;
};

TEST(PageReply, PiecesTakenWholeAreTheBodyAndAFailedPieceIsAnError) {
  class Two : public common::TextPieces {
   public:
    bool next(std::string& out) override {
      // `left_` is tested before it is lowered: 2 and 1 each give a piece, 0 ends the text, so the
      // whole is "[1][1]".
      if (left_-- == 0) return false;
      out += "[1]";
      return true;
    }

   private:
    int left_ = 2;
  };
  PageReply whole{true, "", std::make_shared<Two>()};
  whole.make_whole();
  EXPECT_TRUE(whole.ok);
  EXPECT_EQ(whole.body, "[1][1]");
  EXPECT_EQ(whole.pieces, nullptr);

  PageReply failed{true, "", std::make_shared<FailingPieces>()};
  // Text made before the throw does not survive: the body is replaced by the error.
  failed.make_whole();
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.body, "The answer could not be written: no memory");

  // Pieces that end short of their text are not sent as if they were the answer.
  class ShortOfIt : public Two {
   public:
    // next() still gives both pieces as in Two; complete() alone turns the reply into an error.
    bool complete() const override { return false; }
  };
  PageReply short_of_it{true, "", std::make_shared<ShortOfIt>()};
  short_of_it.make_whole();
  EXPECT_FALSE(short_of_it.ok);
  EXPECT_EQ(short_of_it.body, "The answer could not be written whole");
}

}  // namespace
}  // namespace shell
