/*
 * Reading a source links it to the running computation, writing one queues its observers, and
 * flush runs the queues until both are empty. Links are raw pointers on both sides, so each side's
 * destructor removes itself from the other. A run first drops the old children, cleanups and
 * links, then gathers new ones from what the body creates and reads.
 */
#include "ui/runtime/pure/reactive.hpp"

#include <algorithm>
#include <deque>

namespace rt {
namespace {

Owner* g_owner = nullptr;
Computation* g_running = nullptr;
std::deque<Computation*> g_memos, g_effects;
int g_hold = 0;  // > 0 while a flush or batch runs

void erase_one(std::vector<Computation*>& v, Computation* c) {
  auto it = std::find(v.begin(), v.end(), c);
  if (it != v.end()) v.erase(it);
}

struct OwnerSwap {
  Owner* saved;
  Computation* saved_running;
  OwnerSwap(Owner* o, Computation* running) : saved(g_owner), saved_running(g_running) {
    g_owner = o;
    g_running = running;
  }
  ~OwnerSwap() {
    g_owner = saved;
    g_running = saved_running;
  }
};

}  // namespace

Owner::~Owner() {
  dispose();
}

void Owner::dispose() {
  // Tokens expire before children and cleanups go, so code run during the teardown already sees
  // the owner as gone.
  alive_.reset();
  // Moved out first: a cleanup or a child's destructor may register on this owner again.
  auto children = std::move(children_);
  children_.clear();
  while (!children.empty()) children.pop_back();
  auto cleanups = std::move(cleanups_);
  cleanups_.clear();
  for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it) (*it)();
}

void Owner::run_in(const std::function<void()>& fn) {
  OwnerSwap swap(this, nullptr);
  fn();
}

std::weak_ptr<void> Owner::alive_token() {
  if (!alive_) alive_ = std::make_shared<char>(0);
  return alive_;
}

Owner* current_owner() {
  return g_owner;
}

void on_cleanup(std::function<void()> fn) {
  if (g_owner) g_owner->on_cleanup(std::move(fn));
}

Source::~Source() {
  for (Computation* c : observers_)
    c->sources_.erase(std::remove(c->sources_.begin(), c->sources_.end(), this), c->sources_.end());
}

void Source::track() {
  Computation* c = g_running;
  if (!c) return;
  // One link per source, however often it is read, is what lets unlink remove a single entry.
  if (std::find(c->sources_.begin(), c->sources_.end(), this) != c->sources_.end()) return;
  c->sources_.push_back(this);
  observers_.push_back(c);
}

void Source::notify() {
  for (Computation* c : observers_) {
    if (c->queued_) continue;
    c->queued_ = true;
    (c->is_memo_ ? g_memos : g_effects).push_back(c);
  }
}

Computation::Computation(std::function<void()> body, bool is_memo)
    : body_(std::move(body)), is_memo_(is_memo) {}

Computation::~Computation() {
  dispose();
  unlink();
  // Comes after unlink: until then, a write made by a cleanup could still queue this computation.
  if (queued_) {
    auto& q = is_memo_ ? g_memos : g_effects;
    q.erase(std::remove(q.begin(), q.end(), this), q.end());
  }
}

void Computation::unlink() {
  for (Source* s : sources_) erase_one(s->observers_, this);
  sources_.clear();
}

void Computation::run() {
  dispose();
  unlink();
  OwnerSwap swap(this, this);
  ++g_hold;  // writes made by the body are applied after it, not inside it
  body_();
  --g_hold;
}

void flush() {
  if (g_hold > 0) return;
  ++g_hold;
  while (!g_memos.empty() || !g_effects.empty()) {
    // Chosen anew each round, so a memo queued by one effect runs before the next effect.
    auto& q = g_memos.empty() ? g_effects : g_memos;
    Computation* c = q.front();
    q.pop_front();
    // Cleared before the run, so a body that reads a signal and then writes it is queued again.
    c->queued_ = false;
    c->run();
  }
  --g_hold;
}

void batch(const std::function<void()>& fn) {
  ++g_hold;
  fn();
  --g_hold;
  flush();
}

void untrack(const std::function<void()>& fn) {
  Computation* saved = g_running;
  // g_owner stays as it is: what fn creates still belongs to the current owner.
  g_running = nullptr;
  fn();
  g_running = saved;
}

void effect(std::function<void()> body) {
  auto c = std::make_unique<Computation>(std::move(body), false);
  Computation* raw = c.get();
  if (Owner* o = current_owner()) o->adopt(std::move(c));
  raw->run();  // without an owner it runs once and is dropped: nothing could ever free it
  flush();
}

}  // namespace rt
