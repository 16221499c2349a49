#pragma once
// The document register: register entries on stored document files, their revision chains, the
// catalogue of types, statuses and disciplines. register_document_register_routes (app.hpp) adds
// every endpoint.
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "db/database.hpp"
#include "http/message.hpp"
#include "kit/access.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::documents {

// The project's register pages read from here: /register, /temp, /upload and /{documentId}.
inline const std::string kProjectBase = "/api/project/{organisationId}/{projectId}/documents";

// The entry of the document addressed by /api/documents/{id}: 404 for a stranger and for a file
// without an entry; 403 without `code` or, when `changing`, in an archived project.
kit::Loaded load_entry(App& app, const http::Request& req, const std::string& document_id, std::string_view code,
                       bool changing);

// The ids a body lists in `documentIds`, in the order listed, each once: a 400 when there are none
// or one is not an id.
std::vector<std::string> selected_ids(const boost::json::object& body);

// The entries of the documents a body lists in `documentIds`, in the order listed: all in one
// project where the user holds `code` (and, when `changing`, that is not archived); one id of
// another project (or none at all) refuses the whole request.
struct Selection {
  permissions::ProjectAccess access;
  db::Rows rows;
};
Selection load_selection(App& app, const http::Request& req, std::string_view code, bool changing = true);

void register_register_pages(App& app);     // pages.cpp: register, temporary, upload and document page data
void register_register_changes(App& app);   // changes.cpp: create, edit, register, park, obsolete, delete
void register_catalogue_routes(App& app);   // catalogue.cpp: the types, statuses and disciplines
void register_catalogue_settings(App& app); // catalogue_settings.cpp: the document settings pages
void register_extraction_routes(App& app);  // extraction.cpp: the fields read from a document's title block
void register_register_downloads(App& app);  // downloads.cpp: a selection as one PDF or as a ZIP
void register_public_links(App& app);        // public_links.cpp: links that share documents with anyone

}  // namespace vanoku::documents
