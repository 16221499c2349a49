// The router without a server: the most specific route answers whatever the order of registration,
// a route that an earlier one shadows is refused at start-up, declared permissions are listed in the
// route table and never let through without a guard.
#include <gtest/gtest.h>

#include <stdexcept>

#include "http/router.hpp"

namespace vanoku::http {
namespace {

// Builds a handler whose JSON reply holds the given name under "route" and echoes every captured
// path parameter, so a test can tell which of several registrations answered a path.
Handler says(std::string what) {
  return [what](Request& req) {
    boost::json::object o{{"route", what}};
    for (const auto& [k, v] : req.params) o[k] = v;
    return ok(std::move(o));
  };
}

// Sends a bare request straight to the router's handle, with path and target set to the same
// string and no headers or body, so no server is involved.
Response call(const Router& r, Method m, const std::string& path) {
  Request req;
  req.method = m;
  req.path = path;
  req.target = path;
  return r.handle(req);
}

// Finds the route name by text search instead of parsing the body. When the marker is absent, as
// in an error reply, the whole body is returned so a failed expectation prints it.
std::string route_of(const Response& res) {
  auto pos = res.body.find("\"route\":\"");
  if (pos == std::string::npos) return res.body;
  // 9 is the length of the marker "route": with its quotes and colon, so for {"route":"one"} found
  // at 1 the name starts at 10 and runs to the next quote.
  auto start = pos + 9;
  return res.body.substr(start, res.body.find('"', start) - start);
}

TEST(Router, ALiteralSegmentWinsOverAParameterWhateverTheOrder) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> routes;  // pattern, name, in registration order
    std::string path, expected;
  };
  // Most cases come in pairs that register the same routes in both orders. The wildcard {*rest}
  // loses to a single parameter on one segment but takes longer paths. In the last case both
  // routes match /api/x/fixed, and the one with a literal at the second segment wins over the one
  // whose literal is at the third.
  std::vector<Case> cases{
      {{{"/api/m/{org}/{project}", "project"}, {"/api/m/sign-in/{id}", "sign-in"}}, "/api/m/sign-in/7", "sign-in"},
      {{{"/api/m/sign-in/{id}", "sign-in"}, {"/api/m/{org}/{project}", "project"}}, "/api/m/sign-in/7", "sign-in"},
      {{{"/api/m/{org}/{project}", "project"}, {"/api/m/sign-in/{id}", "sign-in"}}, "/api/m/a/b", "project"},
      {{{"/api/m/{a}/{b}/{id}", "record"}, {"/api/m/{a}/{b}/create", "create"}}, "/api/m/x/y/create", "create"},
      {{{"/api/m/{a}/{b}/create", "create"}, {"/api/m/{a}/{b}/{id}", "record"}}, "/api/m/x/y/42", "record"},
      {{{"/api/f/{*rest}", "rest"}, {"/api/f/{id}", "one"}}, "/api/f/x", "one"},
      {{{"/api/f/{id}", "one"}, {"/api/f/{*rest}", "rest"}}, "/api/f/x/y", "rest"},
      {{{"/api/{a}/fixed", "late-literal"}, {"/api/x/{b}", "early-literal"}}, "/api/x/fixed", "early-literal"},
  };
  for (const auto& c : cases) {
    Router r;
    // A fresh router for each case, so registrations from one case cannot collide with the next
    // through the shadowing check.
    for (const auto& [pattern, name] : c.routes) r.get(pattern, says(name));
    EXPECT_EQ(route_of(call(r, Method::get, c.path)), c.expected) << c.path;
  }
}

TEST(Router, ARouteShadowedByAnEarlierOneFailsAtStartUp) {
  Router r;
  r.get("/api/meetings/{organisationId}/{projectId}", says("a"));
  // A pattern that differs only in parameter names has the same shape, so it is refused with
  // std::logic_error. Declaring a permission through add does not make the route a different one
  // either.
  EXPECT_THROW(r.get("/api/meetings/{org}/{project}", says("b")), std::logic_error);
  EXPECT_THROW(r.add(Method::get, "/api/meetings/{x}/{y}", permission("can_view_meetings"), says("c")), std::logic_error);
  // Another method, another literal or another length is a different route.
  EXPECT_NO_THROW(r.post("/api/meetings/{org}/{project}", says("d")));
  EXPECT_NO_THROW(r.get("/api/meetings/sign-in/{id}", says("e")));
  EXPECT_NO_THROW(r.get("/api/meetings/{org}/{project}/{id}", says("f")));
  // The refused registrations left nothing behind: the first route still answers the two-parameter
  // path.
  EXPECT_EQ(route_of(call(r, Method::get, "/api/meetings/o/p")), "a");
}

TEST(Router, TheTableListsEveryRouteWithItsDeclaredPermission) {
  Router r;
  r.get("/api/open", says("open"));
  r.del("/api/p/{projectId}/things/{id}", permission("can_delete_things"), says("delete"));
  r.upload(Method::put, "/api/files/{key}", says("upload"));
  // The table keeps registration order, which is why entries are checked by index.
  auto t = r.table();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].pattern, "/api/open");
  EXPECT_TRUE(t[0].permission.empty());
  EXPECT_EQ(t[1].method, Method::del);
  EXPECT_EQ(t[1].permission, "can_delete_things");
  EXPECT_TRUE(t[2].spools_body);
  // Spooling is looked up by both method and path, so the same path under POST matches no upload
  // route.
  EXPECT_TRUE(r.spools_body(Method::put, "/api/files/k1"));
  EXPECT_FALSE(r.spools_body(Method::post, "/api/files/k1"));
}

TEST(Router, ADeclaredPermissionIsCheckedByTheGuardBeforeTheHandler) {
  Router r;
  int handled = 0;
  r.get("/api/p/{projectId}/things", permission("can_view_things"), [&](Request&) {
    ++handled;
    return ok();
  });
  // Without a guard the route is refused, never let through.
  EXPECT_EQ(call(r, Method::get, "/api/p/1/things").status, 500);
  // The 500 is returned before the handler runs.
  EXPECT_EQ(handled, 0);
  std::vector<std::string> seen;
  // The guard receives the request with its parameters already captured, plus the route's info.
  // Throwing HttpError turns into a reply with that status, and the handler is then skipped.
  r.guard([&](Request& req, const RouteInfo& route) {
    seen.push_back(route.permission + "@" + req.param("projectId"));
    if (req.param("projectId") != "mine") throw HttpError(404, "Project not found");
  });
  EXPECT_EQ(call(r, Method::get, "/api/p/other/things").status, 404);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(call(r, Method::get, "/api/p/mine/things").status, 200);
  EXPECT_EQ(handled, 1);
  // The guard ran on both calls, in call order, and saw the declared permission each time.
  EXPECT_EQ(seen, (std::vector<std::string>{"can_view_things@other", "can_view_things@mine"}));
}

TEST(Router, AKnownPathWithAnotherMethodIsA405AndAnUnknownOneA404) {
  Router r;
  r.get("/api/a/{id}", says("a"));
  // The path fits a registered shape and only the method differs, which gives 405. A path that
  // fits no shape at all gives 404.
  EXPECT_EQ(call(r, Method::post, "/api/a/1").status, 405);
  EXPECT_EQ(call(r, Method::get, "/api/b").status, 404);
}

}  // namespace
}  // namespace vanoku::http
