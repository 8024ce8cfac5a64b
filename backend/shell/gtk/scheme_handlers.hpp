#pragma once
// The handlers of the app's two schemes on the web context: the assets of its pages, and the
// command bridge that the page's script calls with fetch. `platform` is the GtkPlatform.

#include <webkit2/webkit2.h>

namespace shell::gtk {

// kAssetScheme: the embedded assets of the app's origin, each page with its policy.
void serve_asset(WebKitURISchemeRequest* request, gpointer platform);

// kIpcScheme: one command call per POST to mirevel-ipc://localhost/<command>, the JSON
// arguments (or raw bytes) as its body; CORS preflights from the app's origin.
void serve_ipc(WebKitURISchemeRequest* request, gpointer platform);

}  // namespace shell::gtk
