/*
 * Answers requests on the app's two custom schemes: assets are looked up in the app's context, and
 * commands are handed to take_call() with callbacks to refuse the call, read it and send its
 * answer. Both handlers reach the app through the GtkPlatform passed as their data. Whole bodies
 * go out through respond(), streams through respond_with(). serve_ipc() settles preflights and
 * foreign hosts itself before take_call() sees anything. The read callback takes a reference on
 * the request that the send callback gives back, so an answer may come after the handler has
 * returned.
 */
#include "backend/shell/gtk/scheme_handlers.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/context/page_policy.hpp"
#include "backend/shell/gtk/core_script.hpp"
#include "backend/shell/gtk/page_call.hpp"
#include "backend/shell/gtk/pieces_stream.hpp"
#include "backend/shell/gtk/platform.hpp"
#include "backend/shell/gtk/run.hpp"
#include "backend/shell/gtk/test_hooks.hpp"
#include "backend/shell/test_hooks.hpp"

namespace shell::gtk {

namespace {

// The pages' policy lets the command bridge connect to its scheme.
static_assert(context::kIpcConnectSource.substr(0, kIpcScheme.size()) == kIpcScheme &&
              context::kIpcConnectSource.substr(kIpcScheme.size()) == ":");

// An absent header gives nullopt and an empty one an empty view, so the gate can tell them apart.
// The view points into `headers` and is valid only as long as they are.
std::optional<std::string_view> header(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  if (!value) return std::nullopt;
  return std::string_view(value);
}

std::string unescape(const char* text) {
  if (!text) return {};
  char* raw = g_uri_unescape_string(text, nullptr);
  if (!raw) return {};  // malformed escapes, or an escaped NUL
  std::string out(raw);
  g_free(raw);
  return out;
}

// Reads synchronously, so the calling thread waits for the body. A read may return fewer bytes
// than the buffer holds, hence `n` is what gets appended.
std::string read_all(GInputStream* stream) {
  std::string out;
  if (!stream) return out;
  char buf[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// Finishes the request with `stream` as the body; a length below 0 is unknown.
void respond_with(WebKitURISchemeRequest* request, guint status, const std::string& mime,
                  GInputStream* stream, gint64 length, const Headers& headers) {
  // The response takes its own reference on the stream; the caller still has to drop the one it
  // holds.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The content type set above does not reach the page's Response object once explicit headers
  // are given; without the header, streaming WebAssembly compilation refuses the module.
  if (!mime.empty()) soup_message_headers_append(h, "Content-Type", mime.c_str());
  for (auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes `h`
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void respond(WebKitURISchemeRequest* request, guint status, const std::string& mime,
             std::string body, const Headers& headers) {
  // WebKit may read the body after this function has returned, so the string moves to the heap and
  // the GBytes points into it without a copy. The string is deleted with the last reference to the
  // bytes.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  respond_with(request, status, mime, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
               headers);
  // These drop only the local references; the response keeps the stream, and the stream keeps the
  // bytes.
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void serve_asset(WebKitURISchemeRequest* request, gpointer platform) {
  auto* gtk = static_cast<GtkPlatform*>(platform);
  if (!gtk->on_own_origin(webkit_uri_scheme_request_get_uri(request))) {
    respond(request, 404, "text/plain", "Not found", {});
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  // Asked before the assets so that a test page wins over the embedded one; it is served without a
  // policy header.
  if (auto page = test_hooks::page_in_place_of(raw_path)) {
    respond(request, 200, "text/html; charset=utf-8", std::move(*page), {});
    return;
  }
  // A null or empty path is looked up as "/".
  auto asset = gtk->app().context().assets(raw_path && *raw_path ? raw_path : "/");
  if (!asset) {
    respond(request, 404, "text/plain", "Not found", {});
    return;
  }
  Headers headers;
  if (asset->content_security_policy && !page_policy_off_for_tests())
    headers.emplace_back("Content-Security-Policy", *asset->content_security_policy);
  respond(request, 200, asset->mime, std::move(asset->bytes), headers);
}

void serve_ipc(WebKitURISchemeRequest* request, gpointer platform) {
  auto* gtk = static_cast<GtkPlatform*>(platform);
  // These go on refusals and errors as well, since without them the page's script could not read
  // the status or the text of the answer.
  const Headers cors = {
      {"Access-Control-Allow-Origin", std::string(kOrigin)},
      {"Access-Control-Allow-Methods", "POST"},
      {"Access-Control-Allow-Headers", "Content-Type, " + std::string(kTokenHeader)},
      {"Vary", "Origin"}};
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const std::optional<std::string_view> origin = header(headers, "Origin");
  // A preflight names the headers the real request will carry but not their values, so there is no
  // token to check yet and only the origin counts. A refused one gets no CORS headers, and the
  // browser then does not send the POST.
  if (method && std::string_view(method) == "OPTIONS") {
    const bool origin_ok = gtk->gate().origin_allowed(origin);
    respond(request, origin_ok ? 204 : 403, "text/plain", "", origin_ok ? cors : Headers{});
    return;
  }
  auto refuse = [&](std::string_view text) {
    respond(request, 403, "text/plain; charset=utf-8", std::string(text), cors);
  };
  // The scheme's handler is asked for every host of the scheme; only its own is the bridge.
  if (origin_of(webkit_uri_scheme_request_get_uri(request)) !=
      std::string(kIpcScheme) + "://localhost") {
    refuse(kRefusedText);
    return;
  }
  // The origin and the token are views into the request's headers, so `sender` must not be kept
  // beyond the request.
  const IpcCall sender{origin, header(headers, kTokenHeader.data()),
                       gtk->from_own_top_frame(webkit_uri_scheme_request_get_web_view(request))};
  // `refuse` and `read` capture this function's locals by reference and must be called before it
  // returns; `send` holds copies and may be called later.
  take_call(
      gtk->app(), gtk->gate(), sender,
      {.name = "fetch",
       .sends_pieces = true,
       .refuse = refuse,
       .read = [&]() -> std::optional<PageCall> {
         if (!method || std::string_view(method) != "POST") {
           respond(request, 405, "text/plain; charset=utf-8", "IPC takes POST requests", cors);
           return std::nullopt;
         }
         PageCall call;
         // Unescaping comes before the slash is removed, and just one slash goes: "/greet" becomes
         // "greet", while "/%2Fgreet" becomes "//greet" and then "/greet".
         call.command = unescape(webkit_uri_scheme_request_get_path(request));
         if (call.command.starts_with('/')) call.command.erase(0, 1);
         // The prefix test also accepts a type followed by parameters; a request without the
         // header counts as not raw.
         call.payload.raw =
             header(headers, "Content-Type").value_or("").starts_with("application/octet-stream");
         GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
         call.payload.bytes = read_all(body);
         if (body) g_object_unref(body);
         // Keeps the request alive until the answer is sent. It is taken only when a call is
         // returned, so the 405 path above has nothing to release.
         g_object_ref(request);
         return call;
       },
       .send =
           [request, cors](PageReply answer, const std::string& command) {
             // The status goes out before the pieces are made, so an answer in pieces has status
             // 200 even if a later piece fails; the length of -1 says that the size is not known.
             if (answer.pieces) {
               // Sent as it is made: a large answer is never held whole.
               GInputStream* stream = pieces_input_stream_new(
                   test_hooks::log_pieces("fetch", command, std::move(answer.pieces)));
               respond_with(request, 200, "application/json", stream, -1, cors);
               g_object_unref(stream);
             } else {
               respond(request, answer.ok ? 200 : 400,
                       answer.ok ? "application/json" : "text/plain; charset=utf-8",
                       std::move(answer.body), cors);
             }
             // Matches the reference taken in `read`, so `send` has to run exactly once for each
             // call that was read.
             g_object_unref(request);
           }});
}

}  // namespace shell::gtk
