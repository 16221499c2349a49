// Meetings through the real router on SQLite and PostgreSQL: numbers per type stay distinct and
// gap-free under concurrent creation; other organisations reach nothing; issued minutes are
// read-only; follow-ups carry open items with their original numbers and the marked attachments;
// only the latest meeting of a series is deleted; people who switched meeting e-mails off are
// marked; a scanned sign-in records the person's attendance; calendar files are folded and escaped.
#include "app.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "documents/meetings/calendar.hpp"
#include "tests/support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <latch>
#include <map>
#include <thread>

namespace json = boost::json;
using namespace vanoku;

namespace {

// Each case runs on SQLite and, when the test cluster is up, on PostgreSQL.
class Meetings : public vanoku::testing::RouterTest {
 protected:
  // When the base SetUp skipped this run, no fixture data is created. Otherwise each case starts
  // with one owner, organisation, project and meeting type, and base_ is the meetings API root for
  // that organisation and project.
  void SetUp() override {
    RouterTest::SetUp();
    if (IsSkipped()) return;
    owner_ = user("owner@example.com");
    org_ = organisation(owner_, "Builder");
    project_ = project(owner_, org_, "Tower");
    type_ = meeting_type("Site Meeting", "SM");
    base_ = "/api/meetings/" + org_ + "/" + project_;
  }

  // A failed creation is reported without stopping the test. The at calls then throw if the reply
  // has no data id.
  std::string meeting_type(const std::string& name, const std::string& prefix) {
    auto type = post("/api/organisation/" + org_ + "/tools/meetings/meeting-types", owner_, {{"name", name}, {"prefix", prefix}});
    EXPECT_EQ(type.status, 200) << type.raw;
    return std::string(type.body.at("data").at("id").as_string());
  }

  // An empty type means the fixture's own type. A non-200 reply returns an empty id instead of
  // throwing.
  std::string create(const std::string& title, const std::string& type = "") {
    auto r = post(base_, owner_, {{"meetingTypeId", type.empty() ? type_ : type}, {"title", title}, {"meetingDate", "2026-03-16"}});
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.status == 200 ? std::string(r.body.at("data").at("id").as_string()) : "";
  }

  // Returns the value used as the requester in later calls. The optional pointers receive the
  // person's user id and organisation-user id.
  std::string person(const std::string& email, std::string* user_id = nullptr, std::string* org_user_id = nullptr) {
    return project_person(email, org_, project_, user_id, org_user_id);
  }

  std::string owner_, org_, project_, type_, base_;
};

// Each case runs twice: the boolean goes to RouterTest, and database_name names each run.
INSTANTIATE_TEST_SUITE_P(Databases, Meetings, ::testing::Values(false, true), vanoku::testing::database_name);

TEST_P(Meetings, ConcurrentCreationGivesDistinctGapFreeNumbers) {
  // Every round is a new type whose first meetings are created at once, so the threads also race
  // to start its counter.
  constexpr int kThreads = 6, kEach = 3, kRounds = 4;
  std::map<std::string, std::vector<std::int64_t>> numbers;
  for (int round = 0; round < kRounds; ++round) {
    // The prefixes run SA to SD, one per round.
    auto type = meeting_type("Series " + std::to_string(round), std::string("S") + char('A' + round));
    // No thread creates anything until all six have arrived, so the first creations of each type
    // really overlap.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int i = 0; i < kEach; ++i) create("Meeting " + std::to_string(t) + "." + std::to_string(i), type);
      });
    for (auto& t : threads) t.join();
  }
  auto list = get(base_, owner_);
  for (const auto& m : list.body.at("meetings").as_array())
    numbers[std::string(m.at("meetingTypeId").as_string())].push_back(m.at("meetingNumber").as_int64());
  // Exactly four types appear, because the fixture's own type has no meetings in this case.
  ASSERT_EQ(numbers.size(), std::size_t(kRounds));
  for (auto& [type, got] : numbers) {
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), std::size_t(kThreads * kEach));
    // After sorting, the 18 numbers of a type must read 1 to 18. That one check rules out both
    // duplicates and gaps.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], std::int64_t(i + 1)) << type;
  }
}

TEST_P(Meetings, OtherOrganisationsAndMissingPermissionsAreRefused) {
  auto id = create("Kick-off");
  auto stranger = user("stranger@example.com");
  // The stranger gets an organisation of its own, so the refusals cannot come from having none.
  // Every route answers 404, including the calendar file.
  post("/api/organisations", stranger, {{"name", "Elsewhere"}, {"countryCode", "AU"}});
  EXPECT_EQ(get(base_, stranger).status, 404);
  EXPECT_EQ(get(base_ + "/" + id + "/page-data", stranger).status, 404);
  EXPECT_EQ(post(base_, stranger, {{"meetingTypeId", type_}, {"title", "x"}, {"meetingDate", "2026-03-16"}}).status, 404);
  EXPECT_EQ(get(base_ + "/" + id + "/ics", stranger).status, 404);
}

TEST_P(Meetings, InvalidFormsAnswerFieldErrors) {
  // The form has an empty type, an empty title and the thirtieth of February. Each field's errors
  // come back as a list keyed by the field name.
  auto r = post(base_, owner_, {{"meetingTypeId", ""}, {"title", ""}, {"meetingDate", "2026-02-30"}});
  ASSERT_EQ(r.status, 400) << r.raw;
  const auto& errors = r.body.at("form").at("errors").as_object();
  EXPECT_EQ(errors.at("meetingTypeId").as_array()[0], "Meeting type is required.");
  EXPECT_EQ(errors.at("title").as_array()[0], "Title is required.");
  EXPECT_EQ(errors.at("meetingDate").as_array()[0], "Please select a valid date.");
  EXPECT_EQ(r.body.at("error"), "Please fill in all required fields.");
}

TEST_P(Meetings, FollowUpCarriesOpenItemsAndMarkedAttachmentsAndIssuedMinutesAreReadOnly) {
  auto first = create("Coordination");
  auto open = post(base_ + "/" + first + "/items", owner_, {{"description", "Confirm crane hire"}});
  ASSERT_EQ(open.status, 200) << open.raw;
  auto closed = post(base_ + "/" + first + "/items", owner_, {{"description", "Done already"}, {"status", "closed"}});
  ASSERT_EQ(closed.status, 200);
  auto doc_id = core::new_id();
  // The file row is inserted directly, so attaching needs no upload.
  app_->db->exec("INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type, "
                 "content_length, date_created) VALUES ($1, $2, $3, 'plan.pdf', $4, 'application/pdf', 10, $5)",
                 {doc_id, org_, project_, "projects/" + project_ + "/plan.pdf", core::now_text()});
  auto att = post(base_ + "/" + first + "/attachments", owner_, {{"referenceType", "file"}, {"referenceId", doc_id}});
  ASSERT_EQ(att.status, 200) << att.raw;
  EXPECT_EQ(att.body.at("data").at("fileName"), "plan.pdf");
  // The same file is attached a second time, and that reply is ignored. Only the first attachment
  // is marked to carry forward, and the follow-up holds exactly one attachment, flagged
  // carryForward.
  post(base_ + "/" + first + "/attachments", owner_, {{"referenceType", "file"}, {"referenceId", doc_id}});
  EXPECT_EQ(patch(base_ + "/" + first + "/attachments", owner_,
                  {{"attachmentId", att.body.at("data").at("id")}, {"carryForward", true}}).status, 200);

  // Issuing the minutes locks the meeting: adding an item and editing both answer 403.
  ASSERT_EQ(patch(base_ + "/" + first, owner_, {{"status", "minutes"}}).status, 200);
  EXPECT_EQ(post(base_ + "/" + first + "/items", owner_, {{"description", "Too late"}}).status, 403);
  EXPECT_EQ(patch(base_ + "/" + first, owner_, {{"meetingTypeId", type_}, {"title", "x"}, {"meetingDate", "2026-03-16"}}).status, 403);

  // The follow-up reply carries its id at the top level, not under data as create does.
  auto next = post(base_ + "/" + first + "/follow-up", owner_, {});
  ASSERT_EQ(next.status, 200) << next.raw;
  auto page = get(base_ + "/" + std::string(next.body.at("id").as_string()) + "/page-data", owner_).body;
  EXPECT_EQ(page.at("meeting").at("meetingNumber"), 2);
  const auto& items = page.at("items").as_array();
  // Only the open item carries over. The closed one stays behind, and the carried item keeps the
  // number of the meeting it came from and a link to its source item.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].at("description"), "Confirm crane hire");
  EXPECT_EQ(items[0].at("originMeetingNumber"), 1);
  EXPECT_EQ(items[0].at("sourceItemId"), open.body.at("id"));
  const auto& attachments = page.at("attachments").as_array();
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].at("carryForward"), true);
}

TEST_P(Meetings, ActionsComeWithTheAgendaOfTheirMeetings) {
  // Sections are linked by client ids: the second section's parentId names the first.
  json::array sections{json::object{{"id", "a"}, {"name", "Safety"}, {"parentId", nullptr}, {"sortOrder", "1"}},
                       json::object{{"id", "b"}, {"name", "Cranes"}, {"parentId", "a"}, {"sortOrder", "1"}}};
  auto tmpl = post("/api/organisation/" + org_ + "/tools/meetings/" + type_ + "/template", owner_,
                   {{"name", "Agenda"}, {"sections", sections}});
  ASSERT_EQ(tmpl.status, 200) << tmpl.raw;
  auto id = create("Coordination");
  // The meeting created after the template carries its sections. The child's parentId is compared
  // with the parent's id in the reply rather than the client id a, so the ids sent need not
  // survive.
  auto r = get(base_ + "/actions", owner_);
  ASSERT_EQ(r.status, 200) << r.raw;
  std::map<std::string, json::object> by_name;
  for (const auto& s : r.body.at("sections").as_array()) by_name[std::string(s.at("name").as_string())] = s.as_object();
  ASSERT_EQ(by_name.size(), 2u);
  EXPECT_EQ(by_name["Safety"].at("meetingId"), id.c_str());
  EXPECT_TRUE(by_name["Safety"].at("parentId").is_null());
  EXPECT_EQ(by_name["Cranes"].at("parentId"), by_name["Safety"].at("id"));
  EXPECT_EQ(by_name["Cranes"].at("sortOrder"), "1");
}

TEST_P(Meetings, GlobalSearchFindsMeetingsByTitleAndNumber) {
  auto id = create("Crane coordination");
  // The word crane matches the title. sm-1 matches the display number, built from the prefix SM
  // and the number 1, in lower case.
  for (const std::string q : {"crane", "sm-1"}) {
    auto r = get("/api/search?q=" + q + "&organisationId=" + org_ + "&projectId=" + project_, owner_);
    ASSERT_EQ(r.status, 200) << r.raw;
    const auto& found = r.body.at("results").at("meetings").as_array();
    ASSERT_EQ(found.size(), 1u) << q;
    EXPECT_EQ(found[0].at("title"), "SM-1 Crane coordination");
    EXPECT_EQ(found[0].at("url"), ("/meetings/" + id).c_str());
    // The date travels as a calendar date of its own, for the page to show in the user's format.
    EXPECT_EQ(found[0].at("date"), "2026-03-16");
    // The subtitle holds no year, so the date appears only in its own field.
    EXPECT_EQ(std::string_view(found[0].at("subtitle").as_string()).find("2026"), std::string_view::npos);
  }
}

// The register is one statement for its meetings however many there are; each meeting in it has the
// members and values of its own page, latest date first (then the higher number), and the latest
// meeting of each type is marked.
TEST_P(Meetings, TheRegisterTakesTheSameStatementsForThirtyMeetingsAsForThree) {
  auto safety = meeting_type("Safety", "SF");
  auto add = [&](int i) {
    char date[11];
    // Month 1 + i % 4 stays between 1 and 4, and day 1 + 7i % 28 stays between 1 and 28, so every
    // date is valid. For example, i = 5 gives month 2 and day 8. Eleven bytes hold the ten
    // characters and the terminating null.
    std::snprintf(date, sizeof date, "2026-%02d-%02d", 1 + i % 4, 1 + (i * 7) % 28);
    // Every third meeting (i = 0, 3, 6 and so on) goes to the safety type: 10 of the 30, against
    // 20 of the fixture type. Titles with a quote, a newline and a tab test that text passes
    // through unchanged. Odd i get a location; even i get null.
    auto r = post(base_, owner_, {{"meetingTypeId", i % 3 ? type_ : safety}, {"title", "Walk \"" + std::to_string(i) + "\"\n\t"},
                                  {"meetingDate", date}, {"location", i % 2 ? json::value("Site office") : json::value(nullptr)}});
    ASSERT_EQ(r.status, 200) << r.raw;
  };
  // The difference in statements_run counts only the statements of this one request.
  auto register_reply = [&](std::uint64_t& statements) {
    auto before = app_->db->statements_run();
    auto reply = get(base_, owner_);
    statements = app_->db->statements_run() - before;
    EXPECT_EQ(reply.status, 200) << reply.raw;
    return reply;
  };
  for (int i = 0; i < 3; ++i) add(i);
  std::uint64_t few = 0, many = 0;
  register_reply(few);
  for (int i = 3; i < 30; ++i) add(i);
  auto reply = register_reply(many);
  // Equal counts for 3 and for 30 meetings show that no statement runs per meeting.
  EXPECT_EQ(many, few);
  EXPECT_LE(many, 5u) << "the session, the project access (three statements) and the register";

  const auto& meetings = reply.body.at("meetings").as_array();
  ASSERT_EQ(meetings.size(), 30u);
  std::map<std::string, std::int64_t> latest;
  for (const auto& m : meetings) {
    auto& n = latest[std::string(m.at("meetingTypeId").as_string())];
    n = std::max(n, m.at("meetingNumber").as_int64());
  }
  for (std::size_t i = 0; i < meetings.size(); ++i) {
    auto m = meetings[i].as_object();
    if (i > 0) {
      const auto& before = meetings[i - 1].as_object();
      // Pairs compare date first, then number. ISO date strings sort correctly as text, so each
      // meeting must not be later than the one before it.
      auto key = [](const json::object& o) { return std::pair{std::string(o.at("meetingDate").as_string()), o.at("meetingNumber").as_int64()}; };
      EXPECT_GE(key(before), key(m)) << "meeting " << i << " is out of order";  // types may share a date and a number
    }
    // The flag must be true exactly for the highest number of the meeting's type.
    EXPECT_EQ(m.at("isMostRecent").as_bool(), latest[std::string(m.at("meetingTypeId").as_string())] == m.at("meetingNumber").as_int64());
    // page-data holds isMostRecent at its top level, not inside meeting. Erasing the flag lets the
    // whole register entry be compared with the page's meeting object.
    m.erase("isMostRecent");
    auto page = get(base_ + "/" + std::string(m.at("id").as_string()) + "/page-data", owner_);
    EXPECT_EQ(json::value(m), page.body.at("meeting")) << "meeting " << i;
  }
  EXPECT_EQ(reply.body.at("canManage"), true);
  EXPECT_EQ(reply.body.at("canCreate"), true);
}

TEST_P(Meetings, OnlyTheLatestMeetingOfASeriesIsDeleted) {
  auto first = create("Coordination 1"), second = create("Coordination 2"), third = create("Coordination 3");
  auto other = create("Safety walk", meeting_type("Safety", "SF"));
  auto latest_flags = [&] {
    std::map<std::string, bool> out;
    auto reply = get(base_, owner_);  // held: the loop walks into it
    for (const auto& m : reply.body.at("meetings").as_array())
      out[std::string(m.at("id").as_string())] = m.at("isMostRecent").as_bool();
    return out;
  };
  // The third coordination meeting and the single safety meeting each lead their own type.
  EXPECT_EQ(latest_flags(), (std::map<std::string, bool>{{first, false}, {second, false}, {third, true}, {other, true}}));

  for (const auto& earlier : {first, second}) {
    auto refused = del(base_ + "/" + earlier, owner_);
    EXPECT_EQ(refused.status, 409) << refused.raw;
    EXPECT_EQ(refused.body.at("error"), "Only the most recent meeting of a series can be deleted. Delete the later meetings first.");
  }
  // The refused deletions left the first meeting in place.
  EXPECT_EQ(get(base_ + "/" + first + "/page-data", owner_).status, 200);
  ASSERT_EQ(del(base_ + "/" + third, owner_).status, 200);
  // Once the third is gone, the second becomes the latest of its series.
  EXPECT_EQ(get(base_ + "/" + second + "/page-data", owner_).body.at("isMostRecent"), true);
  EXPECT_EQ(latest_flags(), (std::map<std::string, bool>{{first, false}, {second, true}, {other, true}}));
  EXPECT_EQ(del(base_ + "/" + second, owner_).status, 200);
  EXPECT_EQ(del(base_ + "/" + first, owner_).status, 200);
  // Numbers are never handed out twice, even after deletions.
  auto next = create("Coordination 4");
  // Meetings 1 to 3 were deleted, yet the next number is 4.
  EXPECT_EQ(get(base_ + "/" + next + "/page-data", owner_).body.at("meeting").at("meetingNumber"), 4);
}

TEST_P(Meetings, PeopleWhoSwitchedMeetingEmailsOffAreMarked) {
  std::string quiet_id, partial_id;
  auto quiet = person("quiet@example.com", &quiet_id);
  auto partial = person("partial@example.com", &partial_id);
  const std::string prefs = "/api/settings/preferences/notification-preferences";
  ASSERT_EQ(patch(prefs, quiet, {{"meetings", {{"minutesIssued", false}, {"scheduled", false}}}}).status, 200);
  // This second patch adds a key and a group without removing the earlier keys, as the merged
  // preferences read back next show.
  ASSERT_EQ(patch(prefs, quiet, {{"meetings", {{"actionItemAssigned", false}}}, {"mail", {{"newMail", true}}}}).status, 200);
  ASSERT_EQ(patch(prefs, partial, {{"meetings", {{"minutesIssued", false}}}}).status, 200);
  EXPECT_EQ(get(prefs, quiet).body.at("notificationPreferences"),
            json::parse(R"({"meetings":{"minutesIssued":false,"scheduled":false,"actionItemAssigned":false},"mail":{"newMail":true}})"));
  // A string where a boolean belongs, or a group that is not an object, is refused, and a request
  // with no session answers 401.
  EXPECT_EQ(patch(prefs, quiet, {{"meetings", {{"scheduled", "off"}}}}).status, 400);
  EXPECT_EQ(patch(prefs, quiet, {{"meetings", true}}).status, 400);
  EXPECT_EQ(get(prefs, "").status, 401);

  auto id = create("Coordination");
  // The create page and the meeting page list only quiet, who switched every meeting setting off.
  // partial, with only minutesIssued off, is not listed.
  for (const auto& path : {base_ + "/create", base_ + "/" + id + "/page-data"}) {
    auto r = get(path, owner_);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(json::serialize(r.body.at("optedOutUserIds")), "[\"" + quiet_id + "\"]") << path;
  }
  // Switching one back on ends the opt-out.
  ASSERT_EQ(patch(prefs, quiet, {{"meetings", {{"scheduled", true}}}}).status, 200);
  // With scheduled back on, quiet has two meeting settings still off and is no longer listed.
  EXPECT_EQ(get(base_ + "/create", owner_).body.at("optedOutUserIds").as_array().size(), 0u);
}

TEST_P(Meetings, AScannedSignInRecordsTheAttendanceOfPeopleOfTheProjectOnly) {
  std::string listed_ou, walk_in_ou;
  auto listed = person("listed@example.com", nullptr, &listed_ou);
  auto walk_in = person("walkin@example.com", nullptr, &walk_in_ou);
  auto r = post(base_, owner_, {{"meetingTypeId", type_}, {"title", "Site walk"}, {"meetingDate", "2026-03-16"},
                                {"attendees", json::array{json::object{{"orgUserId", listed_ou}, {"attendanceStatus", "absent"}}}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  std::string id(r.body.at("data").at("id").as_string());
  // The scan address names only the meeting, not its organisation or project.
  const std::string scan = "/api/meetings/sign-in/" + id;

  auto shown = get(scan, listed);
  ASSERT_EQ(shown.status, 200) << shown.raw;
  EXPECT_EQ(shown.body.at("meeting").at("displayNumber"), "SM-1");
  EXPECT_EQ(shown.body.at("meeting").at("title"), "Site walk");
  EXPECT_EQ(shown.body.at("project").at("name"), "Tower");
  EXPECT_EQ(shown.body.at("organisationId"), org_.c_str());
  EXPECT_EQ(shown.body.at("attendanceStatus"), "absent");
  EXPECT_EQ(shown.body.at("canSignIn"), true);
  EXPECT_EQ(shown.body.at("canViewMeeting"), false);  // a person without meeting rights
  EXPECT_EQ(get(scan, owner_).body.at("canViewMeeting"), true);

  // Scanning marks the existing attendee present and adds walk_in as a new present attendee. The
  // attendance read back below holds exactly these two.
  for (const auto& cookie : {listed, walk_in}) {
    auto signed_in = post(scan, cookie, {});
    ASSERT_EQ(signed_in.status, 200) << signed_in.raw;
    EXPECT_EQ(signed_in.body.at("attendanceStatus"), "present");
  }
  std::map<std::string, std::string> attendance;
  auto page = get(base_ + "/" + id + "/page-data", owner_);
  for (const auto& a : page.body.at("attendees").as_array())
    attendance[std::string(a.at("orgUserId").as_string())] = a.at("attendanceStatus").as_string().c_str();
  EXPECT_EQ(attendance, (std::map<std::string, std::string>{{listed_ou, "present"}, {walk_in_ou, "present"}}));

  // Someone outside the project, or signed out, records nothing.
  auto stranger = user("stranger@example.com");
  for (const auto& cookie : {stranger, std::string()}) {
    // A signed-in stranger gets 403 and a request with no session gets 401, for both showing and
    // signing in.
    EXPECT_EQ(get(scan, cookie).status, cookie.empty() ? 401 : 403);
    EXPECT_EQ(post(scan, cookie, {}).status, cookie.empty() ? 401 : 403);
  }
  EXPECT_EQ(post(scan, stranger, {}).body.at("error"),
            "Only people of this meeting's project can sign in to it. Ask the organiser to add you to the project.");
  EXPECT_EQ(get("/api/meetings/sign-in/missing", listed).status, 404);
  // Issued minutes keep their attendance.
  ASSERT_EQ(patch(base_ + "/" + id, owner_, {{"status", "minutes"}}).status, 200);
  auto late = post(scan, listed, {});
  EXPECT_EQ(late.status, 409);
  EXPECT_EQ(late.body.at("error"), "The minutes of this meeting are issued, so attendance can no longer be recorded.");
  EXPECT_EQ(get(scan, listed).body.at("canSignIn"), false);
}

TEST(MeetingCalendar, FoldsEscapesAndKeepsWallClockTimesInTheProjectZone) {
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
  // Start and end keep the typed wall-clock hour and carry the zone's TZID. DTSTAMP comes from the
  // UTC stamp with its milliseconds dropped.
  EXPECT_NE(text.find("DTSTART;TZID=Australia/Sydney:20260115T093000\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DTEND;TZID=Australia/Sydney:20260115T110000\r\n"), std::string::npos);
  EXPECT_NE(text.find("DTSTAMP:20260301T100000Z\r\n"), std::string::npos);
  // A fortnightly frequency becomes a weekly rule with interval 2.
  EXPECT_NE(text.find("RRULE:FREQ=WEEKLY;INTERVAL=2\r\n"), std::string::npos);
  // Semicolons and commas are escaped with a backslash, and a newline is written as \n.
  EXPECT_NE(text.find("SUMMARY:SM-3 Site\\; walk\\, north\r\n"), std::string::npos);
  EXPECT_NE(text.find("LOCATION:Level 2\\nGate 4\r\n"), std::string::npos);
  // The zone is described before the event: the summer time in force at the meeting (from the
  // first Sunday of October at 02:00) and the return to standard time in April that the
  // fortnightly series crosses.
  auto zone = text.find("BEGIN:VTIMEZONE\r\nTZID:Australia/Sydney\r\n");
  ASSERT_NE(zone, std::string::npos);
  EXPECT_LT(zone, text.find("BEGIN:VEVENT"));
  EXPECT_NE(text.find("BEGIN:DAYLIGHT\r\nDTSTART:20251005T020000\r\nTZOFFSETFROM:+1000\r\nTZOFFSETTO:+1100\r\n"
                      "TZNAME:AEDT\r\nEND:DAYLIGHT\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("BEGIN:STANDARD\r\nDTSTART:20260405T030000\r\nTZOFFSETFROM:+1100\r\nTZOFFSETTO:+1000\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("BEGIN:DAYLIGHT\r\nDTSTART:20241006"), std::string::npos);  // nothing before the meeting's own
  // Every line between CR LFs must be at most 75 octets, so the 100-character description has to
  // be folded.
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 75u);
    start = end + 2;
  }
  // The offset is in seconds: 36000 is ten hours.
  EXPECT_EQ(meetings::read_zone("Australia/Sydney")->offset_at(1784000000), 36000);  // July: standard time

  // Without a zone, or with one that is not known, the times float: shown at the hour typed.
  for (std::string zone_name : {"", "../etc/passwd", "Nowhere/Atlantis"}) {
    e.time_zone = zone_name;
    e.frequency = std::nullopt;
    auto floating = meetings::calendar_file(e);
    EXPECT_NE(floating.find("DTSTART:20260115T093000\r\nDTEND:20260115T110000\r\n"), std::string::npos) << floating;
    EXPECT_EQ(floating.find("VTIMEZONE"), std::string::npos);
    EXPECT_EQ(floating.find("TZID"), std::string::npos);
  }
}

TEST(MeetingCalendar, ZoneWithoutChangesHasOneObservance) {
  meetings::CalendarEvent e{.uid = "m2@vanoku",
                            .stamp_utc = "2026-03-01T10:00:00.000Z",
                            .date = "2026-06-01",
                            .start_time = "14:00",
                            .time_zone = "Asia/Kolkata",
                            .summary = "Design review"};
  auto text = meetings::calendar_file(e);
  // No end time was given, so the end falls one hour after the 14:00 start.
  EXPECT_NE(text.find("DTSTART;TZID=Asia/Kolkata:20260601T140000\r\nDTEND;TZID=Asia/Kolkata:20260601T150000\r\n"),
            std::string::npos)
      << text;
  // The zone block runs from BEGIN:VTIMEZONE up to, but not including, END:VTIMEZONE.
  auto zone = text.substr(text.find("BEGIN:VTIMEZONE"), text.find("END:VTIMEZONE") - text.find("BEGIN:VTIMEZONE"));
  EXPECT_NE(zone.find("TZOFFSETTO:+0530\r\n"), std::string::npos) << zone;
  EXPECT_EQ(zone.find("BEGIN:DAYLIGHT"), std::string::npos);
  EXPECT_EQ(std::count(zone.begin(), zone.end(), '\n'), 8) << zone;  // BEGIN, TZID, one observance of six lines
}

}  // namespace

namespace {

// `n` characters of a script of three bytes a character.
std::string han(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "\xE5\xB7\xA5";  // 工
  return s;
}

TEST_P(Meetings, TextLimitsCountCharactersNotBytes) {
  // 200 characters of three bytes (600 bytes) are within the 500-character title; 501 are not.
  auto fits = post(base_, owner_, {{"meetingTypeId", type_}, {"title", han(200)}, {"meetingDate", "2026-03-16"},
                                   {"location", han(500)}});
  ASSERT_EQ(fits.status, 200) << fits.raw;
  auto id = std::string(fits.body.at("data").at("id").as_string());
  EXPECT_EQ(get(base_ + "/" + id + "/page-data", owner_).body.at("meeting").at("title"), han(200).c_str());
  auto too_long = post(base_, owner_, {{"meetingTypeId", type_}, {"title", han(501)}, {"meetingDate", "2026-03-16"}});
  ASSERT_EQ(too_long.status, 400) << too_long.raw;
  EXPECT_EQ(too_long.body.at("form").at("errors").at("title").as_array()[0], "Title must be at most 500 characters.");

  // Meeting types: a 200-character name is accepted, 201 refused.
  auto types = "/api/organisation/" + org_ + "/tools/meetings/meeting-types";
  // A meeting type is accepted with a name alone, without the prefix the fixture helper sends.
  EXPECT_EQ(post(types, owner_, {{"name", han(200)}}).status, 200);
  auto long_type = post(types, owner_, {{"name", han(201)}});
  ASSERT_EQ(long_type.status, 400);
  EXPECT_EQ(long_type.body.at("form").at("errors").at("name").as_array()[0], "Name must be at most 200 characters.");

  // Permission templates: 100 characters are a name, 101 are not.
  EXPECT_EQ(post("/api/permissions/template/organisation", owner_, {{"organisationId", org_}, {"name", han(100)}}).status, 200);
  auto long_template = post("/api/permissions/template/organisation", owner_, {{"organisationId", org_}, {"name", han(101)}});
  ASSERT_EQ(long_template.status, 400);
  EXPECT_EQ(long_template.body.at("form").at("errors").at("name").as_array()[0],
            "Template name must be at most 100 characters");

  // The profile: names under 100 characters.
  EXPECT_EQ(post("/api/onboarding/profile", owner_, {{"firstName", han(99)}, {"lastName", han(2)}}).status, 200);
  auto long_name = post("/api/onboarding/profile", owner_, {{"firstName", han(100)}, {"lastName", han(2)}});
  ASSERT_EQ(long_name.status, 400);
  EXPECT_EQ(long_name.body.at("form").at("errors").at("firstName").as_array()[0],
            "First name must be less than 100 characters");
}

TEST_P(Meetings, AFieldOfTheWrongTypeIsRefusedByName) {
  struct Case {
    const char* field;
    json::value value;
    const char* message;
  };
  std::vector<Case> cases{{"attendees", "x", "Attendees must be a list."},
                          {"title", 12, "Title must be text."},
                          {"meetingDate", json::array{}, "Meeting date must be a date."},
                          {"isRecurring", "yes", "Recurring must be true or false."},
                          {"items", json::object{}, "Items must be a list."}};
  for (const auto& c : cases) {
    // Each case starts from a valid body and replaces one field with a value of the wrong JSON
    // type. The error comes back under that field's name.
    json::object body{{"meetingTypeId", type_}, {"title", "Pour"}, {"meetingDate", "2026-03-16"}};
    body[c.field] = c.value;
    auto r = post(base_, owner_, body);
    ASSERT_EQ(r.status, 400) << c.field << ": " << r.raw;
    EXPECT_EQ(r.body.at("form").at("errors").at(c.field).as_array()[0], c.message) << c.field;
  }
  // None of the refused bodies created a meeting.
  EXPECT_EQ(get(base_, owner_).body.at("meetings").as_array().size(), 0u);
}

TEST_P(Meetings, TheCalendarFileInvitesTheAttendeesInTheProjectsOrTheUsersZone) {
  std::string site_user, site_ou;
  person("site@example.com", &site_user, &site_ou);
  // A last name containing a comma makes the attendee's CN parameter appear in quotes.
  app_->db->exec("UPDATE users SET first_name = 'Sam', last_name = 'Lee, Jr' WHERE id = $1", {site_user});
  auto created = post(base_, owner_, {{"meetingTypeId", type_}, {"title", "Pour"}, {"meetingDate", "2026-03-16"},
                                      {"startTime", "09:30"}, {"endTime", "10:30"},
                                      {"attendees", json::array{json::object{{"orgUserId", site_ou}, {"attendanceStatus", "present"}}}}});
  ASSERT_EQ(created.status, 200) << created.raw;
  auto ics = base_ + "/" + std::string(created.body.at("data").at("id").as_string()) + "/ics";

  // Without a zone of the project, the user's own zone places the times.
  app_->db->exec("UPDATE users SET timezone = 'Europe/Berlin' WHERE email = 'owner@example.com'");
  auto text = get(ics, owner_).raw;
  EXPECT_NE(text.find("ATTENDEE;CN=\"Sam Lee, Jr\";ROLE=REQ-PARTICIPANT:mailto:site@example.com\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DTSTART;TZID=Europe/Berlin:20260316T093000\r\n"), std::string::npos) << text;

  // The project's zone, when it has one, wins; a person on the distribution list only is informed.
  app_->db->exec("UPDATE projects SET project_time_zone = 'Australia/Sydney' WHERE id = $1", {project_});
  // An attendee on the distribution list only becomes a non-participant in the invitation.
  app_->db->exec("UPDATE meeting_attendees SET attendance_status = 'distribution'");
  text = get(ics, owner_).raw;
  EXPECT_NE(text.find("DTSTART;TZID=Australia/Sydney:20260316T093000\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ROLE=NON-PARTICIPANT:mailto:site@example.com"), std::string::npos) << text;
  // Once the project has a zone, the user's zone no longer appears anywhere in the file.
  EXPECT_EQ(text.find("Europe/Berlin"), std::string::npos);
}

TEST_P(Meetings, SwitchingTheOrganisationsTemplatesOnSwitchesItsMeetingTypesOn) {
  auto project_types = "/api/project/" + org_ + "/" + project_ + "/tools/meetings";
  auto active = [&] {
    auto r = get(project_types, owner_);
    EXPECT_EQ(r.status, 200) << r.raw;
    // The first organisation type is the fixture's, the only type this case creates.
    return r.body.at("organisationTypes").as_array().at(0).at("isActive").as_bool();
  };
  ASSERT_EQ(post("/api/projects/" + project_ + "/meetings/settings/meeting-types/activate", owner_,
                 {{"itemId", type_}, {"isActive", false}}).status, 200);
  EXPECT_FALSE(active());
  // Switching the organisation's meeting templates on makes the type active again in the project.
  ASSERT_EQ(post("/api/projects/" + project_ + "/activate-templates/meetings", owner_, {}).status, 200);
  EXPECT_TRUE(active());
}

}  // namespace
