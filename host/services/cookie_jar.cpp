/*
 * Keeps one libcurl share object that holds cookies, DNS results and TLS sessions for every
 * transfer that attaches it, and moves its cookies to and from a file. Each method makes a
 * short-lived easy handle, attaches the share and uses a cookie option to reload, flush, list or
 * add cookies. libcurl serialises access to the shared data through the lock callbacks.
 */
#include "services/http_client.hpp"

#include <curl/curl.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace vanoku::services {

CookieJar::CookieJar(std::string path) : path_(std::move(path)) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  share_ = curl_share_init();
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CookieJar::lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CookieJar::unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

CookieJar::~CookieJar() { curl_share_cleanup(share_); }

void CookieJar::lock(void*, int data, int, void* self) {
  // libcurl passes the kind of shared data being touched, and it is folded into one of eight
  // mutexes, so each kind is locked on its own.
  static_cast<CookieJar*>(self)->locks_[static_cast<unsigned>(data) % 8].lock();
}

void CookieJar::unlock(void*, int data, void* self) {
  static_cast<CookieJar*>(self)->locks_[static_cast<unsigned>(data) % 8].unlock();
}

void CookieJar::load() {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  // The file is created, readable by the user only, before libcurl reads it, so a first run starts
  // from an empty jar with that mode.
  int fd = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_SHARE, share_);
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, path_.c_str());
  curl_easy_setopt(h, CURLOPT_COOKIELIST, "RELOAD");
  curl_easy_cleanup(h);
}

bool CookieJar::save() {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  const std::string tmp = path_ + ".tmp-" + std::to_string(::getpid());
  // The jar holds the session: readable by the user only.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_SHARE, share_);
  curl_easy_setopt(h, CURLOPT_COOKIEJAR, tmp.c_str());
  // FLUSH writes every cookie in the share to the temporary file. The rename then replaces the jar
  // in one step, so a failed save leaves the old jar in place.
  curl_easy_setopt(h, CURLOPT_COOKIELIST, "FLUSH");
  curl_easy_cleanup(h);
  if (::rename(tmp.c_str(), path_.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

std::vector<std::string> CookieJar::cookies() const {
  std::vector<std::string> out;
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_SHARE, share_);
  // An empty file name turns the cookie engine on without reading anything, so the list reports
  // only what the share holds.
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_COOKIELIST, &list) == CURLE_OK)
    for (auto* l = list; l; l = l->next) out.emplace_back(l->data);
  curl_slist_free_all(list);
  curl_easy_cleanup(h);
  return out;
}

void CookieJar::add(const std::string& line) {
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_SHARE, share_);
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(h, CURLOPT_COOKIELIST, line.c_str());
  curl_easy_cleanup(h);
}

}  // namespace vanoku::services
