#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace context {

// One file of the web UI: its root-relative key ("/index.html") and one complete Brotli stream.
struct AssetEntry {
  std::string_view key;
  std::string_view compressed;
};

// One inline script of a page, as the hash-source form for a policy.
struct PageScriptHash {
  std::string_view page_key;
  std::string_view hash;  // "'sha256-<Base64 of SHA-256 of the script's text>'"
};

// The table generated at build time from the UI build (see tools/asset_pack.cpp), in table order.
std::span<const AssetEntry> embedded_assets();
// "'sha256-<Base64 of SHA-256 of the script loader>'", the hash-source form for a policy.
std::string_view embedded_script_hash();
// The hashes of the pages' inline scripts (the page shell's start script), generated with the
// table.
std::span<const PageScriptHash> embedded_page_script_hashes();

// Decoded bytes of the asset with exactly this key; none when the key is absent or its stream
// does not decode. Entries of the embedded table are decoded once and the result kept for the
// process; other tables are decoded anew on every call.
std::optional<std::string> lookup_asset(std::string_view key);
std::optional<std::string> lookup_asset(std::span<const AssetEntry> table, std::string_view key);

// Starts decoding every entry of the embedded table on a thread of its own, so that the window's
// first requests find their files decoded instead of decoding them on the main thread while the
// page waits (the module alone takes a few milliseconds). A request for a file still being
// decoded waits for it; without a thread, each request decodes its file as before. The thread is
// never joined: call it only in a process that ends without running static destructors.
void decode_embedded_assets_ahead();

// Content-security hashes for a page: the global list (the loader's) plus the page's own (its
// inline scripts').
std::vector<std::string> script_hashes(std::string_view page_key);

// Percent-decodes; bytes that do not form UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);
// The table key of a path: "/" + its segments ("/" or "\" separated, empty and "." dropped).
std::string asset_key(std::string_view path);
// The MIME type to serve `bytes` under, for the asset found at `path`.
std::string mime_type(std::string_view path, std::string_view bytes);

// What the shell's own scheme answers for one request.
struct ServedAsset {
  std::string key;  // the table key actually served (a fallback may stand in for the request)
  std::string bytes;
  std::string mime_type;
  // The page policy (page_policy.hpp) for an HTML page, none for the other files; whoever
  // serves the asset sends it as the Content-Security-Policy header.
  std::optional<std::string> content_security_policy;
};

// Resolves a request path of the shell's scheme to an asset, falling back to "<path>.html",
// "<path>/index.html" and finally the page itself; the error names the path when even the page is
// missing.
common::Expected<ServedAsset> resolve_asset(std::string_view request_path);
common::Expected<ServedAsset> resolve_asset(std::span<const AssetEntry> table,
                                            std::string_view request_path);

}  // namespace context
