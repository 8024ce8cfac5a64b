// Awaiting script promises from C++. The continuation is kept until the promise settles and is
// then run once; it must hold what it touches by shared handle (signals), never raw view parts,
// because the view that started the call may be gone by then.
#pragma once

#include <emscripten/val.h>

#include <functional>
#include <string>

namespace rt {

// What a settled promise gave: on success the value as JSON text ("null" for undefined), on
// rejection the reason as text (a string reason unchanged).
struct Settled {
  bool ok = false;
  std::string text;
};
using Continuation = std::function<void(Settled)>;

// Calls `globalThis[global_name].invoke(cmd, JSON.parse(args_json))` (args null when args_json
// is empty) and runs `then` when its promise settles. Where the object also has
// `invokeText(cmd, args)`, whose promise gives the answer's JSON text as it came, that is called
// instead, and the text is handed over as it is: it is neither parsed nor written again in the
// page. A missing global or a synchronous throw becomes a rejection, so the caller always gets
// its failure branch.
void invoke_global(const std::string& global_name, const std::string& cmd,
                   const std::string& args_json, Continuation then);

// Runs `then` when `promise` settles.
void await_promise(const emscripten::val& promise, Continuation then);

}  // namespace rt
