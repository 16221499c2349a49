#include "files/s3_storage.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/random.hpp"

namespace vanoku::files {
namespace {

// The hash of an empty body, which every request without one signs.
constexpr const char* kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Bytes of one ranged read of an object while it is sent on.
constexpr std::uint64_t kReadPiece = 8ull << 20;
constexpr std::uint64_t kMaxParts = 10000;
constexpr std::uint64_t kMinPart = 5ull << 20;

// Percent-encodes all but the unreserved characters (and '/', when a path is encoded).
std::string encoded(std::string_view text, bool keep_slash) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || (keep_slash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The text of the first <tag>…</tag> of an XML reply.
std::string xml_text(const std::string& xml, std::string_view tag) {
  auto open = "<" + std::string(tag) + ">", close = "</" + std::string(tag) + ">";
  auto start = xml.find(open);
  if (start == std::string::npos) return {};
  start += open.size();
  auto end = xml.find(close, start);
  if (end == std::string::npos) return {};
  return xml.substr(start, end - start);
}

struct Reply {
  long status = 0;
  std::string body;  // kept only when the request keeps it (small XML answers and errors)
  std::string etag;
  std::optional<std::uint64_t> range_start;  // the first byte a 206 answer holds (Content-Range)
};

struct Call {
  const char* method = "GET";
  std::string url;
  std::string payload_hash = kEmptyHash;
  std::string content_type;
  std::string range;
  // A body sent from memory (POST) or read piece by piece (PUT of `upload_size` bytes).
  std::optional<std::string_view> post_body;
  std::function<std::size_t(char*, std::size_t)> reader;
  std::uint64_t upload_size = 0;
  // Where a reply's body goes; unset: into Reply::body, at most a megabyte of it.
  std::function<bool(const char*, std::size_t)> sink;

  static Call to(const char* method, std::string url) {
    Call c;
    c.method = method;
    c.url = std::move(url);
    return c;
  }
  // A PUT of `size` bytes from `reader`, sent without hashing them first.
  static Call upload(std::string url, std::function<std::size_t(char*, std::size_t)> reader, std::uint64_t size) {
    Call c = to("PUT", std::move(url));
    c.payload_hash = "UNSIGNED-PAYLOAD";
    c.content_type = "application/octet-stream";
    c.reader = std::move(reader);
    c.upload_size = size;
    return c;
  }
};

class CurlHandles {
 public:
  ~CurlHandles() {
    for (auto* h : idle_) curl_easy_cleanup(h);
  }
  CURL* take() {
    std::lock_guard lock(mutex_);
    if (idle_.empty()) {
      CURL* h = curl_easy_init();
      if (!h) throw std::runtime_error("libcurl could not start a request");
      return h;
    }
    CURL* h = idle_.back();
    idle_.pop_back();
    return h;
  }
  void give_back(CURL* h) {
    curl_easy_reset(h);  // the handle keeps its open connections for the next request
    std::lock_guard lock(mutex_);
    if (idle_.size() < 32)
      idle_.push_back(h);
    else
      curl_easy_cleanup(h);
  }

 private:
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* call = static_cast<std::pair<const Call*, Reply*>*>(user);
  std::size_t bytes = size * n;
  if (call->first->sink && call->second->status / 100 == 2) return call->first->sink(data, bytes) ? bytes : 0;
  if (call->second->body.size() + bytes > (1u << 20)) return 0;
  call->second->body.append(data, bytes);
  return bytes;
}

// Whether a header line is of the (lower-case) name given, in any case.
bool named(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* call = static_cast<std::pair<const Call*, Reply*>*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    auto space = line.find(' ');
    if (space != std::string_view::npos) call->second->status = std::strtol(line.data() + space + 1, nullptr, 10);
  } else if (named(line, "etag:")) {
    std::string value(line.substr(std::string_view("etag:").size()));
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.pop_back();
    call->second->etag = value;
  } else if (named(line, "content-range:")) {
    auto bytes = line.find("bytes ");
    if (bytes != std::string_view::npos) call->second->range_start = std::strtoull(line.data() + bytes + 6, nullptr, 10);
  }
  return size * n;
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t n, void* user) {
  auto* call = static_cast<const Call*>(user);
  try {
    return call->reader(buffer, size * n);
  } catch (...) {
    return CURL_READFUNC_ABORT;
  }
}

class S3Storage;

// One object coming down in ranged pieces of at most kReadPiece bytes as the reply is sent.
class S3Source final : public http::BodySource {
 public:
  S3Source(S3Storage& store, std::string key, std::uint64_t offset, std::uint64_t length)
      : store_(store), key_(std::move(key)), offset_(offset), left_(length), size_(length) {}
  std::uint64_t size() const override { return size_; }
  std::size_t read(char* buffer, std::size_t n) override;
  // Fetches the next piece; false when the object does not exist.
  bool fill();

 private:
  S3Storage& store_;
  std::string key_;
  std::uint64_t offset_, left_, size_;
  std::string piece_;
  std::size_t at_ = 0;
};

// One multipart upload: begun when made, aborted when dropped before it completes, so that no
// parts stay behind in the store.
class MultipartUpload {
 public:
  MultipartUpload(S3Storage& store, std::string key);
  ~MultipartUpload();
  MultipartUpload(const MultipartUpload&) = delete;
  MultipartUpload& operator=(const MultipartUpload&) = delete;
  void send_part(std::function<std::size_t(char*, std::size_t)> reader, std::uint64_t size);
  void complete();
  std::size_t parts() const { return etags_.size(); }

 private:
  S3Storage& store_;
  std::string key_, upload_id_;
  std::vector<std::string> etags_;
  bool finished_ = false;
};

class S3Storage final : public Storage {
 public:
  explicit S3Storage(S3Config config) : config_(std::move(config)) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    config_.part_size = std::max(config_.part_size, kMinPart);
    sigv4_ = "aws:amz:" + config_.region + ":s3";
  }

  std::unique_ptr<ObjectWriter> writer(std::string_view key) override;
  void put(std::string_view key, std::string_view bytes) override {
    checked(key);
    if (bytes.size() > config_.part_size) {
      auto w = writer(key);
      w->write(bytes);
      w->commit();
      return;
    }
    put_from(key, [bytes](char* out, std::size_t n) mutable {
      n = std::min(n, bytes.size());
      std::copy_n(bytes.data(), n, out);
      bytes.remove_prefix(n);
      return n;
    }, bytes.size());
  }
  std::optional<std::uint64_t> size(std::string_view key) override {
    Call c = Call::to("HEAD", url(checked(key)));
    std::optional<std::uint64_t> length;
    Reply r = perform(c, &length);
    if (r.status == 404) return std::nullopt;
    require(r, 200, "HEAD", key);
    if (!length) throw std::runtime_error("the object store did not say the size of " + std::string(key));
    return length;
  }
  std::shared_ptr<http::BodySource> open(std::string_view key, std::uint64_t offset, std::uint64_t length) override {
    checked(key);
    if (length == 0) {
      if (!size(key)) return nullptr;
      return std::make_shared<S3Source>(*this, std::string(key), offset, 0);
    }
    auto source = std::make_shared<S3Source>(*this, std::string(key), offset, length);
    if (!source->fill()) return nullptr;
    return source;
  }
  // True once the store has accepted the removal (it does not say whether the object was there).
  bool remove(std::string_view key) override {
    Call c = Call::to("DELETE", url(checked(key)));
    Reply r = perform(c);
    if (r.status == 404) return false;
    require(r, 204, "DELETE", key);
    return true;
  }
  void put_file(std::string_view key, const std::filesystem::path& file) override {
    checked(key);
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot read " + file.string());
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw std::runtime_error("cannot read " + file.string());
    const auto total = static_cast<std::uint64_t>(st.st_size);
    auto range_reader = [fd, &file](std::uint64_t from) {
      return [fd, at = from, &file](char* out, std::size_t n) mutable -> std::size_t {
        ssize_t got;
        do got = ::pread(fd, out, n, static_cast<off_t>(at));
        while (got < 0 && errno == EINTR);
        if (got < 0) throw std::runtime_error("cannot read " + file.string());
        at += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
      };
    };
    if (total <= config_.part_size) {
      put_from(key, range_reader(0), total);
      return;
    }
    // Parts read straight from the file: at most 10 000 of them, so a huge file takes larger parts.
    std::uint64_t part = std::max(config_.part_size, (total + kMaxParts - 1) / kMaxParts);
    MultipartUpload upload(*this, std::string(key));
    for (std::uint64_t at = 0; at < total; at += part) upload.send_part(range_reader(at), std::min(part, total - at));
    upload.complete();
  }
  // The parts are read back and written out again as one object, a piece at a time.
  void compose(std::string_view key, const std::vector<std::string>& parts) override {
    checked(key);
    auto out = writer(key);
    std::vector<char> piece(1 << 20);
    for (const auto& part : parts) {
      auto length = size(part);
      if (!length) throw std::runtime_error("missing part " + part);
      auto in = open(part, 0, *length);
      if (!in) throw std::runtime_error("missing part " + part);
      for (std::size_t n; (n = in->read(piece.data(), piece.size())) > 0;) out->write(std::string_view(piece.data(), n));
    }
    out->commit();
  }
  std::optional<std::filesystem::path> local_path(std::string_view key) override {
    checked(key);
    return std::nullopt;
  }

  // ---- for the writer, the source and the multipart upload
  const S3Config& config() const { return config_; }
  std::string url(std::string_view key, std::string_view query = {}) const {
    auto out = s3_object_url(config_, key);
    if (!query.empty()) out += "?" + std::string(query);
    return out;
  }
  void put_from(std::string_view key, std::function<std::size_t(char*, std::size_t)> reader, std::uint64_t size) {
    Call c = Call::upload(url(key), std::move(reader), size);
    require(perform(c), 200, "PUT", key);
  }
  // Requests that change nothing or may be repeated are tried again when the store answers 5xx, as
  // stores ask of their clients (a busy store answers 500 or 503 now and then).
  Reply perform(const Call& call, std::optional<std::uint64_t>* length = nullptr) {
    const std::string_view method = call.method;
    const bool repeatable = method == "GET" || method == "HEAD" || method == "DELETE";
    for (int attempt = 1;; ++attempt) {
      Reply r = perform_once(call, length);
      if (!repeatable || r.status < 500 || attempt == 3) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    }
  }
  Reply perform_once(const Call& call, std::optional<std::uint64_t>* length) {
    CURL* h = handles_.take();
    struct Back {
      CurlHandles& handles;
      CURL* h;
      curl_slist* headers = nullptr;
      ~Back() {
        curl_slist_free_all(headers);
        handles.give_back(h);
      }
    } back{handles_, h};
    Reply reply;
    std::pair<const Call*, Reply*> user{&call, &reply};
    auto add = [&](const std::string& header) { back.headers = curl_slist_append(back.headers, header.c_str()); };
    add("x-amz-content-sha256: " + call.payload_hash);
    if (!call.content_type.empty()) add("Content-Type: " + call.content_type);
    add("Expect:");
    curl_easy_setopt(h, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 15L);
    // a store that stops sending for a minute has failed the request
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(h, CURLOPT_AWS_SIGV4, sigv4_.c_str());
    curl_easy_setopt(h, CURLOPT_USERNAME, config_.access_key.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, config_.secret_key.c_str());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &user);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &user);
    std::string method = call.method;
    if (method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (method == "PUT") {
      curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
      curl_easy_setopt(h, CURLOPT_READDATA, &call);
      curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(call.upload_size));
    } else if (method == "POST") {
      std::string_view body = call.post_body.value_or(std::string_view{});
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      // never a null pointer: libcurl would then read the body from standard input
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (method != "GET") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, call.method);
    }
    if (!call.range.empty()) curl_easy_setopt(h, CURLOPT_RANGE, call.range.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, back.headers);
    CURLcode rc = curl_easy_perform(h);
    // A sink stops a transfer by refusing bytes; the caller then checks what it has.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && (reply.status / 100 != 2 || call.sink)))
      throw std::runtime_error(std::string("the object store could not be reached for ") + call.method + ": " +
                               curl_easy_strerror(rc));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    if (length) {
      curl_off_t n = -1;
      curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &n);
      if (n >= 0) *length = static_cast<std::uint64_t>(n);
    }
    return reply;
  }
  // Throws unless the store answered with a success (the status named, or another 2xx).
  static void require(const Reply& r, long expected, const char* what, std::string_view key) {
    if (r.status == expected || (r.status / 100 == 2 && r.body.find("<Error>") == std::string::npos)) return;
    std::string code = xml_text(r.body, "Code");
    throw std::runtime_error(std::string("the object store refused ") + what + " of " + std::string(key) + ": HTTP " +
                             std::to_string(r.status) + (code.empty() ? "" : " " + code));
  }

 private:
  std::string_view checked(std::string_view key) const {
    if (!valid_storage_key(key)) throw std::invalid_argument("invalid storage key");
    return key;
  }
  S3Config config_;
  std::string sigv4_;
  CurlHandles handles_;
};

bool S3Source::fill() {
  const std::uint64_t want = std::min(left_, kReadPiece);
  piece_.clear();
  piece_.reserve(want);
  at_ = 0;
  Call c = Call::to("GET", store_.url(key_));
  c.range = std::to_string(offset_) + "-" + std::to_string(offset_ + want - 1);
  // Bytes past the range asked for (a store that answers a wider range) end the transfer.
  c.sink = [&](const char* data, std::size_t n) {
    const std::size_t take = std::min<std::uint64_t>(n, want - piece_.size());
    piece_.append(data, take);
    return take == n;
  };
  Reply r = store_.perform(c);
  if (r.status == 404) return false;
  // What arrived must begin where asked: a partial answer says where it starts, a whole one starts at 0.
  const bool placed = r.status == 206 ? r.range_start == offset_ : r.status == 200 && offset_ == 0;
  if (!placed) {
    S3Storage::require(r, 206, "GET", key_);
    throw std::runtime_error("the object store answered another range of " + key_);
  }
  if (piece_.size() != want) throw std::runtime_error("the stored object " + key_ + " ended early");
  offset_ += want;
  left_ -= want;
  return true;
}

std::size_t S3Source::read(char* buffer, std::size_t n) {
  if (at_ == piece_.size()) {
    if (left_ == 0) return 0;
    if (!fill()) throw std::runtime_error("the stored object " + key_ + " is gone");
  }
  n = std::min(n, piece_.size() - at_);
  std::copy_n(piece_.data() + at_, n, buffer);
  at_ += n;
  return n;
}

MultipartUpload::MultipartUpload(S3Storage& store, std::string key) : store_(store), key_(std::move(key)) {
  Call c = Call::to("POST", store_.url(key_, "uploads="));
  c.content_type = "application/octet-stream";
  c.post_body = std::string_view{};
  Reply r = store_.perform(c);
  S3Storage::require(r, 200, "starting an upload", key_);
  upload_id_ = xml_text(r.body, "UploadId");
  if (upload_id_.empty()) throw std::runtime_error("the object store did not start an upload of " + key_);
}

MultipartUpload::~MultipartUpload() {
  if (finished_) return;
  try {
    Call c = Call::to("DELETE", store_.url(key_, "uploadId=" + encoded(upload_id_, false)));
    store_.perform(c);
  } catch (...) {
  }
}

void MultipartUpload::send_part(std::function<std::size_t(char*, std::size_t)> reader, std::uint64_t size) {
  std::size_t number = etags_.size() + 1;
  Call c = Call::upload(store_.url(key_, "partNumber=" + std::to_string(number) + "&uploadId=" + encoded(upload_id_, false)),
                        std::move(reader), size);
  Reply r = store_.perform(c);
  S3Storage::require(r, 200, "a part", key_);
  if (r.etag.empty()) throw std::runtime_error("the object store gave no tag for a part of " + key_);
  etags_.push_back(r.etag);
}

void MultipartUpload::complete() {
  std::string xml = "<CompleteMultipartUpload>";
  for (std::size_t i = 0; i < etags_.size(); ++i)
    xml += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" + etags_[i] + "</ETag></Part>";
  xml += "</CompleteMultipartUpload>";
  Call c = Call::to("POST", store_.url(key_, "uploadId=" + encoded(upload_id_, false)));
  c.payload_hash = core::sha256_hex(xml);
  c.content_type = "application/xml";
  c.post_body = xml;
  Reply r = store_.perform(c);
  // the store may answer 200 and still report an error in the body
  S3Storage::require(r, 200, "completing an upload", key_);
  if (r.body.find("<Error>") != std::string::npos) {
    r.status = 500;
    S3Storage::require(r, 200, "completing an upload", key_);
  }
  finished_ = true;
}

// Holds at most one part in memory: the first full part begins a multipart upload; an object
// smaller than a part goes up in one request at commit.
class S3Writer final : public ObjectWriter {
 public:
  S3Writer(S3Storage& store, std::string key) : store_(store), key_(std::move(key)) {}
  void write(std::string_view data) override {
    size_ += data.size();
    const auto part = store_.config().part_size;
    while (!data.empty()) {
      std::size_t take = std::min<std::size_t>(data.size(), part - buffer_.size());
      buffer_.append(data.data(), take);
      data.remove_prefix(take);
      if (buffer_.size() == part) send_buffer();
    }
  }
  std::uint64_t size() const override { return size_; }
  void commit() override {
    if (!upload_) {
      store_.put_from(key_, from_buffer(), buffer_.size());
      return;
    }
    if (!buffer_.empty()) send_buffer();
    upload_->complete();
    upload_.reset();
  }

 private:
  std::function<std::size_t(char*, std::size_t)> from_buffer() {
    return [this, at = std::size_t{0}](char* out, std::size_t n) mutable {
      n = std::min(n, buffer_.size() - at);
      std::copy_n(buffer_.data() + at, n, out);
      at += n;
      return n;
    };
  }
  void send_buffer() {
    if (!upload_) upload_ = std::make_unique<MultipartUpload>(store_, key_);
    upload_->send_part(from_buffer(), buffer_.size());
    buffer_.clear();
  }
  S3Storage& store_;
  std::string key_;
  std::string buffer_;
  std::unique_ptr<MultipartUpload> upload_;  // dropped uncompleted: aborted
  std::uint64_t size_ = 0;
};

std::unique_ptr<ObjectWriter> S3Storage::writer(std::string_view key) {
  return std::make_unique<S3Writer>(*this, std::string(checked(key)));
}

}  // namespace

S3Location parse_s3_location(std::string_view url) {
  constexpr std::string_view scheme = "s3://";
  if (!url.starts_with(scheme)) throw std::invalid_argument("--storage needs a directory or s3://bucket/prefix");
  url.remove_prefix(scheme.size());
  auto slash = url.find('/');
  S3Location out;
  out.bucket = std::string(url.substr(0, slash));
  // Bucket names as S3 allows them: 3 to 63 lower-case letters, digits, dots and hyphens.
  if (out.bucket.size() < 3 || out.bucket.size() > 63 ||
      out.bucket.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") != std::string::npos ||
      out.bucket.front() == '.' || out.bucket.front() == '-' || out.bucket.back() == '.' || out.bucket.back() == '-')
    throw std::invalid_argument("--storage names an invalid bucket '" + out.bucket + "'");
  if (slash != std::string_view::npos) {
    std::string_view prefix = url.substr(slash + 1);
    while (prefix.ends_with('/')) prefix.remove_suffix(1);
    if (!prefix.empty()) {
      if (!valid_storage_key(prefix)) throw std::invalid_argument("--storage has an invalid prefix '" + std::string(prefix) + "'");
      out.prefix = std::string(prefix) + "/";
    }
  }
  return out;
}

std::string s3_object_url(const S3Config& config, std::string_view key) {
  std::string endpoint = config.endpoint.empty() ? "https://s3." + config.region + ".amazonaws.com" : config.endpoint;
  while (endpoint.ends_with('/')) endpoint.pop_back();
  std::string path = encoded(config.location.prefix + std::string(key), true);
  if (config.path_style) return endpoint + "/" + config.location.bucket + "/" + path;
  auto host = endpoint.find("://");
  host = host == std::string::npos ? 0 : host + 3;
  return endpoint.substr(0, host) + config.location.bucket + "." + endpoint.substr(host) + "/" + path;
}

std::unique_ptr<Storage> make_s3_storage(const S3Config& config) { return std::make_unique<S3Storage>(config); }

}  // namespace vanoku::files
