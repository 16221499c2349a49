// The UI build served to browsers: a file of --ui-dir when it exists, else index.html (the single
// page app routes on the client). Hashed build output under /_app/immutable/ is cached for a year.
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>

#include "app.hpp"

namespace vanoku {
namespace {

std::string content_type_for(const std::filesystem::path& p) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".map", "application/json"},
      {".webmanifest", "application/manifest+json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
      {".webp", "image/webp"}, {".ico", "image/x-icon"}, {".avif", "image/avif"},
      {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".ttf", "font/ttf"}, {".otf", "font/otf"},
      {".wasm", "application/wasm"}, {".pdf", "application/pdf"}, {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"}, {".bcmap", "application/octet-stream"}, {".xlsx",
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".csv", "text/csv; charset=utf-8"}, {".ftl", "text/plain; charset=utf-8"},
      {".pfb", "application/octet-stream"},
  };
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

class WholeFile final : public http::BodySource {
 public:
  WholeFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~WholeFile() override { ::close(fd_); }
  std::uint64_t size() const override { return size_; }
  std::size_t read(char* buf, std::size_t n) override {
    ssize_t got;
    do got = ::read(fd_, buf, n);
    while (got < 0 && errno == EINTR);
    if (got < 0) throw std::runtime_error("cannot read a UI file");
    return static_cast<std::size_t>(got);
  }

 private:
  int fd_;
  std::uint64_t size_;
};

// The file under the UI directory for a decoded request path, or nothing when the path leaves it.
std::optional<std::filesystem::path> resolve(const std::filesystem::path& root, const std::string& path) {
  std::filesystem::path out = root;
  std::size_t start = 1;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    std::string seg = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg == "..") return std::nullopt;
    if (!seg.empty() && seg != ".") {
      if (seg.find('\\') != std::string::npos || seg.find('\0') != std::string::npos) return std::nullopt;
      out /= seg;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

std::optional<http::Response> open_file(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  http::Response res;
  res.headers.set("Content-Type", content_type_for(p));
  res.stream = std::make_shared<WholeFile>(fd, static_cast<std::uint64_t>(st.st_size));
  return res;
}

}  // namespace

void register_ui_routes(App& app) {
  app.router.fallback([&app](http::Request& req) {
    const auto& root = app.settings.ui_dir;
    auto index = [&]() -> http::Response {
      if (root.empty()) return http::Response::text(404, "No UI build is configured (--ui-dir).\n");
      auto res = open_file(root / "index.html");
      if (!res) return http::Response::text(404, "The UI build has no index.html.\n");
      res->headers.set("Cache-Control", "no-cache");
      return std::move(*res);
    };
    auto decoded = http::percent_decode(req.path);
    if (!decoded || root.empty()) return index();
    auto file = resolve(root, *decoded);
    if (!file) return http::Response::text(404, "Not found\n");
    if (auto res = open_file(*file)) {
      res->headers.set("Cache-Control", decoded->starts_with("/_app/immutable/")
                                            ? "public, max-age=31536000, immutable"
                                            : "no-cache");
      return std::move(*res);
    }
    return index();
  });
}

}  // namespace vanoku
