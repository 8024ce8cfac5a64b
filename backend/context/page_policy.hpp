// The Content-Security-Policy of the UI's pages: the second wall behind the HTML sanitiser. Even
// markup that got past it could run no script of its own (no inline script, no inline event
// handlers, no javascript: addresses, no eval), frame nothing, submit nothing and re-address
// nothing. The desktop window and the development server both send it with every HTML page.
#pragma once

#include <string>
#include <string_view>

namespace context {

// What the desktop shell's command bridge fetches: its second scheme (shell/gtk/core_script.hpp).
inline constexpr std::string_view kIpcConnectSource = "mirevel-ipc:";

// The policy for the page stored under `page_key`:
// - scripts only from the page's own origin, plus the page's inline start script by its hash
//   (script_hashes), and WebAssembly compilation ('wasm-unsafe-eval', never 'unsafe-eval');
// - styles from the origin and inline ('unsafe-inline': the UI's own style element, and the
//   style elements and attributes that chapters carry);
// - images and media from the origin, data: addresses (covers) and the web (chapter pictures);
// - connections to the origin (the module, the development server's IPC) and the IPC scheme;
// - no plug-ins, frames, workers, form submissions or <base>, and no framing by anyone.
std::string page_policy(std::string_view page_key);

}  // namespace context
