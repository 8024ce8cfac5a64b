/*
 * Assembles the Content-Security-Policy for one page, in which only the script sources vary with
 * the page key.
 */
#include "backend/context/page_policy.hpp"

#include "backend/context/assets.hpp"

namespace context {

std::string page_policy(std::string_view page_key) {
  std::string scripts = "script-src 'self' 'wasm-unsafe-eval'";
  for (const std::string& hash : script_hashes(page_key)) scripts += " " + hash;
  // 'none' is the fallback for fetch directives left unnamed. base-uri, form-action and
  // frame-ancestors do not inherit from it, so they are spelled out.
  return "default-src 'none'; " + scripts +
         "; style-src 'self' 'unsafe-inline'"
         "; img-src 'self' data: http: https:"
         "; media-src 'self' data: http: https:"
         "; font-src 'self' data: http: https:"
         "; connect-src 'self' " +
         std::string(kIpcConnectSource) +
         "; object-src 'none'"
         "; frame-src 'none'"
         "; child-src 'none'"
         "; worker-src 'none'"
         "; base-uri 'none'"
         "; form-action 'none'"
         "; frame-ancestors 'none'";
}

}  // namespace context
