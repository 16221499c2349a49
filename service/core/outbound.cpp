/*
 * Makes one blocking libcurl request per call, collecting the reply body through a capped write
 * callback, and percent-encodes query values. The curl handle and header list are owned by
 * unique_ptrs, so both are released on every exit, throws included.
 */
#include "core/outbound.hpp"

#include <curl/curl.h>

#include <memory>
#include <stdexcept>

namespace vanoku::core {

namespace {

// Write-callback state: where the body goes and the size it may reach.
struct Collected {
  std::string* body;
  std::size_t limit;
};

std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
  auto* into = static_cast<Collected*>(user);
  // Returning fewer bytes than offered makes libcurl stop with a write error, which then throws as
  // a runtime_error.
  if (into->body->size() + size * n > into->limit) return 0;  // aborts the transfer
  into->body->append(data, size * n);
  return size * n;
}

}  // namespace

OutboundReply send_outbound(const OutboundRequest& request) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("libcurl unavailable");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Accept: application/json"), curl_slist_free_all);
  // curl_slist_append returns the list to keep, so ownership is released to it and taken back from
  // its result.
  for (const auto& h : request.headers) headers.reset(curl_slist_append(headers.release(), h.c_str()));
  OutboundReply reply;
  Collected into{&reply.body, request.max_reply_bytes};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, request.connect_timeout_seconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, request.timeout_seconds);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &into);
  if (request.form_body) {
    // libcurl does not copy these fields, so form_body must stay valid until perform returns.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.form_body->c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.form_body->size()));
  }
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) throw std::runtime_error(curl_easy_strerror(rc));
  // Any HTTP status, 4xx and 5xx included, comes back in the reply and is not thrown.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

std::string query_escape(std::string_view value) {
  char* e = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()));
  std::string out = e ? e : "";
  curl_free(e);
  return out;
}

}  // namespace vanoku::core
