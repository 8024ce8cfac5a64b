#pragma once
// The steps of one call from the page that both of its ways into the app take, a fetch to the
// bridge's scheme and a script message: the gate, the call's command and payload, the call
// itself and its answer. Each way says only how it reads a call and sends an answer.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backend/shell/app.hpp"
#include "backend/shell/invoke.hpp"
#include "backend/shell/ipc_gate.hpp"

namespace shell::gtk {

// The answer to a call that the gate refuses.
inline constexpr std::string_view kRefusedText = "IPC refused: not from the app's own page";

struct PageCall {
  std::string command;
  Payload payload;
};

// One way into the app, for one call.
struct Transport {
  const char* name;   // "fetch" or "message": the call's path in the answer log of test builds
  bool sends_pieces;  // false: an answer made in pieces is made whole before it is sent
  // Answers a call that the gate refused, with kRefusedText.
  std::function<void(std::string_view text)> refuse;
  // After the gate: the way's own checks, then the call's command and payload. Nothing when it
  // has answered the call itself.
  std::function<std::optional<PageCall>()> read;
  // Sends the call's answer, once, on the main thread.
  std::function<void(PageReply reply, const std::string& command)> send;
};

// Takes one call from `sender`: the gate admits it or the transport refuses it; an admitted
// call that the transport reads goes to the app, and its answer to the transport.
void take_call(App& app, const IpcGate& gate, const IpcCall& sender, Transport transport);

}  // namespace shell::gtk
