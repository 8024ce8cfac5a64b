#pragma once
// An answer's body as a GInputStream whose bytes are made a piece at a time, on the thread that
// reads them. It is pollable and always readable, so that WebKit reads it on the main loop one
// bounded step after another instead of handing each read to a thread.

#include <gio/gio.h>

#include <memory>

#include "common/text_pieces.hpp"

namespace shell::gtk {

// A new stream (one reference) over `pieces`; they are let go when it is closed or freed. A
// piece that cannot be made, or pieces that end short of the text (not complete()), fail the
// read with G_IO_ERROR_FAILED. `clock` gives the monotonic time in microseconds that paces the
// pieces (a test passes one that moves only when it says).
using MonotonicClock = gint64 (*)();
GInputStream* pieces_input_stream_new(std::shared_ptr<common::TextPieces> pieces,
                                      MonotonicClock clock = g_get_monotonic_time);

}  // namespace shell::gtk
