#include "backend/shell/gtk/pieces_stream.hpp"

#include "backend/shell/invoke.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace {

// Read without waiting, pieces are made no faster than this. WebKit reads an always-ready
// stream as fast as the loop turns and queues what it read for the page's process: unpaced, a
// large answer piled up here a second time while the page caught up, and the page's process,
// flooded, left the window waiting for its frames (half a second and more at a time with a
// 200 MB library). At this pace neither happened in the start-up benchmark, and the loop is free
// to paint between pieces. The first MiB goes at once, so that the usual small answer never
// waits; after a turn of the loop that came late, at most 2 ms of pieces are made up at once, so
// that the page's process is not flooded again.
constexpr double kBytesPerMicrosecond = 128.0 * 1024 * 1024 / 1e6;
constexpr std::size_t kUnpacedBytes = 1024 * 1024;
constexpr gint64 kMostCatchUpUs = 2000;

struct PiecesState {
  std::shared_ptr<common::TextPieces> pieces;
  std::string piece;
  std::size_t sent = 0;  // bytes of `piece` already read
  std::size_t made = 0;  // bytes of every piece made so far
  gint64 next_due = 0;   // monotonic time from which the next piece may be made
  shell::gtk::MonotonicClock clock = g_get_monotonic_time;

  bool piece_left() const { return sent < piece.size(); }
  gint64 wait_us() const {
    if (piece_left() || !pieces) return 0;
    return std::max<gint64>(0, next_due - clock());
  }
  void made_piece(std::size_t size) {
    made += size;
    if (made <= kUnpacedBytes) return;
    const gint64 now = clock();
    next_due = std::max(next_due, now - kMostCatchUpUs) +
               static_cast<gint64>(static_cast<double>(size) / kBytesPerMicrosecond);
  }
};

struct MirevelPiecesStream {
  GInputStream parent;
  PiecesState* state;
};

struct MirevelPiecesStreamClass {
  GInputStreamClass parent_class;
};

GType mirevel_pieces_stream_get_type();
void mirevel_pieces_stream_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(MirevelPiecesStream, mirevel_pieces_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM,
                                              mirevel_pieces_stream_pollable_init))

PiecesState& state_of(gpointer stream) {
  return *reinterpret_cast<MirevelPiecesStream*>(stream)->state;
}

// Copies what is left of the current piece, making the next one first when it is all read.
// 0 at the end of the body. A paced read fails with G_IO_ERROR_WOULD_BLOCK until the next piece
// is due.
gssize read_some(gpointer stream, void* buffer, gsize count, bool paced, GError** error) {
  PiecesState& s = state_of(stream);
  if (!s.piece_left()) {
    if (!s.pieces) return 0;
    if (paced && s.wait_us() > 0) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "The next piece is not due");
      return -1;
    }
    s.piece.clear();
    s.sent = 0;
    std::optional<std::string> failure;
    try {
      if (!s.pieces->next(s.piece)) {
        // Pieces that stopped short of the text's end are no answer: the read fails.
        if (!s.pieces->complete()) failure = shell::unwritten_answer_text(nullptr);
        s.pieces.reset();
      }
      s.made_piece(s.piece.size());
    } catch (const std::exception& e) {
      s.pieces.reset();
      failure = shell::unwritten_answer_text(e.what());
    }
    if (failure) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, failure->c_str());
      return -1;
    }
  }
  const std::size_t n = std::min<std::size_t>(count, s.piece.size() - s.sent);
  std::memcpy(buffer, s.piece.data() + s.sent, n);
  s.sent += n;
  return static_cast<gssize>(n);
}

gssize pieces_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                   GError** error) {
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  // A blocking read has no loop to give way to.
  return read_some(stream, buffer, count, /*paced=*/false, error);
}

gboolean pieces_close(GInputStream* stream, GCancellable*, GError**) {
  PiecesState& s = state_of(stream);
  s.pieces.reset();
  std::string().swap(s.piece);
  s.sent = 0;
  return TRUE;
}

void pieces_finalize(GObject* object) {
  delete reinterpret_cast<MirevelPiecesStream*>(object)->state;
  G_OBJECT_CLASS(mirevel_pieces_stream_parent_class)->finalize(object);
}

void mirevel_pieces_stream_class_init(MirevelPiecesStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = pieces_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = pieces_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = pieces_close;
}

void mirevel_pieces_stream_init(MirevelPiecesStream* self) {
  self->state = new PiecesState();
}

gboolean pieces_is_readable(GPollableInputStream* stream) {
  return state_of(stream).wait_us() == 0;
}

// Fires when the next piece is due: at the next turn of the loop if it already is.
GSource* pieces_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
  const gint64 wait = state_of(stream).wait_us();
  GSource* due = g_timeout_source_new(static_cast<guint>((wait + 999) / 1000));
  GSource* source = g_pollable_source_new_full(stream, due, cancellable);
  g_source_unref(due);
  return source;
}

gssize pieces_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count,
                               GError** error) {
  return read_some(stream, buffer, count, /*paced=*/true, error);
}

void mirevel_pieces_stream_pollable_init(GPollableInputStreamInterface* iface) {
  iface->is_readable = pieces_is_readable;
  iface->create_source = pieces_create_source;
  iface->read_nonblocking = pieces_read_nonblocking;
}

}  // namespace

namespace shell::gtk {

GInputStream* pieces_input_stream_new(std::shared_ptr<common::TextPieces> pieces,
                                      MonotonicClock clock) {
  auto* stream =
      static_cast<MirevelPiecesStream*>(g_object_new(mirevel_pieces_stream_get_type(), nullptr));
  stream->state->pieces = std::move(pieces);
  stream->state->clock = clock;
  return G_INPUT_STREAM(stream);
}

}  // namespace shell::gtk
