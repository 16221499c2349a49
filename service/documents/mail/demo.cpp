/*
 * Seeds the demo project's mail by calling the program's own HTTP endpoints in-process as the
 * signed-in demo user, so every record goes through the same checks as a real request. The call
 * helper turns any non-200 status or non-object reply into an exception. It then installs the
 * default mail catalogues and reads the compose form for the type, status and response ids and the
 * colleagues. Next it sends an RFI and feeds a hand-built e-mail reply to file_reply. It also
 * sends an overdue instruction with a cost field and, when the register has documents, a
 * transmittal, and adds a signature and two text templates. A guard object signs the client out
 * however the function ends.
 */
#include "documents/mail/demo.hpp"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include <boost/json.hpp>

#include "app.hpp"
#include "documents/mail/compose.hpp"
#include "documents/mail/inbound.hpp"
#include "kit/in_process.hpp"

namespace vanoku::mail {

namespace json = boost::json;

namespace {

// Not taken from the compose form's users, so it goes into the to lists as a bare address. It is
// also the From of the simulated reply.
constexpr const char* kConsultant = "hydraulics@consultants.example";

// Throws, naming the method, target, status and raw body, when the status is not 200, the body is
// not JSON, or the JSON is not an object.
json::object call(kit::InProcessClient& client, http::Method method, const std::string& target, const json::object* body) {
  auto res = client.call(method, target, body);
  boost::system::error_code ec;
  auto v = json::parse(res.body, ec);
  if (res.status != 200 || ec || !v.is_object())
    throw std::runtime_error("demo mail: " + std::string(http::method_name(method)) + " " + target + " answered " +
                             std::to_string(res.status) + ": " + res.body);
  return v.as_object();
}

// Formats the calendar day that is days from today as YYYY-MM-DD, counting from the system clock
// floored to whole days. day(7) is a week ahead and day(-1) is yesterday.
std::string day(int days) {
  auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  std::chrono::year_month_day d{today + std::chrono::days{days}};
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
  return out;
}

// Gives the id of the first catalogue entry with that name. When no entry matches it gives an
// empty string, and that empty string is posted as the id.
std::string id_named(const json::value& list, const std::string& name) {
  for (const auto& e : list.as_array())
    if (e.at("name") == name.c_str()) return std::string(e.at("id").as_string());
  return "";
}

}  // namespace

int seed_demo_mail(App& app, const std::string& user_id, const std::string& organisation_id, const std::string& project_id) {
  kit::InProcessClient client(app);
  client.sign_in(user_id);
  // Its destructor signs the client out even when one of the posts below throws. Any exception
  // from sign_out is swallowed so that it cannot escape a destructor during unwinding.
  struct SignOut {
    kit::InProcessClient& c;
    ~SignOut() {
      try {
        c.sign_out();
      } catch (...) {
      }
    }
  } sign_out{client};
  auto get = [&](const std::string& t) { return call(client, http::Method::get, t, nullptr); };
  auto post = [&](const std::string& t, const json::object& b) { return call(client, http::Method::post, t, &b); };

  const std::string pages = "/api/project/" + organisation_id + "/" + project_id + "/mail";
  // Only the inbox is checked. If it already lists any item, seeding is skipped and 0 is returned,
  // so running again adds nothing.
  if (!get(pages + "/inbox").at("inboxData").at("items").as_array().empty()) return 0;
  // The defaults for all three catalogues are posted before the compose form is read, so the form
  // already lists the RFI, Open, Approved and other entries looked up by name below.
  for (const char* kind : {"mail-types", "mail-statuses", "mail-responses"})
    post("/api/projects/" + project_id + "/mail/templates/" + kind + "/defaults", {});
  auto form = get(pages + "/create");
  const auto types = form.at("mailTypes"), statuses = form.at("mailStatuses"), responses = form.at("mailResponses");

  // The colleagues of the demo person, as the compose page offers them.
  std::vector<std::string> colleagues;
  // Every user except the demo person is collected as "email|organisationUserId". The consultant,
  // by contrast, is posted as a bare address.
  for (const auto& org : form.at("usersByOrg").as_array())
    for (const auto& u : org.at("users").as_array())
      if (u.at("userId") != user_id.c_str())
        colleagues.push_back(std::string(u.at("email").as_string()) + "|" + std::string(u.at("organisationUserId").as_string()));
  // The RFI and the transmittal go to the consultant and, when one exists, to the first colleague.
  json::array to{json::string(kConsultant)};
  if (!colleagues.empty()) to.push_back(json::string(colleagues[0]));

  const std::string send = "/api/projects/" + project_id + "/mail?action=send";
  int made = 0;
  // An RFI to the hydraulic consultant, answered by e-mail.
  auto rfi = std::string(post(send, {{"mailType", id_named(types, "RFI")},
                                     {"to", to},
                                     {"subject", "Stormwater pit levels at grid C4"},
                                     {"body", "<p>The civil drawings show the stormwater pit at C4 at RL 42.150, the hydraulic "
                                              "layout at RL 42.300. Please confirm which level governs.</p>"},
                                     {"status", id_named(statuses, "Open")},
                                     {"response", id_named(responses, "Approved")},
                                     {"responseDate", day(7)}})
                             .at("id")
                             .as_string());
  ++made;
  // The send reply gives only the id, so the reply token is read straight from the table. When it
  // is missing or null, no e-mail reply is simulated and made stays at 1.
  auto token = app.db->query_one("SELECT reply_token FROM mails WHERE id = $1", {rfi});
  if (token && !token->is_null("reply_token")) {
    // A minimal RFC 822 message with CRLF line ends. Its To carries the token through
    // reply_address, which is what lets file_reply's token search find the RFI.
    std::string raw = std::string("From: Hydraulic Consultant <") + kConsultant + ">\r\nTo: " +
                      reply_address(app.settings, token->text("reply_token")) +
                      "\r\nSubject: RE: Stormwater pit levels at grid C4\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\n\r\n"
                      "The civil level of RL 42.150 governs. We will reissue the hydraulic layout as revision C.\r\n";
    // An error here propagates: file_reply throws http::HttpError when the message cannot be read
    // or its token matches no mail.
    file_reply(app, raw);
    ++made;
  }

  // A site instruction to a colleague (or the subcontractor's supervisor), its response overdue (the
  // sidebar counts it); instructions record their cost impact.
  {
    const auto instruction = id_named(types, "Instruction");
    // Adds a currency custom field to the Instruction type. The id it answers with is the key of
    // customFields in the send below.
    auto cost = post("/api/mail/mail-types/" + instruction + "/custom-fields",
                     {{"name", "Cost impact"}, {"fieldType", "currency"}, {"required", 0}});
    const std::string cost_id(cost.at("field").at("id").as_string());
    // Goes to the first colleague, or to a fixed outside address when there is none. A response
    // date of yesterday leaves it overdue from the start.
    post(send, {{"mailType", instruction},
                {"customFields", json::object{{cost_id, "4850.00"}}},
                {"to", json::array{json::string(colleagues.empty() ? std::string("supervisor@formwork.example") : colleagues[0])}},
                {"subject", "Extend hoarding to gate 2"},
                {"body", "<p>Extend the site hoarding to gate 2 before the crane delivery on Friday.</p><ul><li>Keep the "
                         "pedestrian path open</li><li>Install lighting to the new section</li></ul>"},
                {"status", id_named(statuses, "Open")},
                {"responseDate", day(-1)}});
    ++made;
  }

  // A transmittal of the register's drawings.
  json::array documents;
  // Takes at most three registered, non-obsolete documents in document-number order. Each is
  // attached by reference with an empty name.
  for (const auto& r : app.db->query("SELECT id, document_number, title, revision FROM document_register WHERE project_id = $1 "
                                     "AND registered = 1 AND obsolete = 0 ORDER BY document_number LIMIT 3",
                                     {project_id}))
    documents.push_back(json::object{{"attachmentType", "document-reference"}, {"referenceId", r.text("id")}, {"name", ""}});
  // The transmittal is sent only when the register has at least one such document.
  if (!documents.empty()) {
    post(send, {{"mailType", id_named(types, "Transmittal")},
                {"to", to},
                {"subject", "Drawings for construction"},
                {"body", "<p>Please find attached the current drawings, issued for construction.</p>"},
                {"attachments", std::move(documents)}});
    ++made;
  }
  // The demo person's own signature (the default for new mail and replies) and a text template.
  post("/api/settings/tools/mail/signatures",
       {{"name", "Site signature"},
        {"description", "Name, role and the site office"},
        {"content", "<p>Regards,</p><p>Site Manager</p><p>Site office: 03 9555 0100</p>"},
        {"isDefaultNew", 1},
        {"isDefaultReply", 1},
        {"isDefaultForward", 0}});
  // The organisation's template for chasing an RFI answer, offered with RFIs only.
  post("/api/" + organisation_id + "/mail-templates/text-templates",
       {{"name", "RFI follow-up"},
        {"description", "Chasing an overdue answer"},
        {"content", "<p>We have not yet received your response to this RFI. Work at the location is on hold until it is answered.</p>"},
        {"mailTypeIds", json::array{json::string(id_named(types, "RFI"))}}});
  // Sent with null mailTypeIds, unlike the organisation's RFI template above, which lists the RFI
  // type.
  post("/api/settings/tools/mail/text-templates",
       {{"name", "Site access request"},
        {"description", "Access for a visiting crew"},
        {"content", "<p>Please arrange site access for the crew named below, with inductions booked for 6:30 am.</p>"},
        {"mailTypeIds", nullptr}});
  // Counts only mails: the RFI and the instruction always, plus the filed reply and the
  // transmittal when they were made, so 2 to 4. Signatures and templates are not counted.
  return made;
}

}  // namespace vanoku::mail
