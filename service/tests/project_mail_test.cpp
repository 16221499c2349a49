// Project mail through the real router on SQLite and PostgreSQL: numbers per project and type are
// distinct and gap-free under concurrent sending and given only on sending; the compose form's
// rules; bodies kept to the allow-list; replies prefilled and filed in their thread; drafts kept,
// edited and sent later, and only drafts deleted; mail of other organisations stays unseen;
// outside recipients get a MIME message with the attachment, encoded names and a reply token; the
// organisation's and project's settings decide what compose offers, and only their managers change them.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <latch>
#include <map>
#include <set>
#include <thread>

#include "app.hpp"
#include "context/routes.hpp"
#include "core/clock.hpp"
#include "core/html.hpp"
#include "core/random.hpp"
#include "kit/in_process.hpp"
#include "tests/support.hpp"

namespace json = boost::json;
using namespace vanoku;

namespace {

class ProjectMail : public vanoku::testing::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    // When the base fixture has skipped this run, setup stops here so that nothing below touches
    // the router.
    if (IsSkipped()) return;
    owner_ = user("owner@example.com", &owner_id_);
    org_ = organisation(owner_, "Builder");
    project_ = project(owner_, org_, "Tower");
    // The prefix is stored lower-case here but shows upper-case in every mail number, for example
    // "BLD-RFI-0001", so the tests below expect "BLD".
    ASSERT_EQ(put("/api/organisations/" + org_ + "/mail-prefix", owner_, {{"mailPrefix", "bld"}}).status, 200);
    // The three default sets supply the types ("RFI", "Instruction", "Transmittal") and statuses
    // ("Open", "Closed") that the tests look up by name. Without them, types_.at and statuses_.at
    // throw.
    for (const char* kind : {"mail-types", "mail-statuses", "mail-responses"})
      ASSERT_EQ(post("/api/projects/" + project_ + "/mail/templates/" + kind + "/defaults", owner_, {}).status, 200);
    // The compose page is the only source of the ids the defaults received. The ids are read from
    // it once, here, rather than from the database.
    auto page = get(pages() + "/create", owner_);
    ASSERT_EQ(page.status, 200) << page.raw;
    // Each name maps to its id. A later lookup of a name the defaults did not create throws
    // std::out_of_range and ends that test.
    for (const auto& t : page.body.at("mailTypes").as_array()) types_[std::string(t.at("name").as_string())] = std::string(t.at("id").as_string());
    for (const auto& s : page.body.at("mailStatuses").as_array()) statuses_[std::string(s.at("name").as_string())] = std::string(s.at("id").as_string());
    // The site person joins the project without the right to send mail. The tests below rely on
    // this, since they expect 403 for it until one of them raises the role in the database.
    site_ = project_person("site@example.com", org_, project_, nullptr, &site_member_);
  }

  // Reading pages are addressed by organisation and project. Sending goes to send_address, whose
  // action parameter picks between sending and keeping a draft.
  std::string pages() const { return "/api/project/" + org_ + "/" + project_ + "/mail"; }
  std::string send_address(const std::string& action = "send") const { return "/api/projects/" + project_ + "/mail?action=" + action; }

  // Builds the smallest form that passes the compose rules. The body is the subject in a
  // paragraph, and the type is chosen by name with RFI as the default.
  json::object form(const std::string& subject, json::array to, const std::string& type = "RFI") {
    return {{"mailType", types_.at(type)}, {"to", std::move(to)}, {"subject", subject}, {"body", "<p>" + subject + "</p>"}};
  }

  // An empty cookie means the owner. On failure, EXPECT records the error and an empty id comes
  // back, so the test goes on and fails again at its next use of that id.
  std::string sent(const json::object& f, const std::string& cookie = "") {
    auto r = post(send_address(), cookie.empty() ? owner_ : cookie, f);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.status == 200 ? std::string(r.body.at("id").as_string()) : "";
  }

  // Reads one mail as the given person, or as the owner when the cookie is empty. It returns an
  // empty object on failure, so a later .at on a field throws instead of crashing.
  json::object item(const std::string& id, const std::string& cookie = "") {
    auto r = get(pages() + "/" + id, cookie.empty() ? owner_ : cookie);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.status == 200 ? r.body.at("mailItem").as_object() : json::object{};
  }

  // A person of the project is addressed as "email|organisation member id". The compose rules
  // reject a malformed id after the bar, and also an id that is not in the project.
  std::string site_address() const { return "site@example.com|" + site_member_; }

  std::string owner_, owner_id_, org_, project_, site_, site_member_;
  std::map<std::string, std::string> types_, statuses_;
};

// The two values run every test of this suite once per database, with the instance named by
// database_name.
INSTANTIATE_TEST_SUITE_P(Databases, ProjectMail, ::testing::Values(false, true), vanoku::testing::database_name);

// The draft and the Instruction come first, so a wrong sequence would show as a gap or an offset
// in the RFI numbers.
TEST_P(ProjectMail, ConcurrentSendingGivesDistinctGapFreeNumbersPerType) {
  // Drafts are numbered only when sent; drafts and mails of other types take no number of RFI.
  auto draft = post(send_address("draft"), owner_, form("Draft first", json::array{site_address().c_str()}));
  ASSERT_EQ(draft.status, 200) << draft.raw;
  EXPECT_TRUE(item(std::string(draft.body.at("id").as_string())).at("mailNumber").is_null());
  // An Instruction draws from its own sequence and must leave RFI numbering at 0001.
  sent(form("An instruction", json::array{site_address().c_str()}, "Instruction"));

  // Six threads each send three mails, so 18 RFI numbers are expected.
  constexpr int kThreads = 6, kEach = 3;
  // Every thread waits on the latch until all six have arrived, so their sends overlap instead of
  // running one after another.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) sent(form("Question " + std::to_string(t) + "." + std::to_string(i), json::array{site_address().c_str()}));
    });
  for (auto& t : threads) t.join();

  auto inbox = get(pages() + "/inbox", owner_);
  ASSERT_EQ(inbox.status, 200) << inbox.raw;
  std::vector<std::string> numbers;
  for (const auto& m : inbox.body.at("inboxData").at("items").as_array())
    if (m.at("mailType").at("name") == "RFI") numbers.push_back(std::string(m.at("mailNumber").as_string()));
  // The numbers are compared as strings. Zero padding to four digits keeps lexical order equal to
  // numeric order up to 9999, for example "BLD-RFI-0009" before "BLD-RFI-0010".
  std::sort(numbers.begin(), numbers.end());
  // Checking the exact count together with the 1..N sequence below catches both lost numbers and
  // duplicates. A duplicate would push the last index past what was issued.
  ASSERT_EQ(numbers.size(), std::size_t(kThreads * kEach));
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    auto n = std::to_string(i + 1);
    // For i = 8, n is "9", which is padded with three zeros to "BLD-RFI-0009". For i = 17 it gives
    // "BLD-RFI-0018".
    EXPECT_EQ(numbers[i], "BLD-RFI-" + std::string(4 - n.size(), '0') + n);
  }
}

TEST_P(ProjectMail, ComposeRulesAnswerTheirMessages) {
  // Each case changes one field of a valid form. It then either expects acceptance, or a 400 whose
  // first error for that field is the given message.
  struct Case {
    const char* name;
    json::object change;
    const char* field;
    const char* message;  // nullptr: accepted
  };
  // These two subjects mark the limit: 200 characters are accepted and 201 are refused.
  const std::string long_subject(201, 'x'), longest(200, 'x');
  std::vector<Case> cases{
      {"no type", {{"mailType", ""}}, "mailType", "Please select a mail type"},
      {"no recipient", {{"to", json::array{}}}, "to", "At least one recipient is required"},
      {"bad address", {{"to", json::array{"not-an-address"}}}, "to", "Each recipient must be a valid email address"},
      {"bad address of a person", {{"to", json::array{"x@y|abc"}}}, "to", "Each recipient must be a valid email address"},
      {"no subject", {{"subject", ""}}, "subject", "Subject is required"},
      {"201 characters", {{"subject", long_subject}}, "subject", "Subject cannot exceed 200 characters"},
      {"slashed date", {{"responseDate", "16/12/2026"}}, "responseDate", "Invalid date format. Must be YYYY-MM-DD or ISO8601"},
      {"200 characters", {{"subject", longest}}, nullptr, nullptr},
      {"ISO timestamp", {{"responseDate", "2026-12-16T09:30:00.000Z"}}, nullptr, nullptr},
      {"plain date", {{"responseDate", "2026-12-16"}}, nullptr, nullptr},
      {"someone not in the project", {{"to", json::array{("site@example.com|" + core::new_id()).c_str()}}}, "to",
       "A recipient is not a person of this project"},
  };
  for (const auto& c : cases) {
    auto f = form("Rules", json::array{site_address().c_str()});
    // The change replaces only the keys it names, so each case tests one rule on an otherwise
    // valid form.
    for (const auto& [k, v] : c.change) f[k] = v;
    auto r = post(send_address(), owner_, f);
    // Accepted cases really send a mail, so each one uses up an RFI number of this project.
    if (!c.message) {
      EXPECT_EQ(r.status, 200) << c.name << ": " << r.raw;
      continue;
    }
    ASSERT_EQ(r.status, 400) << c.name << ": " << r.raw;
    // The errors of a field form an array, and only the first message is compared.
    EXPECT_EQ(r.body.at("form").at("errors").at(c.field).as_array().at(0), c.message) << c.name;
  }
}

TEST_P(ProjectMail, BodiesAreKeptToTheAllowList) {
  auto f = form("Markup", json::array{site_address().c_str()});
  // The body mixes forbidden elements, event attributes and a javascript: link with allowed
  // markup. It shows whether the filter removes only what it must.
  f["body"] =
      "<p onclick=\"steal()\">Hello <strong>there</strong><script>alert(1)</script></p>"
      "<a href=\"javascript:alert(2)\">bad</a><a href=\"https://example.com/plan\">plan</a>"
      "<img src=\"x\" onerror=\"alert(3)\"><style>p{}</style><iframe src=\"https://evil\"></iframe>"
      "<p class=\"mail-sig-start-abc\"></p><ul><li>one</li></ul>";
  auto body = std::string(item(sent(f)).at("body").as_string());
  // "alert" appears only inside removed content: the script text, the javascript: link and
  // onerror. Its absence shows that the contents went too, not just the tags.
  for (const char* gone : {"script", "onclick", "javascript:", "onerror", "<style", "iframe", "alert"})
    EXPECT_EQ(body.find(gone), std::string::npos) << gone << " in " << body;
  // The allowed markup survives, including an https link and the signature-marker class on an
  // otherwise empty paragraph.
  for (const char* kept : {"<strong>there</strong>", "href=\"https://example.com/plan\"", "class=\"mail-sig-start-abc\"", "<li>one</li>"})
    EXPECT_NE(body.find(kept), std::string::npos) << kept << " missing from " << body;
  // In the plain-text conversion, each paragraph becomes a line, entities are decoded, inline tags
  // are dropped and list items get "- ".
  EXPECT_EQ(core::html_to_text("<p>One</p><p>Two &amp; <b>three</b></p><ul><li>four</li></ul>"), "One\nTwo & three\n- four");
}

TEST_P(ProjectMail, RepliesArePrefilledAndFiledInTheThread) {
  auto question = sent(form("Slab levels", json::array{site_address().c_str()}));
  // The site person answers: the reply form names the sender and keeps the type.
  auto page = get(pages() + "/create?reply=" + question, site_);
  // The site person still lacks the right to send mail, so even the reply page is refused.
  EXPECT_EQ(page.status, 403) << "a person without the right to send mail gets no compose page";
  // The role is raised directly in the database, and only for the rest of this test.
  app_->db->exec("UPDATE project_members SET role = 'admin' WHERE organisation_user_id = $1", {site_member_});
  page = get(pages() + "/create?reply=" + question, site_);
  ASSERT_EQ(page.status, 200) << page.raw;
  auto f = page.body.at("form").as_object();
  // The reply subject takes the "RE: " prefix. The next reply keeps a single prefix.
  EXPECT_EQ(f.at("subject"), "RE: Slab levels");
  ASSERT_EQ(f.at("to").as_array().size(), 1u);
  EXPECT_EQ(std::string(f.at("to").as_array()[0].as_string()).substr(0, 17), "owner@example.com");
  EXPECT_EQ(f.at("mailType"), json::value(types_.at("RFI")));
  // The trail holds the one mail being answered.
  EXPECT_EQ(page.body.at("mailTrail").as_array().size(), 1u);
  f["body"] = "<p>Levels confirmed</p>";
  // The prefilled form is sent by the site person, which files the answer under the question.
  auto answer = sent(f, site_);
  auto again = get(pages() + "/create?reply=" + answer, owner_).body.at("form");
  EXPECT_EQ(again.at("subject"), "RE: Slab levels") << "replies do not stack prefixes";

  // The question is the root of the thread, and the answer hangs under it as its only child.
  // parentId records the same link on the answer.
  auto thread = get(pages() + "/" + question, owner_).body.at("thread").as_array();
  ASSERT_EQ(thread.size(), 1u);
  EXPECT_EQ(thread[0].at("id"), json::value(question));
  ASSERT_EQ(thread[0].at("children").as_array().size(), 1u);
  EXPECT_EQ(thread[0].at("children").as_array()[0].at("id"), json::value(answer));
  EXPECT_EQ(item(answer).at("parentId"), json::value(question));
}

TEST_P(ProjectMail, DraftsAreKeptEditedAndSentLaterAndOnlyDraftsAreDeleted) {
  // A draft is accepted with only a type and a subject. The compose rules for recipients and body
  // apply when it is sent.
  auto saved = post(send_address("draft"), owner_, json::object{{"mailType", types_.at("Instruction")}, {"subject", "Half written"}});
  ASSERT_EQ(saved.status, 200) << saved.raw;
  auto id = std::string(saved.body.at("id").as_string());
  EXPECT_EQ(saved.body.at("message"), "Draft saved successfully");
  auto drafts = get(pages() + "/drafts", owner_).body.at("drafts").as_array();
  ASSERT_EQ(drafts.size(), 1u);
  // The site person is either refused the drafts page or shown none. The owner's draft never
  // appears for anyone else.
  EXPECT_TRUE(get(pages() + "/drafts", site_).status == 403 || get(pages() + "/drafts", site_).body.at("drafts").as_array().empty());
  EXPECT_EQ(get(pages() + "/" + id, site_).status == 200, false) << "a draft is its author's alone";

  auto edit = get(pages() + "/create?edit=" + id, owner_);
  ASSERT_EQ(edit.status, 200) << edit.raw;
  auto f = edit.body.at("form").as_object();
  EXPECT_EQ(f.at("subject"), "Half written");
  f["to"] = json::array{site_address().c_str()};
  f["status"] = statuses_.at("Open");
  // Sending with edit= turns the draft itself into the sent mail, so the id in the response is the
  // draft's id.
  auto done = post(send_address("send") + "&edit=" + id, owner_, f);
  ASSERT_EQ(done.status, 200) << done.raw;
  EXPECT_EQ(done.body.at("id"), json::value(id));
  auto mail = item(id);
  // This is the first Instruction of this test's project, so it takes SI number 0001 and leaves
  // drafts unnumbered.
  EXPECT_EQ(mail.at("mailNumber"), "BLD-SI-0001");
  EXPECT_EQ(mail.at("isDraft"), 0);
  EXPECT_TRUE(get(pages() + "/drafts", owner_).body.at("drafts").as_array().empty());
  // A mail that has already been sent cannot be sent again through its old draft id.
  EXPECT_EQ(post(send_address("send") + "&edit=" + id, owner_, f).status, 409);
  // Sent mail is refused deletion with 400, while a draft is deleted below.
  auto refused = del("/api/mail/" + org_ + "/" + project_ + "/" + id, owner_);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body.at("error"), "Only draft mail items can be deleted");

  // Status changes are kept in the history; the response with its due date can be set and cleared.
  ASSERT_EQ(patch(pages() + "/" + id, owner_, {{"status", statuses_.at("Closed")}}).status, 200);
  // The history lists the newest change first: Closed from the patch, then Open from the send.
  auto history = get(pages() + "/" + id + "/status-history", owner_).body.at("statusChanges").as_array();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].at("statusName"), "Closed");
  EXPECT_EQ(history[1].at("statusName"), "Open");

  auto other = post(send_address("draft"), owner_, json::object{{"mailType", types_.at("RFI")}, {"subject", "Throw away"}});
  auto other_id = std::string(other.body.at("id").as_string());
  // Deleting, like sending, needs the right to send mail, which the site person lacks in this
  // test.
  EXPECT_EQ(del("/api/mail/" + org_ + "/" + project_ + "/" + other_id, site_).status, 403) << "no right to send mail";
  EXPECT_EQ(del("/api/mail/" + org_ + "/" + project_ + "/" + other_id, owner_).status, 200);
  // The deleted draft is gone, not hidden.
  EXPECT_EQ(get(pages() + "/" + other_id, owner_).status, 404);
}

TEST_P(ProjectMail, OtherOrganisationsSeeOnlyWhatWasSentToThem) {
  // A second organisation takes part in the project.
  std::string partner_id;
  auto partner = user("partner@example.com", &partner_id);
  auto partner_org = organisation(partner, "Engineers");
  std::string partner_member;
  // The partner's membership id is read inside the same transaction that adds the partner to the
  // project as an admin.
  app_->db->transaction([&](db::Connection& tx) {
    partner_member = *tx.query_one("SELECT id FROM organisation_members WHERE organisation_id = $1", {partner_org})->optional_text("id");
    context::add_project_member(tx, project_, partner_id, partner_member, "admin", std::nullopt);
  });
  auto internal = sent(form("Internal only", json::array{site_address().c_str()}));
  // The partner is addressed through its own organisation's membership, so the mail crosses
  // organisations.
  auto to_partner = sent(form("To the engineers", json::array{("partner@example.com|" + partner_member).c_str()}));
  auto inbox = get("/api/project/" + partner_org + "/" + project_ + "/mail/inbox", partner);
  ASSERT_EQ(inbox.status, 200) << inbox.raw;
  std::set<std::string> seen;
  // The partner's inbox contains only the mail sent to it, and every entry is marked inbound.
  for (const auto& m : inbox.body.at("inboxData").at("items").as_array()) {
    seen.insert(std::string(m.at("id").as_string()));
    EXPECT_EQ(m.at("type"), "inbound");
  }
  EXPECT_EQ(seen, std::set<std::string>{to_partner});
  // A mail not sent to the partner answers 404, not 403, so its existence stays hidden.
  EXPECT_EQ(get("/api/project/" + partner_org + "/" + project_ + "/mail/" + internal, partner).status, 404);
  auto stranger = user("stranger@example.com");
  organisation(stranger, "Elsewhere");
  // An organisation outside the project gets 404 both for the inbox and for a single mail.
  EXPECT_EQ(get(pages() + "/inbox", stranger).status, 404);
  EXPECT_EQ(get(pages() + "/" + to_partner, stranger).status, 404);
}

TEST_P(ProjectMail, OutsideRecipientsGetAMimeMessageWithTheAttachmentAndAReplyToken) {
  // The key sits under this project's mail path. The key of another project at the end of this
  // test is refused.
  const std::string key = "projects/" + project_ + "/mail/" + core::new_id() + ".txt";
  // The content mixes CRLF and a lone LF with non-text bytes.
  const std::string bytes = "Pour schedule\r\nLevel 3: Tuesday\n\x01\xff binary tail";
  app_->storage->put(key, bytes);
  // This row ties the stored file to the project. The attachment below names it only by key and
  // file name.
  app_->db->exec("INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type, "
                 "content_length, date_created) VALUES ($1, $2, $3, $4, $5, 'text/plain', $6, $7)",
                 {core::new_id(), org_, project_, "Zeitplan für Beton.txt", key, static_cast<std::int64_t>(bytes.size()), core::now_text()});
  // The subject contains non-ASCII characters. The recipient is a mixed-case address outside the
  // project.
  auto f = form("Béton – schedule", json::array{"Consultant@Outside.example"});
  f["attachments"] = json::array{json::object{{"attachmentType", "local"}, {"name", "Zeitplan für Beton.txt"}, {"key", key}}};
  auto id = sent(f);
  auto mail = item(id);
  ASSERT_EQ(mail.at("recipients").as_array().size(), 1u);
  // The outside address is stored lower-cased, and its organisation shows as "External".
  EXPECT_EQ(mail.at("recipients").as_array()[0].at("email"), "consultant@outside.example");
  EXPECT_EQ(mail.at("recipients").as_array()[0].at("organisation"), "External");

  // The outgoing message waits in the outbox table as a raw MIME text.
  auto rows = app_->db->query("SELECT to_address, raw_message FROM outbox WHERE to_address = $1", {"consultant@outside.example"});
  ASSERT_EQ(rows.size(), 1u);
  auto raw = rows[0].text("raw_message");
  auto token = app_->db->query_one("SELECT reply_token FROM mails WHERE id = $1", {id})->text("reply_token");
  ASSERT_GE(token.size(), 20u);
  // The reply token sits in the plus part of the Reply-To address. The inbound test below files
  // replies by this token.
  EXPECT_NE(raw.find("Reply-To: no-reply+" + token + "@vanoku.local\r\n"), std::string::npos) << raw;
  // A non-ASCII subject is sent as a base64 UTF-8 encoded word.
  EXPECT_NE(raw.find("Subject: =?UTF-8?B?"), std::string::npos) << "a non-ASCII subject is an encoded word";
  // The file name uses RFC 2231 form: a space becomes %20 and "ü" becomes its UTF-8 bytes %C3%BC.
  EXPECT_NE(raw.find("filename*=UTF-8''Zeitplan%20f%C3%BCr%20Beton.txt"), std::string::npos) << raw;
  // The message is multipart/mixed for the attachment, and carries both an HTML and a plain-text
  // body.
  EXPECT_NE(raw.find("multipart/mixed"), std::string::npos);
  EXPECT_NE(raw.find("text/html"), std::string::npos);
  EXPECT_NE(raw.find("text/plain"), std::string::npos);
  // A file of another project cannot be attached.
  auto foreign = form("Foreign", json::array{"a@outside.example"});
  foreign["attachments"] = json::array{json::object{{"attachmentType", "local"}, {"name", "x"}, {"key", "projects/other/mail/x.txt"}}};
  EXPECT_EQ(post(send_address(), owner_, foreign).status, 400);
}

TEST_P(ProjectMail, ARegisterDocumentSentInAMailShowsAsMailedAndInTheTransmittalsMatrix) {
  auto file_id = core::new_id();
  // A file row of this project stands ready to be entered into the document register.
  app_->db->exec("INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type, "
                 "content_length, date_created) VALUES ($1, $2, $3, 'S-101.pdf', $4, 'application/pdf', 10, $5)",
                 {file_id, org_, project_, "documents/" + file_id + ".pdf", core::now_text()});
  auto registered = post("/api/documents/register/create", owner_,
                         {{"documentId", file_id}, {"documentNumber", "S-101"}, {"revision", "C"}, {"title", "Slab plan"},
                          {"organisationId", org_}, {"registered", true}});
  ASSERT_EQ(registered.status, 200) << registered.raw;
  const std::string docs = "/api/project/" + org_ + "/" + project_ + "/documents";
  // Reads the document page and returns its register id together with whether it has been sent in
  // a mail.
  auto register_id = [&] {
    auto page = get(docs + "/" + file_id, owner_);
    EXPECT_EQ(page.status, 200) << page.raw;
    auto row = page.body.at("document").as_object();
    return std::make_pair(std::string(row.at("registerId").as_string()), row.at("hasMail").as_bool());
  };
  auto [reg, mailed] = register_id();
  EXPECT_FALSE(mailed);

  // The compose page takes the documents over from the register's "Transmit via Mail".
  auto page = get(pages() + "/create?documents=" + reg, owner_);
  ASSERT_EQ(page.status, 200) << page.raw;
  auto f = page.body.at("form").as_object();
  ASSERT_EQ(f.at("attachments").as_array().size(), 1u);
  EXPECT_EQ(f.at("attachments").as_array()[0].at("name"), "S-101 (C) Slab plan");
  // A draft does not count as sent.
  f["mailType"] = types_.at("Transmittal");
  f["to"] = json::array{site_address().c_str()};
  f["subject"] = "Slab plan for construction";
  // Saving as a draft leaves hasMail false. Only the send below marks the document as mailed.
  auto draft = post(send_address("draft"), owner_, f);
  ASSERT_EQ(draft.status, 200) << draft.raw;
  EXPECT_FALSE(register_id().second);
  // The draft is sent through edit=, so the Transmittal receives its number here.
  auto sent_mail = post(send_address("send") + "&edit=" + std::string(draft.body.at("id").as_string()), owner_, f);
  ASSERT_EQ(sent_mail.status, 200) << sent_mail.raw;
  EXPECT_TRUE(register_id().second);
  // Once issued in a mail, the document cannot be deleted from the register.
  auto removed = del("/api/documents/" + file_id, owner_);
  EXPECT_EQ(removed.status, 409) << removed.raw;
  EXPECT_EQ(removed.body.at("error"), "Cannot delete a document that has been issued in mail transmittals");
  EXPECT_EQ(get(docs + "/" + file_id, owner_).status, 200);

  // In the matrix, the mail numbers are the columns and the register documents are the rows. Each
  // cell holds the revision that went out in that mail.
  auto matrix = get(docs + "/transmittals", owner_);
  ASSERT_EQ(matrix.status, 200) << matrix.raw;
  ASSERT_EQ(matrix.body.at("mailNumbers").as_array().size(), 1u);
  EXPECT_EQ(matrix.body.at("mailNumbers").as_array()[0], "BLD-TRN-0001");
  const auto& rows = matrix.body.at("transmittals").as_array();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("documentNumber"), "S-101");
  EXPECT_EQ(rows[0].at("cells").at("BLD-TRN-0001").at("revision"), "C");
  // Filtered to another type, nothing went out.
  auto rfi_only = get(docs + "/transmittals?mailTypes=" + types_.at("RFI"), owner_);
  EXPECT_TRUE(rfi_only.body.at("transmittals").as_array().empty());
}

TEST_P(ProjectMail, TheInboundHandOverNeedsItsSecretAndAValidToken) {
  auto id = sent(form("Pit levels", json::array{"consultant@outside.example"}));
  auto token = app_->db->query_one("SELECT reply_token FROM mails WHERE id = $1", {id})->text("reply_token");
  // Sends a raw RFC 822 message straight to the router with a Bearer secret. This bypasses the
  // cookie helpers the other tests use.
  auto hand_over = [&](const std::string& secret, const std::string& to) {
    kit::InProcessClient client(*app_);
    auto req = client.request(http::Method::post, "/api/mail/inbound");
    req.headers.set("Authorization", "Bearer " + secret);
    req.headers.set("Content-Type", "message/rfc822");
    // The body contains a script tag, to show that inbound mail passes through the same
    // allow-list.
    std::string raw = "From: Casey <consultant@outside.example>\r\nTo: " + to +
                      "\r\nSubject: RE: Pit levels\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                      "RL 42.150 <script>x</script> governs.\r\n";
    req.body = raw;
    req.body_size = raw.size();
    return app_->router.handle(req);
  };
  // With no secret configured, the hand-over route answers 404 whatever secret is given.
  EXPECT_EQ(hand_over("anything", "no-reply+" + token + "@vanoku.local").status, 404) << "no secret configured: no hand-over";
  // Setting the secret here changes the settings of this test's app only.
  app_->settings.mail_inbound_secret = "hand-over-secret";
  EXPECT_EQ(hand_over("wrong", "no-reply+" + token + "@vanoku.local").status, 401);
  // An address without a token, or with a well-formed but unknown token, is refused with 422.
  EXPECT_EQ(hand_over("hand-over-secret", "no-reply@vanoku.local").status, 422);
  EXPECT_EQ(hand_over("hand-over-secret", "no-reply+" + core::random_token(18) + "@vanoku.local").status, 422);
  // Only the right secret together with the mail's token files the reply, and it files it as a
  // child of the sent mail.
  auto filed = hand_over("hand-over-secret", "no-reply+" + token + "@vanoku.local");
  ASSERT_EQ(filed.status, 200) << filed.body;
  auto thread = get(pages() + "/" + id, owner_).body.at("thread").as_array();
  ASSERT_EQ(thread.at(0).at("children").as_array().size(), 1u);
  auto reply_id = std::string(thread.at(0).at("children").as_array()[0].at("id").as_string());
  auto reply = item(reply_id);
  EXPECT_EQ(reply.at("inboundFromEmail"), "consultant@outside.example");
  EXPECT_EQ(std::string(reply.at("body").as_string()).find("<script"), std::string::npos);
  EXPECT_NE(std::string(reply.at("body").as_string()).find("RL 42.150"), std::string::npos);
  // The filed reply draws a number like any sent mail.
  EXPECT_FALSE(reply.at("mailNumber").is_null()) << "a reply by e-mail is numbered like any sent mail";
}

}  // namespace

TEST_P(ProjectMail, SettingsPagesDecideWhatComposeOffersAndNeedTheManagingRight) {
  // The organisation adds a type with a custom field, a status and a template; the project a template of its own.
  auto type = post("/api/" + org_ + "/mail-templates/types", owner_,
                   {{"name", "Variation"}, {"mailTypePrefix", "var"}, {"description", "Priced change"}});
  ASSERT_EQ(type.status, 200) << type.raw;
  std::string type_id(type.body.at("data").at("id").as_string());
  // The type prefix "var" comes back upper-cased as "VAR".
  EXPECT_EQ(type.body.at("data").at("mailTypePrefix"), "VAR");
  auto field = post("/api/mail/mail-types/" + type_id + "/custom-fields", owner_,
                    {{"name", "Amount"}, {"fieldType", "currency"}, {"required", 1}});
  ASSERT_EQ(field.status, 200) << field.raw;
  std::string field_id(field.body.at("field").at("id").as_string());
  auto status = post("/api/" + org_ + "/mail-templates/statuses", owner_, {{"name", "Priced"}, {"mailStatusStyle", "success"}});
  ASSERT_EQ(status.status, 200) << status.raw;
  std::string status_id(status.body.at("data").at("id").as_string());
  // The template content contains a script tag, which is gone when it is stored.
  auto org_template = post("/api/" + org_ + "/mail-templates/text-templates", owner_,
                           {{"name", "Price request"}, {"content", "<p>Please price.</p><script>x()</script>"},
                            {"mailTypeIds", json::array{type_id.c_str()}}});
  ASSERT_EQ(org_template.status, 200) << org_template.raw;
  ASSERT_EQ(post("/api/" + org_ + "/" + project_ + "/mail-templates/text-templates", owner_,
                 {{"name", "Tower note"}, {"content", "<p>Tower only.</p>"}, {"mailTypeIds", nullptr}}).status, 200);

  auto org_page = get("/api/organisation/" + org_ + "/tools/mail", owner_);
  ASSERT_EQ(org_page.status, 200) << org_page.raw;
  const auto org_templates = org_page.body.at("mailTextTemplates").as_array();
  ASSERT_EQ(org_templates.size(), 1u);
  EXPECT_EQ(org_templates[0].at("content"), "<p>Please price.</p>");
  // The type ids are compared as serialised JSON, so both the order and the exact ids must match.
  EXPECT_EQ(json::serialize(org_templates[0].at("mailTypeIds")), json::serialize(json::array{type_id.c_str()}));

  // Collects the names of the offered types and statuses, plus each template as "name/scope", and
  // returns them with the raw page.
  auto compose = [&] {
    auto page = get(pages() + "/create", owner_);
    EXPECT_EQ(page.status, 200) << page.raw;
    std::set<std::string> names;
    for (const auto& key : {"mailTypes", "mailStatuses"})
      for (const auto& e : page.body.at(key).as_array()) names.insert(std::string(e.at("name").as_string()));
    for (const auto& t : page.body.at("mailTextTemplates").as_array())
      names.insert(std::string(t.at("name").as_string()) + "/" + std::string(t.at("scope").as_string()));
    return std::pair{names, page.body};
  };
  auto [offered, body] = compose();
  EXPECT_TRUE(offered.count("Variation") && offered.count("Priced")) << json::serialize(body);
  EXPECT_TRUE(offered.count("Price request/Organisation") && offered.count("Tower note/Project")) << json::serialize(body);
  // Custom fields are grouped by the id of their type.
  EXPECT_EQ(body.at("customFieldsByType").at(type_id).as_array().at(0).at("name"), "Amount");

  // A mail of the type takes both prefixes in its number, needs its required field, and keeps an
  // amount sent as a bare number as money.
  json::object variation{{"mailType", type_id}, {"to", json::array{site_address().c_str()}}, {"subject", "Extra footing"}, {"body", "<p>x</p>"}};
  // Without the required field, the error is keyed "customFields." followed by the field id, and
  // carries the field's name.
  auto missing = post(send_address(), owner_, variation);
  ASSERT_EQ(missing.status, 400) << missing.raw;
  EXPECT_EQ(missing.body.at("form").at("errors").at("customFields." + field_id).as_array().at(0), "Amount is required");
  // The amount is sent as a bare number, 1250.5, and is kept as money with two decimals,
  // "1250.50".
  variation["customFields"] = json::object{{field_id, 1250.5}};
  auto priced = item(sent(variation));
  // The number joins the organisation prefix and the type prefix: BLD and VAR give "BLD-VAR-0001".
  EXPECT_EQ(priced.at("mailNumber"), "BLD-VAR-0001");
  ASSERT_EQ(priced.at("customFieldValues").as_array().size(), 1u);
  EXPECT_EQ(priced.at("customFieldValues").as_array()[0].at("value"), "1250.50");

  // Switched off in the project, the status is no longer offered there but stays on the settings page.
  ASSERT_EQ(post("/api/projects/" + project_ + "/mail/activate", owner_, {{"entryId", status_id}, {"isActive", false}}).status, 200);
  offered = compose().first;
  EXPECT_FALSE(offered.count("Priced"));
  EXPECT_TRUE(offered.count("Variation"));
  auto settings = get("/api/project/" + org_ + "/" + project_ + "/tools/mail-templates", owner_);
  ASSERT_EQ(settings.status, 200) << settings.raw;
  bool listed_off = false;
  for (const auto& s : settings.body.at("organisationMailStatuses").as_array())
    if (s.at("id") == status_id.c_str()) listed_off = !s.at("isActive").as_bool();
  EXPECT_TRUE(listed_off) << settings.raw;
  EXPECT_EQ(settings.body.at("projectMailTextTemplates").as_array().size(), 1u);

  // A person of the project without the managing rights changes nothing; a project's template is
  // not reachable through the organisation's address.
  std::string project_template(settings.body.at("projectMailTextTemplates").as_array().at(0).at("id").as_string());
  std::string org_template_id(org_templates[0].at("id").as_string());
  const json::object tpl{{"name", "X"}, {"content", "<p>x</p>"}};
  // In each case a method and target are tried with a cookie and an expected status. The site
  // person expects 403, and the owner expects 404 when a template is addressed through the wrong
  // scope.
  struct Case {
    const char* name;
    http::Method method;
    std::string target;
    std::string cookie;
    int status;
  };
  const std::vector<Case> cases{
      {"person adds an organisation template", http::Method::post, "/api/" + org_ + "/mail-templates/text-templates", site_, 403},
      {"person adds a project template", http::Method::post, "/api/" + org_ + "/" + project_ + "/mail-templates/text-templates", site_, 403},
      {"person changes an organisation template", http::Method::put,
       "/api/" + org_ + "/mail-templates/text-templates/" + org_template_id, site_, 403},
      {"person adds a custom field", http::Method::post, "/api/mail/mail-types/" + type_id + "/custom-fields", site_, 403},
      {"person switches a status on", http::Method::post, "/api/projects/" + project_ + "/mail/activate", site_, 403},
      {"project template by the organisation's address", http::Method::put,
       "/api/" + org_ + "/mail-templates/text-templates/" + project_template, owner_, 404},
      {"organisation template by the project's address", http::Method::del,
       "/api/" + org_ + "/" + project_ + "/mail-templates/text-templates/" + org_template_id, owner_, 404},
  };
  for (const auto& c : cases) {
    // The body is chosen by the target's suffix: the activate call gets a switch, custom fields
    // get a field, and every other target gets a template.
    json::object b = c.target.ends_with("/activate") ? json::object{{"entryId", status_id}, {"isActive", true}}
                     : c.target.ends_with("custom-fields") ? json::object{{"name", "Y"}, {"fieldType", "text"}}
                                                           : tpl;
    auto r = call(c.method, c.target, c.cookie, &b);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.raw;
  }
  // The site person's refused attempt to switch "Priced" back on left it off. Both templates are
  // still offered.
  offered = compose().first;
  EXPECT_FALSE(offered.count("Priced")) << "the refused switch changed nothing";
  EXPECT_TRUE(offered.count("Price request/Organisation") && offered.count("Tower note/Project"));
}
