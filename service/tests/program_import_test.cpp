// The project XML import through the real router on SQLite and PostgreSQL: files in the layouts
// of 2003 to 2019 (tasks, outline, durations against the file's minutes per day, links with their
// types and lags, calendars with exceptions, constraints, progress, manual tasks, milestones,
// estimates, resources), an empty project, 10,000 tasks, a link to a missing task (a warning),
// and files that are refused (not XML, too large, a document type) leaving the program as it was.
#include "tests/support.hpp"
#include "tests/json_id_compare.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace json = boost::json;
using namespace vanoku;

namespace {

// Reads a fixture whole and in binary mode from the source tree, so line endings and any byte
// order mark reach the importer untouched. A missing file gives an empty string and a failed
// expectation naming it; the calling test then goes on and fails at the import.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VANOKU_SOURCE_DIR) + "/tests/fixtures/program-xml/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_FALSE(s.str().empty()) << name;
  return s.str();
}

// A project of `n` tasks in phases of 10 (a summary with 9 children), each child linked to the one before.
std::string generated(int n) {
  // MinutesPerDay is 480, so each 8 hours of Duration is one working day to the importer.
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Project xmlns=\"http://schemas.microsoft.com/project\">"
                    "<Name>Generated</Name><MinutesPerDay>480</MinutesPerDay><Tasks>";
  for (int i = 1; i <= n; ++i) {
    // Tasks 1, 11, 21 and so on are summaries at outline level 1, and the nine after each are its
    // children at level 2. For n = 10000 that gives 1000 summaries and 9000 children.
    bool summary = (i - 1) % 10 == 0;
    // Durations cycle through 8 to 40 hours by i % 5, that is 1 to 5 days. For example, i = 1
    // gives PT16H0M0S, two days. Every task carries the same start and finish.
    xml += "<Task><UID>" + std::to_string(i) + "</UID><ID>" + std::to_string(i) + "</ID><Name>Task " + std::to_string(i) +
           "</Name><OutlineLevel>" + (summary ? "1" : "2") + "</OutlineLevel><Duration>PT" + std::to_string(8 * (1 + i % 5)) +
           "H0M0S</Duration><Start>2027-03-01T08:00:00</Start><Finish>2027-03-05T17:00:00</Finish>";
    // The first child of each phase (i = 2, 12, 22 and so on) gets no predecessor, and neither
    // does a summary. Each phase therefore holds 8 links, children 3 to 10 each naming the one
    // before, and 10000 tasks give the 8000 dependencies the large import expects.
    if (!summary && (i - 2) % 10 != 0)
      xml += "<PredecessorLink><PredecessorUID>" + std::to_string(i - 1) + "</PredecessorUID><Type>1</Type><LinkLag>0</LinkLag>"
             "<LagFormat>7</LagFormat></PredecessorLink>";
    xml += "</Task>";
  }
  // With n = 0 this is a project with an empty Tasks element.
  return xml + "</Tasks></Project>";
}

// JSON text with every number written the shortest way ("0.5", "1"), whichever way the database kept it.
std::string canonical(const json::value& v) {
  // Numbers go through %g, so 0.5, 0.50 and a stored 1.0 print as "0.5" and "1". %g keeps six
  // significant digits, so longer values would print rounded or in exponent form. Only the small
  // figures of the fixtures are compared this way.
  if (v.is_number()) {
    char out[32];
    std::snprintf(out, sizeof out, "%g", v.to_number<double>());
    return out;
  }
  if (v.is_array()) {
    std::string out = "[";
    // A comma goes before every element but the first, since out holds only "[" until one is
    // added.
    for (const auto& e : v.as_array()) out += (out.size() > 1 ? "," : "") + canonical(e);
    return out + "]";
  }
  if (v.is_object()) {
    std::string out = "{";
    // Keys pass through json::string, so they come out quoted and escaped. Members keep the order
    // the reply holds them in, so an expected object text such as a resource must list name before
    // units in that order.
    for (const auto& [k, e] : v.as_object()) out += (out.size() > 1 ? "," : "") + json::serialize(json::string(k)) + ":" + canonical(e);
    return out + "}";
  }
  // Strings, booleans and null serialize as they are, which is why expected string fields carry
  // their own quotes, as in "\"Earthworks\"".
  return json::serialize(v);
}

// Every test starts with its own owner, organisation, project and one empty program named
// "Imported" that the imports write into. The suite is parameterised by a database flag.
class ProgramImport : public vanoku::testing::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    // When the base setup has skipped the test for this database, no users or rows are made.
    if (IsSkipped()) return;
    owner_ = user("owner@example.com");
    org_ = organisation(owner_, "Builder");
    project_ = project(owner_, org_, "Tower");
    // An ASSERT here ends SetUp, and gtest then skips the test body, so no test runs without a
    // program_.
    auto r = post(base(), owner_, {{"name", "Imported"}});
    ASSERT_EQ(r.status, 200) << r.raw;
    program_ = std::string(r.body.at("programId").as_string());
  }
  std::string base() const { return "/api/project/" + org_ + "/" + project_ + "/program"; }
  // replaceExisting defaults to false. A program that already has tasks then refuses the import
  // with 409, as the 10,000-task case shows.
  Reply import(const std::string& xml, bool replace = false) {
    return post(base() + "/" + program_ + "/import", owner_, {{"xmlContent", xml}, {"replaceExisting", replace}});
  }
  // Loads the whole program page: program row, tasks, dependencies, calendars and calendar
  // exceptions.
  json::object page() {
    auto r = get(base() + "/" + program_, owner_);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
  std::string owner_, org_, project_, program_;
};

// One fixture's expectations. The counts are checked against the import reply. fields holds
// canonical() texts per task member, and links_by_name holds the full set of links keyed by task
// names.
struct Layout {
  std::string file, project_name;
  std::size_t tasks, links, calendars;
  // task name -> member -> expected JSON text
  std::map<std::string, std::map<std::string, std::string>> fields;
  // "from>to" -> "type lag"
  std::map<std::string, std::string> links_by_name;
};

// Every layout is imported with replace into the same program, so each import wipes the one
// before. The count of tasks by name relies on that.
TEST_P(ProgramImport, EachLayoutReadsTasksLinksAndCalendars) {
  const std::vector<Layout> layouts{
      {"layout-2003.xml", "Depot 2003", 4, 2, 1,
       {{"Strip topsoil", {{"duration", "2"}, {"parentName", "\"Earthworks\""}, {"completionPercent", "100"},
                           {"isEstimated", "false"}, {"outlineLevel", "1"}, {"startDate", "\"2027-03-01\""}}},
        {"Bulk excavation", {{"duration", "0.5"}, {"isEstimated", "true"}, {"completionPercent", "50"}}},
        {"Earthworks complete", {{"duration", "0"}, {"parentName", "null"}, {"outlineLevel", "0"}}}},
       {{"Strip topsoil>Bulk excavation", "fs 2"}, {"Bulk excavation>Earthworks complete", "fs 0"}}},
      {"layout-2007.xml", "Depot 2007", 2, 1, 1,
       {{"Footings", {{"duration", "3"}, {"isEstimated", "true"}}}, {"Ground slab", {{"duration", "1.5"}, {"isEstimated", "false"}}}},
       {{"Footings>Ground slab", "ss 1"}}},
      {"layout-2010.xml", "Depot 2010", 3, 2, 0,
       {{"Roof sheeting", {{"schedulingMode", "\"manual\""}, {"duration", "2.5"},
                           {"resources", "[{\"name\":\"Roofers\",\"units\":1},{\"name\":\"Steel Erectors Pty Ltd\",\"units\":0.5}]"}}},
        {"Frame", {{"schedulingMode", "\"auto\""}}},
        {"Lock up", {{"duration", "0"}}}},
       {{"Frame>Roof sheeting", "ff -1"}, {"Roof sheeting>Lock up", "fs 0"}}},
      {"layout-2013.xml", "Depot 2013", 2, 1, 0,
       {{"Services rough-in", {{"duration", "2"}, {"constraintType", "\"snet\""}, {"constraintDate", "\"2027-09-08\""},
                               {"deadline", "\"2027-09-30\""}, {"priority", "700"}}},
        {"Services sign-off", {{"duration", "0.5"}, {"constraintType", "\"mfo\""}, {"constraintDate", "\"2027-09-24\""}}}},
       {{"Services rough-in>Services sign-off", "fs 1"}}},
      {"layout-2016.xml", "Depot 2016", 2, 1, 2,
       {{"Road closure works", {{"duration", "3.75"}, {"completionPercent", "25"}, {"calendarName", "\"Night works\""}}},
        {"Cure", {{"calendarName", "null"}}}},
       {{"Road closure works>Cure", "fs 3"}}},
      {"layout-2019.xml", "Depot 2019", 5, 2, 0,
       {{"Partitions", {{"parentName", "\"Level 1\""}, {"outlineLevel", "2"}, {"notes", "\"Check acoustic rating & fire rating\""}}},
        {"Level 1", {{"parentName", "\"Fit-out\""}}}},
       {{"Partitions>Ceilings", "ss 3"}, {"Ceilings>Handover", "sf 0"}}},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.file);
    // replace = true because the first layout has already filled the program by the second pass.
    auto r = import(fixture(layout.file), true);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body.at("projectName"), layout.project_name);
    EXPECT_EQ(r.body.at("taskCount"), layout.tasks);
    EXPECT_EQ(r.body.at("dependencyCount"), layout.links);
    EXPECT_EQ(r.body.at("calendarCount"), layout.calendars);
    EXPECT_EQ(r.body.at("warningCount"), 0) << r.raw;
    // The message is compared word for word, counts included: for example, "Imported 4 tasks and 2
    // dependencies" for the 2003 layout.
    EXPECT_EQ(r.body.at("message"), "Imported " + std::to_string(layout.tasks) + " tasks and " + std::to_string(layout.links) + " dependencies");
    auto data = page();
    // by_id turns parent, link and calendar ids into names. by_name is keyed by task name, so two
    // tasks with one name would collapse, and the size check below would fail.
    std::map<std::string, json::object> by_id, by_name;
    for (const auto& t : data.at("tasks").as_array()) {
      by_id[std::string(t.at("id").as_string())] = t.as_object();
      by_name[std::string(t.at("name").as_string())] = t.as_object();
    }
    std::map<std::string, std::string> calendar_names;
    for (const auto& c : data.at("calendars").as_array()) calendar_names[std::string(c.at("id").as_string())] = std::string(c.at("name").as_string());
    ASSERT_EQ(by_name.size(), layout.tasks);
    for (const auto& [name, fields] : layout.fields) {
      ASSERT_TRUE(by_name.count(name)) << name;
      auto task = by_name[name];
      const auto& parent = task.at("parentId");
      // parentName and calendarName are added to the local copy only, so the expected fields can
      // name a parent or calendar instead of a generated id. A top-level task or one with no
      // calendar compares as "null".
      task["parentName"] = parent.is_null() ? json::value(nullptr) : by_id[std::string(parent.as_string())].at("name");
      const auto& calendar = task.at("calendarId");
      task["calendarName"] = calendar.is_null() ? json::value(nullptr) : json::value(calendar_names[std::string(calendar.as_string())]);
      for (const auto& [member, expected] : fields)
        EXPECT_EQ(canonical(task.at(member)), expected) << name << "." << member;
    }
    std::map<std::string, std::string> links;
    // Each link becomes "from>to" -> "type lag" with lagDays as an integer. The whole map is
    // compared, so an extra or missing link fails the layout.
    for (const auto& d : data.at("dependencies").as_array())
      links[std::string(by_id[std::string(d.at("fromTaskId").as_string())].at("name").as_string()) + ">" +
            std::string(by_id[std::string(d.at("toTaskId").as_string())].at("name").as_string())] =
          std::string(d.at("type").as_string()) + " " + std::to_string(d.at("lagDays").as_int64());
    EXPECT_EQ(links, layout.links_by_name);
  }
}

// The 2003 layout goes into the empty program, so replace is not needed. Its one calendar becomes
// the program's default, and the project start date is taken from the file.
TEST_P(ProgramImport, CalendarsKeepWorkingDaysHoursAndExceptionsOfBothLayouts) {
  ASSERT_EQ(import(fixture("layout-2003.xml")).status, 200);
  auto data = page();
  ASSERT_EQ(data.at("calendars").as_array().size(), 1u);
  const auto& standard = data.at("calendars").at(0);
  EXPECT_EQ(data.at("program").at("defaultCalendarId"), standard.at("id"));
  EXPECT_EQ(data.at("program").at("projectStartDate"), "2027-03-01");
  const auto& pattern = standard.at("workingPattern");
  EXPECT_EQ(canonical(pattern.at("workingDays")), "[1,2,3,4,5,6]");
  EXPECT_EQ(pattern.at("hoursPerDay").to_number<double>(), 8);
  EXPECT_EQ(pattern.at("startHour"), "08:00");
  EXPECT_EQ(pattern.at("endHour"), "17:00");
  // Day 6 works but has its own override of 4 hours per day against the calendar's 8.
  EXPECT_EQ(pattern.at("dayOverrides").at("6").at("hoursPerDay").to_number<double>(), 4);
  // One exception covers 2027-04-16 to 2027-04-19 inclusive as non-working.
  ASSERT_EQ(data.at("calendarExceptions").as_array().size(), 1u);
  EXPECT_EQ(data.at("calendarExceptions").at(0).at("startDate"), "2027-04-16");
  EXPECT_EQ(data.at("calendarExceptions").at(0).at("endDate"), "2027-04-19");
  EXPECT_EQ(data.at("calendarExceptions").at(0).at("isNonWorking"), true);

  // The 2007 layout replaces the calendars too. Only exceptions with a description are collected,
  // and "Saturday pour" is a working exception (isNonWorking false) beside a non-working holiday.
  ASSERT_EQ(import(fixture("layout-2007.xml"), true).status, 200);
  std::map<std::string, bool> non_working;
  auto replaced = page();
  for (const auto& e : replaced.at("calendarExceptions").as_array())
    if (e.at("description").is_string()) non_working[std::string(e.at("description").as_string())] = e.at("isNonWorking").as_bool();
  EXPECT_EQ(non_working, (std::map<std::string, bool>{{"Birthday holiday", true}, {"Saturday pour", false}}));

  // The night shift runs over midnight: ten hours from 18:00.
  ASSERT_EQ(import(fixture("layout-2016.xml"), true).status, 200);
  auto night = page();
  // Only the calendar named "Night works" is checked: 10 hours from 18:00 runs past midnight, and
  // the pattern keeps the hours per day and start hour as given.
  for (const auto& c : night.at("calendars").as_array())
    if (c.at("name") == "Night works") {
      EXPECT_EQ(c.at("workingPattern").at("hoursPerDay").to_number<double>(), 10);
      EXPECT_EQ(c.at("workingPattern").at("startHour"), "18:00");
    }
}

TEST_P(ProgramImport, EmptyLargeAndBrokenLinkFiles) {
  // A file with no tasks still imports and reports the project's name.
  auto empty = import(fixture("empty.xml"));
  ASSERT_EQ(empty.status, 200) << empty.raw;
  EXPECT_EQ(empty.body.at("taskCount"), 0);
  EXPECT_EQ(empty.body.at("projectName"), "Nothing yet");

  // A link to a task UID that is not in the file is dropped with one warning naming the UID. The
  // other link and both tasks still import.
  auto broken = import(fixture("missing-predecessor.xml"));
  ASSERT_EQ(broken.status, 200) << broken.raw;
  EXPECT_EQ(broken.body.at("taskCount"), 2);
  EXPECT_EQ(broken.body.at("dependencyCount"), 1);
  ASSERT_EQ(broken.body.at("warningCount"), 1);
  EXPECT_NE(std::string(broken.body.at("warnings").at(0).as_string()).find("UID 77"), std::string::npos);

  // A program with tasks is replaced only when asked to.
  auto refused = import(generated(10000));
  EXPECT_EQ(refused.status, 409) << refused.raw;
  EXPECT_EQ(refused.body.at("error"), "Program has 2 existing tasks. Enable \"Replace existing data\" to proceed.");
  // With replace the generated project imports whole: 10000 tasks and 8000 links, by the rule in
  // generated().
  auto large = import(generated(10000), true);
  ASSERT_EQ(large.status, 200) << large.raw;
  EXPECT_EQ(large.body.at("taskCount"), 10000);
  EXPECT_EQ(large.body.at("dependencyCount"), 8000);
  auto data = page();
  EXPECT_EQ(data.at("tasks").as_array().size(), 10000u);
  EXPECT_EQ(data.at("program").at("taskCount"), 10000);
  // Summaries hold their nine children.
  std::map<std::string, int> children;
  // Children are counted by parentId. Exactly the 1000 summaries have children, and the first of
  // them is checked to hold nine.
  for (const auto& t : data.at("tasks").as_array())
    if (t.at("parentId").is_string()) ++children[std::string(t.at("parentId").as_string())];
  EXPECT_EQ(children.size(), 1000u);
  EXPECT_EQ(children.begin()->second, 9);
}

TEST_P(ProgramImport, RefusedFilesLeaveTheProgramAsItWas) {
  // The 2019 layout gives a known program. Its updatedAt and serialized tasks and links are the
  // state every refused file must leave.
  ASSERT_EQ(import(fixture("layout-2019.xml")).status, 200);
  auto before = page();
  const auto stamp = before.at("program").at("updatedAt");
  struct Case {
    std::string what, xml;
    int status;
  };
  // Each case is sent with replace = true, so a refusal comes from the content and not from the
  // 409 for existing tasks. The oversized case pads 60 MiB of spaces and expects 413; the rest
  // expect 400.
  const std::vector<Case> cases{
      {"not XML", "Task,Duration\nDig,2d\n", 400},
      {"unclosed", "<Project><Tasks><Task>", 400},
      {"another document", "<Invoice><Total>5</Total></Invoice>", 400},
      {"document type with entities", fixture("doctype.xml"), 400},
      {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE Project SYSTEM \"file:///etc/passwd\"><Project><Name>x</Name></Project>", 400},
      {"over 50 MB", "<Project>" + std::string(60u << 20, ' ') + "</Project>", 413},
  };
  for (const auto& c : cases) {
    auto r = import(c.xml, true);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw.substr(0, 300);
    // Every refusal reply carries success: false, whatever its status.
    EXPECT_EQ(r.body.at("success"), false) << c.what;
  }
  auto after = page();
  // updatedAt and the serialized tasks and dependencies are unchanged after all six refusals, so
  // no refused file wrote anything.
  EXPECT_EQ(after.at("program").at("updatedAt"), stamp);
  EXPECT_EQ(json::serialize(after.at("tasks")), json::serialize(before.at("tasks")));
  EXPECT_EQ(json::serialize(after.at("dependencies")), json::serialize(before.at("dependencies")));
  // The refusal of an oversized file says so in the screen's words.
  auto big = import("<Project>" + std::string(51u << 20, ' ') + "</Project>", true);
  EXPECT_EQ(big.body.at("error"), "File too large. Maximum size is 50MB.");
}

// Each test runs twice, once with false and once with true. database_name names each instance.
INSTANTIATE_TEST_SUITE_P(Databases, ProgramImport, ::testing::Values(false, true), vanoku::testing::database_name);

}  // namespace
