/*
 * Carries one page call from gate to answer, leaving the reading and sending to the transport's
 * own functions.
 */
#include "backend/shell/gtk/page_call.hpp"

#include <utility>

#include "backend/shell/gtk/test_hooks.hpp"

namespace shell::gtk {

void take_call(App& app, const IpcGate& gate, const IpcCall& sender, Transport transport) {
  if (!gate.admits(sender)) {
    transport.refuse(kRefusedText);
    return;
  }
  std::optional<PageCall> call = transport.read();
  if (!call) return;
  // Copied before the call's parts are moved away, since the answer still needs the name.
  std::string command = call->command;
  app.invoke(std::move(call->command), std::move(call->payload),
             [name = transport.name, whole = !transport.sends_pieces,
              send = std::move(transport.send), command = std::move(command)](PageReply reply) {
               // Comes before the logging, so that the log gets the reply in the form that is
               // sent.
               if (whole) reply.make_whole();
               test_hooks::log_reply(name, command, reply);
               send(std::move(reply), command);
             });
}

}  // namespace shell::gtk
