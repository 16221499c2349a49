// The transmittals register: which revision of each document went to an organisation in which mail.
// It is read from project mail; until the project has mail, every organisation's matrix is empty and
// the page offers the organisations that have documents in the project.
#include "app.hpp"
#include "documents/register/routes.hpp"
#include "kit/access.hpp"

namespace vanoku {

namespace json = boost::json;

namespace {

// ---- SQL
// The organisations that author registered documents of the project ($1).
constexpr const char* kDocumentOrganisations =
    "SELECT DISTINCT o.id, o.name FROM document_register r JOIN organisations o ON o.id = r.author_organisation_id "
    "WHERE r.project_id = $1 AND r.registered = 1 ORDER BY o.name, o.id";

http::Response transmittals(App& app, http::Request& req) {
  auto access = kit::project(app, req);
  auto organisations = app.db->query(kDocumentOrganisations, {access.project_id});
  json::array available;
  const auto wanted = req.query("organisation");
  // The organisation asked for when it has documents here, else the first.
  const db::Row* chosen = nullptr;
  for (const auto& o : organisations) {
    available.push_back({{"id", o.text("id")}, {"name", o.text("name")}});
    if (wanted && o.text("id") == *wanted) chosen = &o;
  }
  if (!chosen && !organisations.empty()) chosen = &organisations.front();
  // No mail has been sent from this project's mail yet: no mail numbers, no sent revisions.
  return http::ok({{"transmittals", json::array{}},
                   {"mailNumbers", json::array{}},
                   {"mailNumbersInfo", json::array{}},
                   {"mailTypes", json::array{}},
                   {"selectedMailTypes", json::array{}},
                   {"availableOrganisations", std::move(available)},
                   {"selectedOrganisationId", chosen ? json::value(chosen->text("id")) : json::value(nullptr)},
                   {"organisationName", chosen ? chosen->text("name") : std::string()}});
}

}  // namespace

void register_transmittals_routes(App& app) {
  app.router.get(documents::kProjectBase + "/transmittals", http::permission("can_view_documents"),
                 [&app](http::Request& req) { return transmittals(app, req); });
}

}  // namespace vanoku
