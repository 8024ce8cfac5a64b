#pragma once
// cpp-httplib's server with the head of each request (its line and headers) bounded in time and
// size.
//
// The library times out each read on its own (a few seconds), so a client that sends a byte now
// and then holds a worker for as long as it likes, and it keeps every header line it is sent.
// Here each connection runs through a stream that gives the head of every request a deadline and
// a byte budget, lifted once the headers are in: the body is read only after the token check.
// A connection whose head runs out of either is closed.
//
// The stream also ends each request's body where its framing puts it (its length, or the end
// of its chunks, which the stream reads strictly itself), and the connection carries the next
// request only after a body read to that end: a body left unread, broken or cut short leaves
// the connection with no known place where the next request begins, and it is closed after
// its one answer.

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace devserver {

class BoundedHeadServer : public httplib::Server {
 public:
  BoundedHeadServer(std::chrono::milliseconds head_deadline, std::size_t head_limit)
      : head_deadline_(head_deadline), head_limit_(head_limit) {}

 private:
  // Serves the connection's requests in turn (keep-alive), then closes it. Takes the place of
  // the library's own connection loop, which is built on its per-read time-out alone.
  bool process_and_close_socket(socket_t sock) override;

  std::chrono::milliseconds head_deadline_;
  std::size_t head_limit_;
};

}  // namespace devserver
