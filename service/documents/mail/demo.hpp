#pragma once
// Mail of the demo project, made through the mail endpoints as the demo person (a reply from an
// outside consultant comes in the way replies by e-mail do) so it is exactly what the program records.
#include <string>

namespace vanoku {
struct App;
}

namespace vanoku::mail {

// Adds the project's default mail catalogue and three threads: an RFI to a colleague and an outside
// consultant that the consultant answered by e-mail, a site instruction awaiting its response, and a
// transmittal of the register's drawings. Does nothing when the project has mail already. Returns how
// many mails it made; a refused request throws with the endpoint and the reply.
int seed_demo_mail(App& app, const std::string& user_id, const std::string& organisation_id, const std::string& project_id);

}  // namespace vanoku::mail
