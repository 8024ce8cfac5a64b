#include "backend/shell/gtk/pieces_stream.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace shell::gtk {
namespace {

// "0", "11", "222", ... up to `count` pieces; records the thread of every step. With `short_of_it`
// the pieces end there without the rest of the text (not complete()).
class Counting : public common::TextPieces {
 public:
  explicit Counting(int count, int throw_at = -1, bool short_of_it = false)
      : count_(count), throw_at_(throw_at), short_of_it_(short_of_it) {}
  bool next(std::string& out) override {
    threads.push_back(std::this_thread::get_id());
    if (made_ == throw_at_) throw std::runtime_error("no memory");
    if (made_ == count_) return false;
    out.append(static_cast<std::size_t>(made_ + 1), static_cast<char>('0' + made_ % 10));
    ++made_;
    return true;
  }
  bool complete() const override { return !short_of_it_; }
  std::vector<std::thread::id> threads;

 private:
  int count_;
  int throw_at_;
  bool short_of_it_;
  int made_ = 0;
};

std::string expected_text(int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out.append(static_cast<std::size_t>(i + 1), static_cast<char>('0' + i % 10));
  return out;
}

TEST(PiecesStream, ReadsThePiecesInOrderWhateverTheReadSize) {
  for (gsize size : {gsize{1}, gsize{4}, gsize{4096}}) {
    auto pieces = std::make_shared<Counting>(30);
    GInputStream* stream = pieces_input_stream_new(pieces);
    std::string got;
    std::vector<char> buffer(size);
    for (;;) {
      GError* error = nullptr;
      gssize n = g_input_stream_read(stream, buffer.data(), size, nullptr, &error);
      ASSERT_GE(n, 0) << error->message;
      if (n == 0) break;
      got.append(buffer.data(), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, expected_text(30)) << size;
    g_object_unref(stream);
  }
}

TEST(PiecesStream, AsyncReadsRunOnTheLoopThreadAndClosingLetsThePiecesGo) {
  auto pieces = std::make_shared<Counting>(200);
  std::weak_ptr<Counting> watch = pieces;
  GInputStream* stream = pieces_input_stream_new(pieces);
  ASSERT_TRUE(G_IS_POLLABLE_INPUT_STREAM(stream));
  ASSERT_TRUE(g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream)));

  struct Reading {
    GMainLoop* loop;
    GInputStream* stream;
    char buffer[64];
    std::string got;
    bool failed = false;
  } reading{g_main_loop_new(nullptr, FALSE), stream, {}, {}};
  // One callback that reads again until the end.
  GAsyncReadyCallback again = [](GObject* source, GAsyncResult* result, gpointer data) {
    auto* r = static_cast<Reading*>(data);
    GError* error = nullptr;
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (n < 0) {
      r->failed = true;
      g_error_free(error);
    }
    if (n <= 0) {
      g_main_loop_quit(r->loop);
      return;
    }
    r->got.append(r->buffer, static_cast<std::size_t>(n));
    g_input_stream_read_async(
        r->stream, r->buffer, sizeof r->buffer, G_PRIORITY_DEFAULT, nullptr,
        reinterpret_cast<GAsyncReadyCallback>(g_object_get_data(G_OBJECT(source), "again")), r);
  };
  g_object_set_data(G_OBJECT(stream), "again", reinterpret_cast<gpointer>(again));
  g_input_stream_read_async(stream, reading.buffer, sizeof reading.buffer, G_PRIORITY_DEFAULT,
                            nullptr, again, &reading);
  g_main_loop_run(reading.loop);
  g_main_loop_unref(reading.loop);

  EXPECT_FALSE(reading.failed);
  EXPECT_EQ(reading.got, expected_text(200));
  // Every piece was made on this thread, one step at a time: none was handed to a worker.
  for (auto id : pieces->threads) EXPECT_EQ(id, std::this_thread::get_id());

  pieces.reset();
  EXPECT_TRUE(watch.expired()) << "a stream read to its end lets its pieces go";
  g_object_unref(stream);

  // Closed part-way (the page went away), it lets them go too.
  pieces = std::make_shared<Counting>(200);
  watch = pieces;
  stream = pieces_input_stream_new(std::move(pieces));
  ASSERT_EQ(g_input_stream_read(stream, reading.buffer, 8, nullptr, nullptr), 1);
  EXPECT_FALSE(watch.expired()) << "an open stream holds its pieces";
  ASSERT_TRUE(g_input_stream_close(stream, nullptr, nullptr));
  EXPECT_TRUE(watch.expired()) << "a closed stream lets its pieces go";
  g_object_unref(stream);
}

// Pieces of 256 KiB, `count` of them.
class Large : public common::TextPieces {
 public:
  explicit Large(int count) : left_(count) {}
  bool next(std::string& out) override {
    if (left_-- <= 0) return false;
    out.append(256 * 1024, 'x');
    return true;
  }

 private:
  int left_;
};

// The stream's clock in the pacing test: it moves only when the test moves it, so that what is
// due does not depend on how fast the machine makes the pieces.
gint64 fake_now = 0;
gint64 fake_clock() {
  return fake_now;
}

TEST(PiecesStream, ReadWithoutWaitingALargeBodyIsPacedAfterItsFirstMiB) {
  fake_now = gint64{1} << 40;
  GInputStream* stream = pieces_input_stream_new(std::make_shared<Large>(32), fake_clock);
  auto* pollable = G_POLLABLE_INPUT_STREAM(stream);
  std::vector<char> buffer(64 * 1024);
  std::size_t got = 0;
  std::size_t first_wait_at = 0;
  int waits = 0;
  for (;;) {
    GError* error = nullptr;
    gssize n = g_pollable_input_stream_read_nonblocking(pollable, buffer.data(), buffer.size(),
                                                        nullptr, &error);
    if (n < 0) {
      ASSERT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) << error->message;
      g_error_free(error);
      EXPECT_FALSE(g_pollable_input_stream_is_readable(pollable)) << "after " << got << " bytes";
      if (first_wait_at == 0) first_wait_at = got;
      ++waits;
      // One piece's time at the stream's pace: 256 KiB at 128 MiB/s is 1,953 us.
      fake_now += 2000;
      EXPECT_TRUE(g_pollable_input_stream_is_readable(pollable)) << "after " << got << " bytes";
      // Waits on the stream's own source, as WebKit's reads do: the piece is due, so it fires at
      // the loop's next turn.
      GSource* source = g_pollable_input_stream_create_source(pollable, nullptr);
      g_source_set_callback(source, G_SOURCE_FUNC(+[](gpointer) { return G_SOURCE_REMOVE; }),
                            nullptr, nullptr);
      g_source_attach(source, nullptr);
      while (!g_source_is_destroyed(source)) g_main_context_iteration(nullptr, TRUE);
      g_source_unref(source);
      continue;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(got, std::size_t{32} * 256 * 1024);
  EXPECT_GE(first_wait_at, std::size_t{1024} * 1024) << "the first MiB goes at once";
  EXPECT_GT(first_wait_at, 0u) << "a body of 8 MiB is paced";
  // From the first wait on, each piece waits its turn.
  const auto pieces_after = static_cast<int>(32 - first_wait_at / (256 * 1024));
  EXPECT_GE(waits, pieces_after) << "first wait after " << first_wait_at << " bytes";
  g_object_unref(stream);
}

TEST(PiecesStream, APieceThatCannotBeMadeOrPiecesThatStopShortFailTheRead) {
  struct Case {
    std::shared_ptr<Counting> pieces;
    const char* message;
  };
  const Case cases[] = {
      {std::make_shared<Counting>(10, 3), "The answer could not be written: no memory"},
      {std::make_shared<Counting>(3, -1, true), "The answer could not be written whole"},
  };
  for (const Case& c : cases) {
    GInputStream* stream = pieces_input_stream_new(c.pieces);
    char buffer[256];
    GError* error = nullptr;
    gsize read = 0;
    EXPECT_FALSE(g_input_stream_read_all(stream, buffer, sizeof buffer, &read, nullptr, &error));
    ASSERT_NE(error, nullptr) << c.message;
    EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_FAILED));
    EXPECT_STREQ(error->message, c.message);
    EXPECT_EQ(std::string(buffer, read), expected_text(3));
    g_error_free(error);
    // Nothing more comes after the failure.
    EXPECT_EQ(g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr), 0);
    g_object_unref(stream);
  }
}

}  // namespace
}  // namespace shell::gtk
