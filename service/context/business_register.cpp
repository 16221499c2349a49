#include "context/business_register.hpp"

#include <curl/curl.h>

#include <boost/json.hpp>

namespace vanoku::context {

namespace {

constexpr std::size_t kMaxReply = 64 * 1024;

std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
  auto* body = static_cast<std::string*>(user);
  if (body->size() + size * n > kMaxReply) return 0;
  body->append(data, size * n);
  return size * n;
}

std::string escaped(CURL* curl, const std::string& v) {
  char* e = curl_easy_escape(curl, v.c_str(), static_cast<int>(v.size()));
  std::string out = e ? e : "";
  curl_free(e);
  return out;
}

}  // namespace

std::optional<boost::json::object> lookup_business(const core::Settings& settings, const std::string& country,
                                                   const std::string& identifier, const std::string& name) {
  const auto& base = settings.business_register_url;
  if (base.empty() || !(base.starts_with("https://") || base.starts_with("http://"))) return std::nullopt;
  CURL* curl = curl_easy_init();
  if (!curl) return std::nullopt;
  std::string url = base + (base.find('?') == std::string::npos ? "?" : "&") + "country=" + escaped(curl, country) +
                    "&identifier=" + escaped(curl, identifier) + "&name=" + escaped(curl, name);
  std::string body;
  long status = 0;
  curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK || status != 200) return std::nullopt;
  boost::system::error_code ec;
  auto v = boost::json::parse(body, ec);
  if (ec || !v.is_object()) return std::nullopt;
  auto& o = v.as_object();
  auto entity = o.if_contains("entityName");
  if (!entity || !entity->is_string() || entity->as_string().empty()) return std::nullopt;
  return o;
}

}  // namespace vanoku::context
