// Meetings through the real router and a real SQLite database: numbers per type stay distinct and
// gap-free under concurrent creation; other organisations reach nothing; issued minutes are
// read-only; follow-ups carry open items with their original numbers and the marked attachments;
// calendar files are folded and escaped.
#include "app.hpp"
#include "auth/sessions.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "documents/meetings/calendar.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace json = boost::json;
using namespace vanoku;

namespace {

class Meetings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vanoku-meetings-" + core::new_id());
    app_ = make_app(core::parse_settings({"--data-dir", dir_.string(), "--public-web-url", "http://127.0.0.1:9"}));
    owner_ = user("owner@example.com");
    org_ = post("/api/organisations", owner_, {{"name", "Builder"}, {"countryCode", "AU"}}).body.at("organisationId").as_string().c_str();
    project_ = post("/api/add-project", owner_, {{"name", "Tower"}, {"organisationId", org_}}).body.at("projectId").as_string().c_str();
    auto type = post("/api/organisation/" + org_ + "/tools/meetings/meeting-types", owner_,
                     {{"name", "Site Meeting"}, {"prefix", "SM"}});
    EXPECT_EQ(type.status, 200) << json::serialize(type.body);
    type_ = type.body.at("data").at("id").as_string().c_str();
    base_ = "/api/meetings/" + org_ + "/" + project_;
  }
  void TearDown() override {
    app_.reset();
    std::filesystem::remove_all(dir_);
  }

  struct Reply {
    int status;
    json::object body;
    std::string raw;
  };

  Reply call(http::Method method, const std::string& target, const std::string& cookie, const json::object* body = nullptr) {
    http::Request req;
    req.method = method;
    req.target = target;
    auto q = target.find('?');
    req.path = target.substr(0, q);
    if (q != std::string::npos) req.query_params = http::parse_query(target.substr(q + 1));
    if (body) {
      req.body = json::serialize(*body);
      req.body_size = req.body.size();
      req.headers.set("Content-Type", "application/json");
    }
    req.headers.set("Cookie", cookie);
    req.remote_address = "10.0.0.1";
    http::Response res = app_->router.handle(req);
    json::error_code ec;
    auto v = json::parse(res.body, ec);
    return {res.status, !ec && v.is_object() ? v.as_object() : json::object{}, res.body};
  }
  Reply get(const std::string& t, const std::string& c) { return call(http::Method::get, t, c); }
  Reply post(const std::string& t, const std::string& c, const json::object& b) { return call(http::Method::post, t, c, &b); }
  Reply patch(const std::string& t, const std::string& c, const json::object& b) { return call(http::Method::patch, t, c, &b); }

  std::string user(const std::string& email) {
    auto id = core::new_id();
    app_->db->exec("INSERT INTO users (id, email, name, email_verified_at, created_at) VALUES ($1, $2, '', $3, $3)",
                   {id, email, core::now_text()});
    http::Response res;
    auth::start_session(*app_, res, id);
    std::string cookie(res.headers.get("Set-Cookie"));
    return cookie.substr(0, cookie.find(';'));
  }

  std::string create(const std::string& title) {
    auto r = post(base_, owner_, {{"meetingTypeId", type_}, {"title", title}, {"meetingDate", "2026-03-16"}});
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.status == 200 ? std::string(r.body.at("data").at("id").as_string()) : "";
  }

  std::filesystem::path dir_;
  std::unique_ptr<App> app_;
  std::string owner_, org_, project_, type_, base_;
};

TEST_F(Meetings, ConcurrentCreationGivesDistinctGapFreeNumbers) {
  constexpr int kThreads = 6, kEach = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) create("Meeting " + std::to_string(t) + "." + std::to_string(i));
    });
  for (auto& t : threads) t.join();
  auto list = get(base_, owner_).body.at("meetings").as_array();
  std::vector<std::int64_t> numbers;
  for (const auto& m : list) numbers.push_back(m.at("meetingNumber").as_int64());
  std::sort(numbers.begin(), numbers.end());
  ASSERT_EQ(numbers.size(), std::size_t(kThreads * kEach));
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], std::int64_t(i + 1));
}

TEST_F(Meetings, OtherOrganisationsAndMissingPermissionsAreRefused) {
  auto id = create("Kick-off");
  auto stranger = user("stranger@example.com");
  post("/api/organisations", stranger, {{"name", "Elsewhere"}, {"countryCode", "AU"}});
  EXPECT_EQ(get(base_, stranger).status, 404);
  EXPECT_EQ(get(base_ + "/" + id + "/page-data", stranger).status, 404);
  EXPECT_EQ(post(base_, stranger, {{"meetingTypeId", type_}, {"title", "x"}, {"meetingDate", "2026-03-16"}}).status, 404);
  EXPECT_EQ(get(base_ + "/" + id + "/ics", stranger).status, 404);
}

TEST_F(Meetings, InvalidFormsAnswerFieldErrors) {
  auto r = post(base_, owner_, {{"meetingTypeId", ""}, {"title", ""}, {"meetingDate", "2026-02-30"}});
  ASSERT_EQ(r.status, 400) << r.raw;
  const auto& errors = r.body.at("form").at("errors").as_object();
  EXPECT_EQ(errors.at("meetingTypeId").as_array()[0], "Meeting type is required.");
  EXPECT_EQ(errors.at("title").as_array()[0], "Title is required.");
  EXPECT_EQ(errors.at("meetingDate").as_array()[0], "Please select a valid date.");
  EXPECT_EQ(r.body.at("error"), "Please fill in all required fields.");
}

TEST_F(Meetings, FollowUpCarriesOpenItemsAndMarkedAttachmentsAndIssuedMinutesAreReadOnly) {
  auto first = create("Coordination");
  auto open = post(base_ + "/" + first + "/items", owner_, {{"description", "Confirm crane hire"}});
  ASSERT_EQ(open.status, 200) << open.raw;
  auto closed = post(base_ + "/" + first + "/items", owner_, {{"description", "Done already"}, {"status", "closed"}});
  ASSERT_EQ(closed.status, 200);
  auto doc_id = core::new_id();
  app_->db->exec("INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type, "
                 "content_length, date_created) VALUES ($1, $2, $3, 'plan.pdf', $4, 'application/pdf', 10, $5)",
                 {doc_id, org_, project_, "projects/" + project_ + "/plan.pdf", core::now_text()});
  auto att = post(base_ + "/" + first + "/attachments", owner_, {{"referenceType", "file"}, {"referenceId", doc_id}});
  ASSERT_EQ(att.status, 200) << att.raw;
  EXPECT_EQ(att.body.at("data").at("fileName"), "plan.pdf");
  post(base_ + "/" + first + "/attachments", owner_, {{"referenceType", "file"}, {"referenceId", doc_id}});
  EXPECT_EQ(patch(base_ + "/" + first + "/attachments", owner_,
                  {{"attachmentId", att.body.at("data").at("id")}, {"carryForward", true}}).status, 200);

  ASSERT_EQ(patch(base_ + "/" + first, owner_, {{"status", "minutes"}}).status, 200);
  EXPECT_EQ(post(base_ + "/" + first + "/items", owner_, {{"description", "Too late"}}).status, 403);
  EXPECT_EQ(patch(base_ + "/" + first, owner_, {{"meetingTypeId", type_}, {"title", "x"}, {"meetingDate", "2026-03-16"}}).status, 403);

  auto next = post(base_ + "/" + first + "/follow-up", owner_, {});
  ASSERT_EQ(next.status, 200) << next.raw;
  auto page = get(base_ + "/" + std::string(next.body.at("id").as_string()) + "/page-data", owner_).body;
  EXPECT_EQ(page.at("meeting").at("meetingNumber"), 2);
  const auto& items = page.at("items").as_array();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].at("description"), "Confirm crane hire");
  EXPECT_EQ(items[0].at("originMeetingNumber"), 1);
  EXPECT_EQ(items[0].at("sourceItemId"), open.body.at("id"));
  const auto& attachments = page.at("attachments").as_array();
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].at("carryForward"), true);
}

TEST_F(Meetings, GlobalSearchFindsMeetingsByTitleAndNumber) {
  auto id = create("Crane coordination");
  for (const std::string q : {"crane", "sm-1"}) {
    auto r = get("/api/search?q=" + q + "&organisationId=" + org_ + "&projectId=" + project_, owner_);
    ASSERT_EQ(r.status, 200) << r.raw;
    const auto& found = r.body.at("results").at("meetings").as_array();
    ASSERT_EQ(found.size(), 1u) << q;
    EXPECT_EQ(found[0].at("title"), "SM-1 Crane coordination");
    EXPECT_EQ(found[0].at("url"), ("/meetings/" + id).c_str());
  }
}

TEST(MeetingCalendar, FoldsEscapesAndConvertsToUtc) {
  meetings::CalendarEvent e{.uid = "m1@vanoku",
                            .stamp_utc = "2026-03-01T10:00:00.000Z",
                            .date = "2026-01-15",
                            .start_time = "09:30",
                            .end_time = "11:00",
                            .time_zone = "Australia/Sydney",
                            .summary = "SM-3 Site; walk, north",
                            .location = "Level 2\nGate 4",
                            .description = std::string(100, 'x'),
                            .frequency = "fortnightly"};
  auto text = meetings::calendar_file(e);
  // 09:30 in Sydney's summer (UTC+11) is 22:30 UTC the day before.
  EXPECT_NE(text.find("DTSTART:20260114T223000Z\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DTEND:20260115T000000Z\r\n"), std::string::npos);
  EXPECT_NE(text.find("DTSTAMP:20260301T100000Z\r\n"), std::string::npos);
  EXPECT_NE(text.find("RRULE:FREQ=WEEKLY;INTERVAL=2\r\n"), std::string::npos);
  EXPECT_NE(text.find("SUMMARY:SM-3 Site\\; walk\\, north\r\n"), std::string::npos);
  EXPECT_NE(text.find("LOCATION:Level 2\\nGate 4\r\n"), std::string::npos);
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 75u);
    start = end + 2;
  }
  EXPECT_EQ(meetings::utc_offset("Australia/Sydney", 1784000000), 36000);  // July: standard time
  EXPECT_EQ(meetings::utc_offset("../etc/passwd", 0), 0);
}

}  // namespace
