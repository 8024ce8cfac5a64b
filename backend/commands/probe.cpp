/*
 * Sends one HTTP GET with libcurl and turns the outcome into a bool. The transfer is cut off at
 * the first body byte, so a write error counts as an answer and the status code decides. The
 * configured address goes through the same path with default timeouts.
 */
#include "backend/commands/probe.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "backend/commands/db_settings.hpp"

namespace commands {

namespace {

// curl_global_init must run before any handle is used, and call_once makes concurrent first probes
// wait for it.
void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The answer's head is all we need: stop at the first byte of its body.
size_t stop_at_body(char*, size_t, size_t, void*) {
  // Taking 0 bytes of a non-empty chunk makes libcurl end the transfer with CURLE_WRITE_ERROR.
  return 0;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

bool probe(const std::string& url, ProbeTimeouts timeouts) {
  init_curl();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return false;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // many probes may run at once on worker threads
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total.count()));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(c, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, stop_at_body);

  const CURLcode rc = curl_easy_perform(c);
  // An answer without a body, such as 204, ends in CURLE_OK; one with a body ends in
  // CURLE_WRITE_ERROR.
  if (rc != CURLE_OK && rc != CURLE_WRITE_ERROR) return false;
  long status = 0;
  if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return false;
  return status >= 200 && status <= 299;
}

bool check_internet_connection() {
  const auto url = settings::probe_url();
  if (!url) return false;
  return probe(*url);
}

}  // namespace commands
