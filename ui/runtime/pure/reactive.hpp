// A small fine-grained reactive core: signals, memos (derived values with change detection),
// effects, and owners that free what was created under them. Single-threaded, as the page is.
//
// Every effect or memo belongs to the owner that was current when it was made; an effect owns
// whatever its body creates, and disposes it before each re-run. Disposing an owner unlinks its
// computations from their sources, so a signal that outlives a view never calls into it again.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace rt {

class Computation;

class Owner {
 public:
  Owner() = default;
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  virtual ~Owner();

  // Frees children (newest first), then runs cleanups (newest first). The owner stays usable.
  void dispose();
  void on_cleanup(std::function<void()> fn) { cleanups_.push_back(std::move(fn)); }
  template <class T>
  T* adopt(std::unique_ptr<T> child) {
    T* raw = child.get();
    children_.push_back(std::move(child));
    return raw;
  }
  // Runs fn with this owner current, so what fn creates belongs to it.
  void run_in(const std::function<void()>& fn);
  // Expires when the owner is disposed or destroyed: for work that ends after the owner may go.
  std::weak_ptr<void> alive_token();

 private:
  std::vector<std::unique_ptr<Owner>> children_;
  std::vector<std::function<void()>> cleanups_;
  std::shared_ptr<void> alive_;
};

// A root owner that nothing else owns (the app, a test).
class Scope : public Owner {};

Owner* current_owner();
// Registers fn on the current owner; with none, fn is dropped (nothing would ever run it).
void on_cleanup(std::function<void()> fn);

// Something computations can depend on.
class Source {
 public:
  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source();
  void track();   // links the running computation, if any, to this source
  void notify();  // schedules every dependant

 private:
  friend class Computation;
  std::vector<Computation*> observers_;
};

class Computation : public Owner {
 public:
  Computation(std::function<void()> body, bool is_memo);
  ~Computation() override;
  void run();

 private:
  friend class Source;
  friend void flush();
  void unlink();
  std::function<void()> body_;
  std::vector<Source*> sources_;
  bool is_memo_;
  bool queued_ = false;
};

// Runs the scheduled computations (memos before effects) unless a flush or batch is running.
void flush();
// Defers re-runs until fn returns, so several writes cause one update.
void batch(const std::function<void()>& fn);
// Runs fn without making the running computation depend on what it reads.
void untrack(const std::function<void()>& fn);

// Creates an effect under the current owner and runs it once now.
void effect(std::function<void()> body);

template <class T>
class Read;

// A readable value: the shared part of signals and memos.
template <class T>
struct Cell : Source {
  T value{};
  bool has_value = false;
};

template <class T>
class Signal {
 public:
  explicit Signal(T initial = T{}) : cell_(std::make_shared<Cell<T>>()) {
    cell_->value = std::move(initial);
    cell_->has_value = true;
  }
  // The reference is valid until the next write.
  const T& get() const {
    cell_->track();
    return cell_->value;
  }
  const T& get_untracked() const { return cell_->value; }
  // Always notifies, even when the value is equal (a view switch to the same view rebuilds it).
  void set(T v) const {
    cell_->value = std::move(v);
    cell_->notify();
    flush();
  }
  template <class F>
  void update(F&& f) const {
    f(cell_->value);
    cell_->notify();
    flush();
  }
  Read<T> read() const;

 private:
  std::shared_ptr<Cell<T>> cell_;
};

// A derived value recomputed when what it read changes; dependants re-run only when it differs.
template <class T>
class Memo {
 public:
  explicit Memo(std::function<T()> compute) : cell_(std::make_shared<Cell<T>>()) {
    std::weak_ptr<Cell<T>> weak = cell_;
    auto body = [weak, compute = std::move(compute)] {
      auto cell = weak.lock();
      if (!cell) return;
      T next = compute();
      if (cell->has_value && cell->value == next) return;
      cell->value = std::move(next);
      cell->has_value = true;
      cell->notify();
    };
    auto c = std::make_unique<Computation>(std::move(body), true);
    Computation* raw = c.get();
    if (Owner* o = current_owner())
      o->adopt(std::move(c));
    else
      keep_ = std::shared_ptr<Computation>(std::move(c));
    raw->run();
  }
  const T& get() const {
    cell_->track();
    return cell_->value;
  }
  Read<T> read() const;

 private:
  std::shared_ptr<Cell<T>> cell_;
  std::shared_ptr<Computation> keep_;
};

// A read handle given to views: reads a signal or a memo without being able to write it.
template <class T>
class Read {
 public:
  explicit Read(std::shared_ptr<Cell<T>> cell) : cell_(std::move(cell)) {}
  const T& get() const {
    cell_->track();
    return cell_->value;
  }
  const T& get_untracked() const { return cell_->value; }

 private:
  std::shared_ptr<Cell<T>> cell_;
};

template <class T>
Read<T> Signal<T>::read() const {
  return Read<T>(cell_);
}
template <class T>
Read<T> Memo<T>::read() const {
  return Read<T>(cell_);
}

}  // namespace rt
