#include "backend/devserver/http_server.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "backend/devserver/chunked_body.hpp"

namespace devserver {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One connection's socket as cpp-httplib reads and writes it, with a bound on each request's
// head on top of the library's per-read and per-write time-outs, and the end of each request's
// body where the request's framing puts it: reads of the body end there (0), or fail (-1) where
// the body breaks its framing or does not come, so that the library never reads the next
// request's bytes as a body, and never takes a broken body for a whole one.
class HeadBoundStream final : public httplib::Stream {
 public:
  HeadBoundStream(socket_t fd, const std::atomic<socket_t>& listener, milliseconds read_timeout,
                  milliseconds write_timeout)
      : fd_(fd), listener_(listener), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

  // From now until end_head(), reading fails past `deadline` or after `limit` bytes. Until a
  // body is framed, the request has none.
  void begin_head(Clock::time_point deadline, std::size_t limit) {
    head_deadline_ = deadline;
    head_left_ = limit;
    head_exceeded_ = false;
    frame_body_of_length(0);
  }
  void end_head() { head_deadline_.reset(); }
  // The head just read did not arrive: out of time or bytes.
  bool head_exceeded() const { return head_exceeded_; }

  // The body that follows the head: `length` bytes, or chunks of at most `limit` bytes of
  // data in all, or one whose end cannot be known (every read of it fails).
  void frame_body_of_length(std::uint64_t length) {
    framing_ = Framing::kLength;
    length_left_ = length;
  }
  void frame_body_in_chunks(std::uint64_t limit) {
    framing_ = Framing::kChunked;
    chunked_.emplace(limit);
  }
  void frame_body_unreadable() { framing_ = Framing::kUnreadable; }
  // The body was read to its end, and nothing past it.
  bool body_read_whole() const {
    switch (framing_) {
      case Framing::kLength:
        return length_left_ == 0;
      case Framing::kChunked:
        return chunked_->done();
      case Framing::kUnreadable:
        break;
    }
    return false;
  }

  // Waits up to `idle` for the next request to begin (or the peer to close).
  bool wait_for_request(milliseconds idle) const { return begin_ < end_ || wait(POLLIN, idle); }

  bool is_readable() const override { return begin_ < end_ || wait(POLLIN, read_timeout_); }
  bool is_writable() const override { return wait(POLLOUT, write_timeout_); }

  ssize_t read(char* ptr, size_t size) override {
    return head_deadline_ ? read_head(ptr, size) : read_body(ptr, size);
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
  enum class Framing { kLength, kChunked, kUnreadable };

  ssize_t read_head(char* ptr, size_t size) {
    if (head_left_ == 0) {
      head_exceeded_ = true;
      return -1;
    }
    if (begin_ == end_) {
      if (!wait(POLLIN, read_timeout_)) {
        head_exceeded_ = true;
        return -1;
      }
      if (ssize_t n = receive(); n <= 0) return n;
    }
    const std::size_t n = take(ptr, std::min(size, head_left_));
    head_left_ -= n;
    return static_cast<ssize_t>(n);
  }

  ssize_t read_body(char* ptr, size_t size) {
    switch (framing_) {
      case Framing::kLength: {
        if (length_left_ == 0) return 0;
        if (!buffered()) return -1;
        const std::size_t n = take(ptr, std::min<std::uint64_t>(size, length_left_));
        length_left_ -= n;
        return static_cast<ssize_t>(n);
      }
      case Framing::kChunked:
        // Framing bytes are read here one by one, data is handed on as it is.
        for (ChunkedBody& body = *chunked_;;) {
          if (body.done()) return 0;
          if (body.broken() || !buffered()) return -1;
          if (const std::uint64_t data = body.data_left()) {
            const std::size_t n = take(ptr, std::min<std::uint64_t>(size, data));
            body.took_data(n);
            return static_cast<ssize_t>(n);
          }
          if (!body.frame(static_cast<unsigned char>(buffer_[begin_++]))) return -1;
        }
      case Framing::kUnreadable:
        break;
    }
    return -1;
  }

  // Whether bytes are in the buffer, once received if it was empty. A body that stops coming
  // before its end (the peer closed, or nothing came in time) cannot be read whole.
  bool buffered() { return begin_ < end_ || (wait(POLLIN, read_timeout_) && receive() > 0); }

  // Fills the empty buffer with what one receive gives: its count, 0 at the peer's end.
  ssize_t receive() {
    ssize_t n;
    do {
      n = ::recv(fd_, buffer_, sizeof buffer_, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    return n;
  }

  // Moves up to `most` buffered bytes to `ptr`; how many.
  std::size_t take(char* ptr, std::uint64_t most) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(most, end_ - begin_));
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return n;
  }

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
  Framing framing_ = Framing::kLength;
  std::uint64_t length_left_ = 0;
  std::optional<ChunkedBody> chunked_;
  char buffer_[16 * 1024];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

milliseconds from(time_t sec, time_t usec) {
  return milliseconds(sec * 1000 + usec / 1000);
}

// A length as a header gives it: decimal digits alone.
std::optional<std::uint64_t> decimal(const std::string& text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Frames the request's body on the stream from the request's headers. A length the library
// reads itself (or skips, past its limit), and the stream ends it there. Chunks the stream
// reads, handing the library their data and then the end: the library is told of neither
// header, so that it reads to that end, never with its own reader of chunks. Every read of a
// body whose end cannot be known (another transfer coding, or more than one, a length that is
// not one number) fails: the library answers 400 where it reads one (a POST's), and the
// connection ends with the answer.
void frame_body(httplib::Request& req, HeadBoundStream& stream, std::uint64_t limit) {
  const std::size_t codings = req.get_header_value_count("Transfer-Encoding");
  const std::size_t lengths = req.get_header_value_count("Content-Length");
  if (codings == 0 && lengths == 0) return;  // no body
  if (codings == 0 && lengths == 1) {
    if (auto length = decimal(req.get_header_value("Content-Length"))) {
      stream.frame_body_of_length(*length);
      return;
    }
  }
  // The coding overrides any length.
  if (codings == 1 &&
      ::strcasecmp(req.get_header_value("Transfer-Encoding").c_str(), "chunked") == 0)
    stream.frame_body_in_chunks(limit);
  else
    stream.frame_body_unreadable();
  req.headers.erase("Transfer-Encoding");
  req.headers.erase("Content-Length");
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
    ok = process_request(stream, left == 1, closed, [&](httplib::Request& req) {
      stream.end_head();
      handed_on = true;
      frame_body(req, stream, payload_max_length_);
      // Every answer is sent whole. The library's ranges are not sound: with a content provider
      // it sends bytes past the body, and with a body set whole it claims more than it sends.
      // The pages never ask for a range, and a server may ignore one (and must, on a POST).
      req.ranges.clear();
    });
    stream.end_head();
    // The next request begins where this one's body ended, so the connection carries it only
    // if the body was read to its end: not a refused request's body, left unread, nor one that
    // broke its framing or stopped coming. The library answers some requests itself before
    // they come here (a head or a Range header it cannot read), leaving whatever body they
    // have unread: the connection ends after those too.
    if (!ok || closed || stream.head_exceeded() || !handed_on || !stream.body_read_whole()) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace devserver
