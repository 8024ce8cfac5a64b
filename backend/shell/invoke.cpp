/*
 * Brings the answer of one command back to the callback that waits for it, once and on the main
 * thread. A Responder owns a shared ResponseState; its resolve() and reject() calls build a
 * PageReply and pass it to the state, where the first caller wins. The state's destructor rejects
 * a request that nobody answered.
 */
#include "backend/shell/invoke.hpp"

#include <atomic>
#include <exception>
#include <utility>

#include "common/json_text_writer.hpp"

namespace shell {

std::string unanswered_text(std::string_view command) {
  return "Command " + std::string(command) + " ended without an answer";
}

std::string unwritten_answer_text(const char* what) {
  return what ? std::string("The answer could not be written: ") + what
              : std::string("The answer could not be written whole");
}

void PageReply::make_whole() {
  if (!pieces) return;
  // Moved out first, so `pieces` is null on every way out and a second call does nothing.
  auto rest = std::move(pieces);
  try {
    rest->drain_into(body);
  } catch (const std::exception& e) {
    ok = false;
    body = unwritten_answer_text(e.what());
    return;
  }
  if (!rest->complete()) {
    ok = false;
    body = unwritten_answer_text(nullptr);
  }
}

namespace detail {

struct ResponseState {
  std::string command;
  Deliver deliver;
  // Not owned: the loop must outlive each state that points to it.
  MainLoop* loop;
  std::atomic<bool> answered{false};

  bool answer(PageReply a) {
    // The exchange lets exactly one thread past, so `deliver` is moved out without a lock.
    if (answered.exchange(true)) return false;
    Deliver d = std::move(deliver);
    if (loop->on_main_thread()) {
      d(std::move(a));
    } else {
      loop->post([d = std::move(d), a = std::move(a)]() mutable { d(std::move(a)); });
    }
    return true;
  }

  ~ResponseState() {
    // Runs on whichever thread drops the last reference, so this rejection may be posted as well.
    if (!answered.load()) answer({false, unanswered_text(command), nullptr});
  }
};

bool answer(ResponseState& state, PageReply a) {
  return state.answer(std::move(a));
}

}  // namespace detail

Responder::Responder(std::string command, Deliver deliver, MainLoop& loop)
    : state_(std::make_shared<detail::ResponseState>()) {
  state_->command = std::move(command);
  state_->deliver = std::move(deliver);
  state_->loop = &loop;
}

bool Responder::resolve(std::string json_text) {
  return state_ && state_->answer({true, std::move(json_text), nullptr});
}
bool Responder::resolve(std::shared_ptr<common::TextPieces> json_pieces) {
  return state_ && state_->answer({true, std::string(), std::move(json_pieces)});
}
// Non-UTF-8 text in a value would make dump() throw inside an answer; answers must not fail.
bool Responder::resolve(const nlohmann::json& value) {
  return resolve(common::json::dump_compact(value));
}
bool Responder::resolve(const nlohmann::ordered_json& value) {
  return resolve(common::json::dump_compact(value));
}
bool Responder::reject(std::string error) {
  return state_ && state_->answer({false, std::move(error), nullptr});
}
bool Responder::answered() const {
  // A moved-from responder has no state: it counts as answered, and its resolve() and reject()
  // return false.
  return !state_ || state_->answered.load();
}

}  // namespace shell
