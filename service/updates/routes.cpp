// GET /api/desktop-updates/latest.json: the update manifest of the newest published release.
// GET /api/desktop-updates/files/{name}: that release's archive.
// Both are public: the desktop asks before anyone signs in, and the archive is signed.
#include "app.hpp"
#include "files/storage.hpp"
#include "updates/releases.hpp"

namespace vanoku {

void register_updates_routes(App& app) {
  app.router.get("/api/desktop-updates/latest.json", [&app](http::Request&) {
    auto release = updates::newest_release(app.settings.releases_dir());
    if (!release) {
      http::Response none;
      none.status = 204;  // nothing published: nothing to offer
      return none;
    }
    boost::json::object entry{
        {"url", app.settings.public_web_url + "/api/desktop-updates/files/" + release->archive},
        {"signature", release->signature}};
    auto res = http::Response::json(200, boost::json::object{{"version", release->version},
                                                              {"notes", release->notes},
                                                              {"pub_date", release->pub_date},
                                                              {"platforms", boost::json::object{{"linux-x86_64", std::move(entry)}}}});
    res.headers.set("Cache-Control", "no-store");
    return res;
  });

  app.router.get("/api/desktop-updates/files/{name}", [&app](http::Request& req) {
    const std::string name = req.param("name");
    if (!updates::is_archive_name(name)) return http::fail(404, "Release not found");
    auto store = files::make_local_storage(app.settings.releases_dir());
    auto size = store->size(name);
    auto body = size ? store->open(name, 0, *size) : nullptr;
    if (!body) return http::fail(404, "Release not found");
    http::Response res;
    res.headers.set("Content-Type", "application/gzip");
    res.stream = std::move(body);
    return res;
  });
}

}  // namespace vanoku
