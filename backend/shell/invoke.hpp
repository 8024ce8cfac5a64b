#pragma once
// The request/answer half of the IPC bridge: what a command receives and how it answers.
// Nothing here knows the platform; the main loop is an interface the platform implements.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/text_pieces.hpp"

namespace shell {

// The request header that carries the IPC token, on the shell's own scheme and on the
// development server alike.
inline constexpr std::string_view kTokenHeader = "X-Mirevel-Token";

// The body of one command call. JSON text unless the page sent raw bytes; the registry parses
// the JSON itself so that it can word its own argument errors.
struct Payload {
  bool raw = false;   // true: `bytes` is an opaque byte payload, not JSON
  std::string bytes;  // JSON text when !raw
};

// The reply that reaches the page for one call, as the bridge sends it: the JSON text of the
// result, or the error text the promise rejects with.
struct PageReply {
  bool ok = false;
  std::string body;
  // When set, the body is this text, made while it is sent (`body` is then empty). A transport
  // that cannot send a body in parts takes it whole with make_whole().
  std::shared_ptr<common::TextPieces> pieces;

  // A piece that cannot be made (no memory), or pieces that stop short of the text's end, turn
  // the reply into an error.
  void make_whole();
};

// The error of a reply whose pieces could not all be made: `what` the exception that stopped
// them, or null when they stopped short.
std::string unwritten_answer_text(const char* what);

using Deliver = std::function<void(PageReply)>;

// The thread that owns the window and the web view.
class MainLoop {
 public:
  virtual ~MainLoop() = default;
  // Queues `fn` to run on the main thread; callable from any thread.
  virtual void post(std::function<void()> fn) = 0;
  virtual bool on_main_thread() const = 0;
};

namespace detail {
struct ResponseState;
// Answers through the state directly; false when it was already answered.
bool answer(ResponseState& state, PageReply answer);
}  // namespace detail

// Answers one request exactly once. The first answer wins and later ones are ignored (they
// return false). Answers given on a worker thread are carried to the main thread. A responder
// destroyed unanswered rejects its request, so no call in the page can hang.
class Responder {
 public:
  Responder(std::string command, Deliver deliver, MainLoop& loop);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder() = default;

  bool resolve(std::string json_text);
  // Resolves with JSON text that is written a piece at a time as it is sent.
  bool resolve(std::shared_ptr<common::TextPieces> json_pieces);
  bool resolve(const char* json_text) { return resolve(std::string(json_text)); }
  bool resolve(const nlohmann::json& value);
  bool resolve(const nlohmann::ordered_json& value);
  bool reject(std::string error);
  bool answered() const;

 private:
  friend class App;
  std::shared_ptr<detail::ResponseState> state_;
};

// The text a dropped request is rejected with.
std::string unanswered_text(std::string_view command);

}  // namespace shell
