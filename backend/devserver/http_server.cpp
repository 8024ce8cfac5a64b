#include "backend/devserver/http_server.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

namespace devserver {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One connection's socket as cpp-httplib reads and writes it, with a bound on each request's
// head on top of the library's per-read and per-write time-outs.
class HeadBoundStream final : public httplib::Stream {
 public:
  HeadBoundStream(socket_t fd, const std::atomic<socket_t>& listener, milliseconds read_timeout,
                  milliseconds write_timeout)
      : fd_(fd), listener_(listener), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

  // From now until end_head(), reading fails past `deadline` or after `limit` bytes.
  void begin_head(Clock::time_point deadline, std::size_t limit) {
    head_deadline_ = deadline;
    head_left_ = limit;
    head_exceeded_ = false;
    body_read_ = 0;
  }
  void end_head() { head_deadline_.reset(); }
  // Bytes read since end_head(): of the request's body.
  std::uint64_t body_read() const { return body_read_; }
  // The head just read did not arrive: out of time or bytes.
  bool head_exceeded() const { return head_exceeded_; }

  // Waits up to `idle` for the next request to begin (or the peer to close).
  bool wait_for_request(milliseconds idle) const { return begin_ < end_ || wait(POLLIN, idle); }

  bool is_readable() const override { return begin_ < end_ || wait(POLLIN, read_timeout_); }
  bool is_writable() const override { return wait(POLLOUT, write_timeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (head_deadline_ && head_left_ == 0) {
      head_exceeded_ = true;
      return -1;
    }
    if (begin_ == end_) {
      if (!wait(POLLIN, read_timeout_)) {
        if (head_deadline_) head_exceeded_ = true;
        return -1;
      }
      ssize_t n;
      do {
        n = ::recv(fd_, buffer_, sizeof buffer_, 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    std::size_t n = std::min(size, end_ - begin_);
    if (head_deadline_) {
      n = std::min(n, head_left_);
      head_left_ -= n;
    } else {
      body_read_ += n;
    }
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!wait(POLLOUT, write_timeout_)) return -1;
    ssize_t n;
    do {
      n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(::getsockname, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  // Waits for `events` for up to `timeout`, and while a head is read no later than its
  // deadline. A wait to read gives up as soon as the server is stopping (it is checked in
  // short steps); an answer already under way is still written.
  bool wait(short events, milliseconds timeout) const {
    Clock::time_point until = Clock::now() + timeout;
    if (events == POLLIN && head_deadline_) until = std::min(until, *head_deadline_);
    for (;;) {
      if (events == POLLIN && listener_.load() == INVALID_SOCKET) return false;
      auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, events, 0};
      int r = ::poll(&p, 1, static_cast<int>(std::min<milliseconds::rep>(left.count(), 200)));
      if (r > 0) return true;  // readiness, hang-up or error: the read or write tells which
      if (r < 0 && errno != EINTR) return false;
    }
  }

  template <class Lookup>
  void address_of(Lookup lookup, std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (lookup(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
      return;
    ip = host;
    port = std::atoi(service);
  }

  socket_t fd_;
  const std::atomic<socket_t>& listener_;
  milliseconds read_timeout_;
  milliseconds write_timeout_;
  std::optional<Clock::time_point> head_deadline_;
  std::size_t head_left_ = 0;
  bool head_exceeded_ = false;
  std::uint64_t body_read_ = 0;
  char buffer_[16 * 1024];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

milliseconds from(time_t sec, time_t usec) {
  return milliseconds(sec * 1000 + usec / 1000);
}

// The body a request announces: its length, or nothing when it is sent in chunks or its length
// cannot be read.
std::optional<std::uint64_t> announced_body(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return std::nullopt;
  if (!req.has_header("Content-Length")) return 0;
  const std::string text = req.get_header_value("Content-Length");
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return length;
}

}  // namespace

bool BoundedHeadServer::process_and_close_socket(socket_t sock) {
  // The library writes an answer's headers and its body in two sends. With Nagle's algorithm
  // the second waits for the peer to acknowledge the first, which a client delays by some
  // 40 ms on a kept-alive connection: send at once instead.
  const int on = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  HeadBoundStream stream(sock, svr_sock_, from(read_timeout_sec_, read_timeout_usec_),
                         from(write_timeout_sec_, write_timeout_usec_));
  bool ok = false;
  for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
    if (!stream.wait_for_request(milliseconds(keep_alive_timeout_sec_ * 1000))) break;
    stream.begin_head(Clock::now() + head_deadline_, head_limit_);
    bool closed = false;
    bool handed_on = false;
    std::optional<std::uint64_t> body = 0;
    ok = process_request(stream, left == 1, closed, [&](httplib::Request& req) {
      stream.end_head();
      handed_on = true;
      body = announced_body(req);
      // Every answer is sent whole. The library's ranges are not sound: with a content provider
      // it sends bytes past the body, and with a body set whole it claims more than it sends.
      // The pages never ask for a range, and a server may ignore one (and must, on a POST).
      req.ranges.clear();
    });
    stream.end_head();
    // A body left unread (a refused request's) would be taken for the next request: the
    // connection ends instead. A chunked body is read whole or not at all. The library answers
    // some requests itself before they come here (a head or a Range header it cannot read),
    // leaving whatever body they have unread: the connection ends after those too.
    const bool body_left =
        !handed_on || (body ? stream.body_read() < *body : stream.body_read() == 0);
    if (!ok || closed || stream.head_exceeded() || body_left) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace devserver
