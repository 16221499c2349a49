#pragma once
// Project mail: the catalogue of mail types, statuses and responses; drafts, sending with numbers,
// threads, replies and forwards; outside recipients by e-mail and their replies coming back.
// register_mail_routes (app.hpp) adds every endpoint.
#include <string>

namespace vanoku {
struct App;
}

namespace vanoku::mail {

// The pages of a project's mail; {mailId} follows for one mail.
inline const std::string kPages = "/api/project/{organisationId}/{projectId}/mail";

void register_catalogue_routes(App& app);  // catalogue.cpp: types, statuses, responses, custom fields, prefix
void register_page_routes(App& app);       // pages.cpp: inbox, drafts, one mail, status and response
void register_compose_routes(App& app);    // compose.cpp: the compose page, drafts and sending
void register_personal_routes(App& app);   // personal.cpp: signatures and text templates
void register_inbound_routes(App& app);    // inbound.cpp: replies by e-mail
void register_download_routes(App& app);   // downloads.cpp: a mail's files as one ZIP

}  // namespace vanoku::mail
