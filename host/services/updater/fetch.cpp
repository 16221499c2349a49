/*
 * Performs the updater's HTTP GETs with libcurl: fetch_text collects a reply into memory, and
 * download_file streams one into a file. Both get a handle from easy_for, which first checks the
 * address with fetchable and sets the shared redirect, protocol and stall limits. Both then run
 * the handle through perform, which turns transport errors and non-2xx statuses into FetchError.
 * Body bytes leave libcurl only through the write callbacks. write_file also fires DownloadEvents
 * through a FileSink that shares the open file and the handle with download_file.
 */
#include "services/updater/fetch.hpp"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace vanoku::updater {
namespace {

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Runs curl_global_init once per process before the first handle, then refuses any address
// fetchable rejects before a connection is made. The first request may use http or https, but
// redirects may only go to https, so an http address on a loopback host cannot be redirected to
// another plain-http host. A transfer slower than 1 byte per second for 60 seconds is aborted.
// NOSIGNAL keeps libcurl from using signals for its timeouts.
Easy easy_for(const std::string& url) {
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (!fetchable(url)) throw FetchError("the update address is not allowed: " + url);
  Easy e(curl_easy_init(), curl_easy_cleanup);
  if (!e) throw FetchError("the HTTP client could not start");
  curl_easy_setopt(e.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(e.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e.get(), CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(e.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(e.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e.get(), CURLOPT_USERAGENT, "vanoku-updater");
  return e;
}

// The error buffer lives on this frame, so it is valid only during this call. A write error is not
// thrown at once: the status is checked first, so a bad status is reported as such. Only a 2xx
// reply with a write error means the file could not be stored.
void perform(CURL* e, const std::string& url) {
  char message[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, message);
  CURLcode rc = curl_easy_perform(e);
  if (rc != CURLE_OK && rc != CURLE_WRITE_ERROR)
    throw FetchError("could not reach " + url + ": " + (message[0] ? message : curl_easy_strerror(rc)));
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) throw FetchError(url + " answered with status " + std::to_string(status));
  if (rc != CURLE_OK) throw FetchError("could not store the download from " + url);
}

// The size argument is ignored because libcurl always passes 1 for it, so n is the byte count.
// Returning n tells libcurl that every byte was taken.
size_t append_text(char* data, size_t, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, n);
  return n;
}

// Holds what write_file needs for each chunk. The started flag makes start run once, whether it is
// first called for the first body chunk or by download_file after an empty body. libcurl reports
// -1 for an unknown length, which becomes nullopt.
struct FileSink {
  std::FILE* file;
  const DownloadEvents& events;
  CURL* easy;
  bool started = false;
  void start() {
    if (started) return;
    started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (events.started) events.started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
  }
};

// The status is known by the first body callback, so it is read per chunk. For a non-2xx reply the
// chunk is accepted but discarded. A short fwrite returns 0, which libcurl turns into
// CURLE_WRITE_ERROR and perform turns into the "could not store" error.
size_t write_file(char* data, size_t, size_t n, void* p) {
  auto* sink = static_cast<FileSink*>(p);
  long status = 0;
  curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) return n;  // an error page is not the archive; perform reports the status
  sink->start();
  if (std::fwrite(data, 1, n, sink->file) != n) return 0;
  if (sink->events.progress) sink->events.progress(n);
  return n;
}

}  // namespace

bool fetchable(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  auto part = [&](CURLUPart which) {
    char* text = nullptr;
    std::string value;
    if (curl_url_get(u.get(), which, &text, 0) == CURLUE_OK && text) value = text;
    curl_free(text);
    return value;
  };
  const std::string scheme = part(CURLUPART_SCHEME), host = part(CURLUPART_HOST);
  if (host.empty()) return false;
  if (scheme == "https") return true;
  return scheme == "http" && (host == "127.0.0.1" || host == "localhost" || host == "[::1]");
}

// The 60-second timeout caps the whole manifest request, while downloads only have the stall
// limit. perform has already required a 2xx status, so 204 is the one success that yields nullopt;
// any other 2xx returns the body, even an empty one.
std::optional<std::string> fetch_text(const std::string& url) {
  auto e = easy_for(url);
  std::string body;
  curl_easy_setopt(e.get(), CURLOPT_WRITEFUNCTION, append_text);
  curl_easy_setopt(e.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(e.get(), CURLOPT_TIMEOUT, 60L);
  perform(e.get(), url);
  long status = 0;
  curl_easy_getinfo(e.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status == 204) return std::nullopt;
  return body;
}

// The file is opened before any network traffic, so an unwritable target fails without contacting
// the server. The sink.start call after perform covers an empty 2xx body, which never reaches
// write_file, so started still fires exactly once. fflush surfaces write errors that stdio had
// buffered and fwrite did not report.
void download_file(const std::string& url, const std::filesystem::path& to, const DownloadEvents& events) {
  auto e = easy_for(url);
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(to.c_str(), "wb"), std::fclose);
  if (!file) throw FetchError("cannot write the download to " + to.string());
  FileSink sink{file.get(), events, e.get()};
  curl_easy_setopt(e.get(), CURLOPT_WRITEFUNCTION, write_file);
  curl_easy_setopt(e.get(), CURLOPT_WRITEDATA, &sink);
  perform(e.get(), url);
  sink.start();
  if (std::fflush(file.get()) != 0) throw FetchError("cannot write the download to " + to.string());
}

}  // namespace vanoku::updater
