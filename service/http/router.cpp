#include "http/router.hpp"

#include <iostream>

namespace vanoku::http {
namespace {
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (true) {
    auto slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}
}  // namespace

void Router::add(Method method, const std::string& pattern, Handler h) {
  Route r{method, {}, std::move(h)};
  for (auto part : split_path(pattern)) {
    if (part.size() > 3 && part.substr(0, 2) == "{*" && part.back() == '}')
      r.segments.push_back({Segment::rest, std::string(part.substr(2, part.size() - 3))});
    else if (part.size() > 2 && part.front() == '{' && part.back() == '}')
      r.segments.push_back({Segment::param, std::string(part.substr(1, part.size() - 2))});
    else
      r.segments.push_back({Segment::literal, std::string(part)});
  }
  routes_.push_back(std::move(r));
}

void Router::upload(Method method, const std::string& pattern, Handler h) {
  add(method, pattern, std::move(h));
  routes_.back().spool_body = true;
}

bool Router::spools_body(Method method, std::string_view path) const {
  auto parts = split_path(path);
  for (const auto& r : routes_) {
    std::map<std::string, std::string, std::less<>> params;
    if (r.spool_body && r.method == method && match(r, parts, params)) return true;
  }
  return false;
}

bool Router::match(const Route& r, const std::vector<std::string_view>& parts,
                   std::map<std::string, std::string, std::less<>>& params) {
  std::size_t i = 0;
  for (const auto& seg : r.segments) {
    if (seg.kind == Segment::rest) {
      if (i >= parts.size()) return false;
      std::string rest;
      for (std::size_t j = i; j < parts.size(); ++j) {
        if (j > i) rest += '/';
        rest += parts[j];
      }
      auto decoded = percent_decode(rest);
      if (!decoded || decoded->empty()) return false;
      params[seg.text] = std::move(*decoded);
      return true;
    }
    if (i >= parts.size()) return false;
    if (seg.kind == Segment::literal) {
      if (parts[i] != seg.text) return false;
    } else {
      auto decoded = percent_decode(parts[i]);
      if (!decoded || decoded->empty()) return false;
      params[seg.text] = std::move(*decoded);
    }
    ++i;
  }
  return i == parts.size();
}

Response Router::dispatch(Request& req) const {
  bool api = req.path == "/api" || req.path.starts_with("/api/");
  auto parts = split_path(req.path);
  Method wanted = req.method == Method::head ? Method::get : req.method;
  bool path_known = false;
  for (const auto& r : routes_) {
    std::map<std::string, std::string, std::less<>> params;
    if (!match(r, parts, params)) continue;
    path_known = true;
    if (r.method != wanted) continue;
    req.params = std::move(params);
    for (const auto& m : middleware_)
      if (auto stop = m(req)) return std::move(*stop);
    return r.handler(req);
  }
  if (!api && fallback_ && wanted == Method::get) return fallback_(req);
  if (path_known) return fail(405, "This method is not allowed here.");
  return fail(404, "Not found");
}

Response Router::handle(Request& req) const {
  try {
    return dispatch(req);
  } catch (const HttpError& e) {
    return fail(e.status, e.what());
  } catch (const ValidationError& e) {
    return form_errors(e.errors, e.what());
  } catch (const std::exception& e) {
    std::cerr << "request " << req.request_id << " failed: " << e.what() << std::endl;
    return fail(500, "Internal server error");
  } catch (...) {
    std::cerr << "request " << req.request_id << " failed with an unknown exception" << std::endl;
    return fail(500, "Internal server error");
  }
}

}  // namespace vanoku::http
