/*
 * Keeps the route table and dispatches requests. add parses a pattern into literal, {param} and
 * {*rest} segments, and rejects one that would match the same paths as an earlier route for the
 * same method. find tries every route, keeps the most specific one for the method and notes
 * whether the path matched under any other method, so dispatch can choose between 405 and 404.
 * dispatch runs the middleware, then the guard when the route declares a permission, then the
 * handler. handle turns thrown HttpError, ValidationError and other exceptions into failure
 * replies.
 */
#include "http/router.hpp"

#include <iostream>
#include <stdexcept>

namespace vanoku::http {
namespace {
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  // One leading slash is dropped and empty segments are kept: "/" gives [""], and "/a/b/" gives
  // ["a","b",""], so a trailing slash changes the segment count.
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
  add(method, pattern, Permission{}, std::move(h));
}

void Router::add(Method method, const std::string& pattern, Permission p, Handler h) {
  Route r{{method, pattern, std::move(p.code)}, {}, std::move(h)};
  for (auto part : split_path(pattern)) {
    // "{x}" becomes parameter x and "{*x}" becomes rest x, while "{}" is too short for either and
    // stays a literal.
    if (part.size() > 3 && part.substr(0, 2) == "{*" && part.back() == '}')
      r.segments.push_back({Segment::rest, std::string(part.substr(2, part.size() - 3))});
    else if (part.size() > 2 && part.front() == '{' && part.back() == '}')
      r.segments.push_back({Segment::param, std::string(part.substr(1, part.size() - 2))});
    else
      r.segments.push_back({Segment::literal, std::string(part)});
  }
  for (const auto& other : routes_) {
    if (other.info.method != method || other.segments.size() != r.segments.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < r.segments.size(); ++i)
      same = other.segments[i].kind == r.segments[i].kind &&
             (r.segments[i].kind != Segment::literal || other.segments[i].text == r.segments[i].text);
    if (same)
      throw std::logic_error("route " + std::string(method_name(method)) + " " + pattern + " is shadowed by " +
                             other.info.pattern + ", registered before it");
  }
  routes_.push_back(std::move(r));
}

void Router::upload(Method method, const std::string& pattern, Handler h) {
  add(method, pattern, std::move(h));
  // The flag is set on the route just added, so spools_body() reports true for the paths it
  // matches.
  routes_.back().info.spools_body = true;
}

std::vector<RouteInfo> Router::table() const {
  std::vector<RouteInfo> out;
  for (const auto& r : routes_) out.push_back(r.info);
  return out;
}

bool Router::spools_body(Method method, std::string_view path) const {
  std::map<std::string, std::string, std::less<>> params;
  auto r = find(method, split_path(path), params);
  return r && r->info.spools_body;
}

bool Router::answers(Method method, std::string_view path) const {
  std::map<std::string, std::string, std::less<>> params;
  return find(method, split_path(path), params) != nullptr;
}

bool Router::match(const Route& r, const std::vector<std::string_view>& parts,
                   std::map<std::string, std::string, std::less<>>& params) {
  std::size_t i = 0;
  for (const auto& seg : r.segments) {
    // A rest segment needs at least one part and ends the match. The remaining parts are joined
    // with '/' before decoding, so an encoded "%2F" and a real slash give the same value.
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
      // Literals are compared with the still-encoded segment.
      if (parts[i] != seg.text) return false;
    } else {
      auto decoded = percent_decode(parts[i]);
      // An empty or undecodable parameter fails the match, so "/a//b" does not match "/a/{x}/b".
      if (!decoded || decoded->empty()) return false;
      params[seg.text] = std::move(*decoded);
    }
    ++i;
  }
  return i == parts.size();
}

// Segment by segment from the left: a literal beats a parameter, which beats the rest of the path.
bool Router::more_specific(const Route& a, const Route& b) {
  for (std::size_t i = 0; i < a.segments.size() && i < b.segments.size(); ++i)
    if (a.segments[i].kind != b.segments[i].kind) return a.segments[i].kind < b.segments[i].kind;
  // When the kinds agree at every shared position, the longer route wins. A full tie gives false,
  // so the earlier route stays chosen.
  return a.segments.size() > b.segments.size();
}

const Router::Route* Router::find(Method method, const std::vector<std::string_view>& parts,
                                  std::map<std::string, std::string, std::less<>>& params, bool* path_known) const {
  const Route* best = nullptr;
  for (const auto& r : routes_) {
    // Each route gets its own map, so a partial match that fails leaves params untouched.
    std::map<std::string, std::string, std::less<>> found;
    if (!match(r, parts, found)) continue;
    // Set for a match under any method, which lets dispatch answer 405 instead of 404.
    if (path_known) *path_known = true;
    if (r.info.method != method) continue;
    if (!best || more_specific(r, *best)) {
      best = &r;
      params = std::move(found);
    }
  }
  return best;
}

Response Router::dispatch(Request& req) const {
  bool api = req.path == "/api" || req.path.starts_with("/api/");
  // HEAD is served by the GET route.
  Method wanted = req.method == Method::head ? Method::get : req.method;
  bool path_known = false;
  std::map<std::string, std::string, std::less<>> params;
  if (const Route* r = find(wanted, split_path(req.path), params, &path_known)) {
    // params are filled before the middleware runs, so the middleware can read them. A middleware
    // that returns a reply stops everything after it.
    req.params = std::move(params);
    for (const auto& m : middleware_)
      if (auto stop = m(req)) return std::move(*stop);
    if (!r->info.permission.empty()) {
      if (!guard_) throw std::logic_error("no guard installed for the declared permission of " + r->info.pattern);
      guard_(req, r->info);
    }
    return r->handler(req);
  }
  // The fallback is tried before 405, so a non-API GET or HEAD path that is known only under other
  // methods still goes to the fallback. Unmatched /api paths always get a failure reply.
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
