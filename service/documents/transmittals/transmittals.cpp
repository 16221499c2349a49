// The transmittals register: for the documents an organisation authored, which revision went out in
// which sent mail of the project (its register documents attached), optionally only mails of some
// types. The page offers the organisations that have documents in the project.
#include <map>
#include <set>
#include <sstream>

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
// Every registered document of the organisation ($2) sent in a mail of the project ($1), in sending order.
constexpr const char* kSentDocuments =
    "SELECT r.document_number, r.title, r.revision, r.document_id, m.id AS mail_id, m.mail_number, m.mail_type_id, "
    "m.sent_at FROM mail_attachments a JOIN mails m ON m.id = a.mail_id JOIN document_register r ON r.id = a.reference_id "
    "WHERE m.project_id = $1 AND m.is_draft = 0 AND a.attachment_type = 'document-reference' "
    "AND r.author_organisation_id = $2 ORDER BY m.sent_at, m.id, r.document_number";
// The mail types of the project's sent mails, by name.
constexpr const char* kSentMailTypes =
    "SELECT DISTINCT t.id, t.name FROM mails m JOIN mail_catalogue t ON t.id = m.mail_type_id "
    "WHERE m.project_id = $1 AND m.is_draft = 0 ORDER BY t.name, t.id";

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
  std::set<std::string> types;
  if (auto given = req.query("mailTypes")) {
    std::stringstream in(*given);
    for (std::string t; std::getline(in, t, ',');)
      if (!t.empty()) types.insert(t);
  }
  json::array mail_types, selected, rows, numbers, numbers_info;
  for (const auto& t : app.db->query(kSentMailTypes, {access.project_id})) {
    mail_types.push_back({{"id", t.text("id")}, {"name", t.text("name")}});
    if (types.count(t.text("id"))) selected.push_back(json::string(t.text("id")));
  }
  if (chosen) {
    // One row per document number (its latest title), one column per mail in sending order.
    std::map<std::string, json::object> by_number;
    std::set<std::string> seen_mails;
    for (const auto& r : app.db->query(kSentDocuments, {access.project_id, chosen->text("id")})) {
      if (!types.empty() && !types.count(r.text("mail_type_id"))) continue;
      auto number = r.optional_text("mail_number").value_or("");
      if (seen_mails.insert(r.text("mail_id")).second) {
        numbers.push_back(json::string(number));
        numbers_info.push_back({{"mailNumber", number}, {"mailId", r.text("mail_id")}, {"dateSent", r.text("sent_at")}});
      }
      auto& row = by_number[r.text("document_number")];
      if (row.empty()) row = {{"documentNumber", r.text("document_number")}, {"cells", json::object{}}};
      row["documentId"] = r.text("document_id");
      row["title"] = r.text("title");
      row["cells"].as_object()[number] = json::object{{"documentId", r.text("document_id")}, {"revision", r.text("revision")}};
    }
    for (auto& [_, row] : by_number) rows.push_back(std::move(row));
  }
  return http::ok({{"transmittals", std::move(rows)},
                   {"mailNumbers", std::move(numbers)},
                   {"mailNumbersInfo", std::move(numbers_info)},
                   {"mailTypes", std::move(mail_types)},
                   {"selectedMailTypes", std::move(selected)},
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
