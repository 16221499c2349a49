// The program of works through the real router on SQLite and PostgreSQL: programs and folders
// (moves keep the tree whole, deleting a folder loses no program), folder grants by permission
// template that reach subfolders and programs, and the save batch: new tasks and links named by
// client ids, one revision per save, a stale batch refused as a conflict, a batch failing
// half-way leaving nothing, and drafts kept for recovery without touching the program.
#include "tests/support.hpp"
#include "tests/json_id_compare.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace json = boost::json;
using namespace vanoku;

namespace {

// Each test gets a fresh owner, organisation and project. Programs and folders are made by the
// test itself through the helpers below.
class Program : public vanoku::testing::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    if (IsSkipped()) return;
    owner_ = user("owner@example.com");
    org_ = organisation(owner_, "Builder");
    project_ = project(owner_, org_, "Tower");
  }

  std::string base() const { return "/api/project/" + org_ + "/" + project_ + "/program"; }

  // An empty id becomes JSON null, which the routes take as top level: no folder, or no parent
  // folder.
  static json::value optional_id(const std::string& id) { return id.empty() ? json::value(nullptr) : json::value(json::string(id)); }
  // The cookie defaults to the owner's. On failure the expectation is recorded and "" is returned,
  // so later calls that use the id fail visibly instead of crashing.
  std::string new_program(const std::string& name, const std::string& folder = "", const std::string& cookie = "") {
    auto r = post(base(), cookie.empty() ? owner_ : cookie, {{"name", name}, {"projectStartDate", "2027-03-01"}, {"folderId", optional_id(folder)}});
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.status == 200 ? std::string(r.body.at("programId").as_string()) : "";
  }
  // A parent of "" makes a top-level folder. The new folder's id comes back as folderId.
  std::string new_folder(const std::string& name, const std::string& parent = "") {
    auto r = post(base() + "/folders", owner_, {{"name", name}, {"parentFolderId", optional_id(parent)}});
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.status == 200 ? std::string(r.body.at("folderId").as_string()) : "";
  }
  // Without a folder the top level is listed; with one, the listing is that folder's, with its
  // breadcrumbs and currentFolder.
  json::object list(const std::string& folder = "", const std::string& cookie = "") {
    auto r = get(base() + (folder.empty() ? "" : "?folder=" + folder), cookie.empty() ? owner_ : cookie);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
  // A set of names from one array of the page: order is ignored and equal names merge.
  static std::set<std::string> names(const json::object& page, const char* key) {
    std::set<std::string> out;
    for (const auto& v : page.at(key).as_array()) out.emplace(v.at("name").as_string());
    return out;
  }
  json::object page(const std::string& id, const std::string& cookie = "") {
    auto r = get(base() + "/" + id, cookie.empty() ? owner_ : cookie);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
  // Unless the caller set expectedUpdatedAt, it is read fresh from the program page so the stale
  // check passes; the conflict test passes its own stamp. That read always uses the owner's
  // cookie, so for another user only the POST itself can be refused.
  Reply save(const std::string& id, json::object batch, const std::string& cookie = "") {
    if (!batch.contains("expectedUpdatedAt")) batch["expectedUpdatedAt"] = page(id).at("program").at("updatedAt");
    return post(base() + "/" + id + "/tasks", cookie.empty() ? owner_ : cookie, batch);
  }
  // Revisions are counted straight from program_revisions, with drafts and real saves apart.
  // COUNT(*) always yields one row, so the row is always there.
  std::int64_t revisions(const std::string& program_id, bool drafts = false) {
    return app_->db->query_one("SELECT COUNT(*) AS n FROM program_revisions WHERE program_id = $1 AND is_draft = $2",
                               {program_id, drafts})->integer("n");
  }

  std::string owner_, org_, project_;
};

TEST_P(Program, ProgramsAndFoldersMoveCopyAndDeleteWithoutLosingSchedules) {
  // Site holds Stage 1, and Main works starts at the top level.
  auto site = new_folder("Site");
  auto stage = new_folder("Stage 1", site);
  auto works = new_program("Main works");
  auto top = list();
  EXPECT_EQ(names(top, "folders"), (std::set<std::string>{"Site"}));
  EXPECT_EQ(names(top, "programs"), (std::set<std::string>{"Main works"}));
  EXPECT_EQ(top.at("canCreate"), true);

  // Bulk move into the nested folder: the list there shows it with its breadcrumbs.
  ASSERT_EQ(patch(base() + "/folders", owner_, {{"programIds", json::array{json::value(json::string(works))}}, {"targetFolderId", stage}}).status, 200);
  auto inside = list(stage);
  EXPECT_EQ(names(inside, "programs"), (std::set<std::string>{"Main works"}));
  // Listing the nested folder shows two breadcrumbs, Site first, and Stage 1 as the current
  // folder.
  ASSERT_EQ(inside.at("breadcrumbs").as_array().size(), 2u);
  EXPECT_EQ(inside.at("breadcrumbs").as_array()[0].at("name"), "Site");
  EXPECT_EQ(inside.at("currentFolder").at("name"), "Stage 1");
  // After the move the program is gone from the top level.
  EXPECT_TRUE(names(list(), "programs").empty());

  // A folder cannot move into its own subtree; a move elsewhere carries its subtree's paths along.
  EXPECT_EQ(patch(base() + "/folders", owner_, {{"folderIds", json::array{json::value(site)}}, {"targetFolderId", stage}}).status, 400);
  auto other = new_folder("Other");
  ASSERT_EQ(patch(base() + "/folders", owner_, {{"folderIds", json::array{json::value(site)}}, {"targetFolderId", other}}).status, 200);
  // After Site moves under Other, its child's stored path holds the ids of every ancestor, Other
  // then Site, then its own. Level counts from 0 at the top: Other 0, Site 1, Stage 1 2.
  auto stage_row = app_->db->query_one("SELECT path, level FROM program_folders WHERE id = $1", {stage});
  EXPECT_EQ(stage_row->text("path"), "/" + other + "/" + site + "/" + stage + "/");
  EXPECT_EQ(stage_row->integer("level"), 2);

  // Renaming.
  ASSERT_EQ(patch(base() + "/folders", owner_, {{"id", stage}, {"name", "Stage One"}}).status, 200);
  EXPECT_EQ(names(list(site), "folders"), (std::set<std::string>{"Stage One"}));

  // A copy carries the tasks and links, under "Copy of {name}".
  auto saved = save(works, {{"createdTasks", json::array{json::object{{"clientId", "a"}, {"name", "Dig"}},
                                                        json::object{{"clientId", "b"}, {"name", "Pour"}}}},
                           {"createdDependencies", json::array{json::object{{"fromTaskId", "a"}, {"toTaskId", "b"}}}}});
  ASSERT_EQ(saved.status, 200) << saved.raw;
  // A duplicate goes through the same POST as a create, told apart by action.
  auto copy = post(base(), owner_, {{"action", "duplicate"}, {"programId", works}});
  ASSERT_EQ(copy.status, 200) << copy.raw;
  auto copied = page(std::string(copy.body.at("programId").as_string()));
  EXPECT_EQ(copied.at("program").at("name"), "Copy of Main works");
  EXPECT_EQ(copied.at("tasks").as_array().size(), 2u);
  ASSERT_EQ(copied.at("dependencies").as_array().size(), 1u);
  // The copy gets new task ids. Its first task is compared with the first of the saved batch.
  EXPECT_NE(copied.at("tasks").as_array()[0].at("id"), saved.body.at("tasks").as_array()[0].at("id"));

  // Deleting a folder deletes its subfolders; their programs move up to its parent.
  ASSERT_EQ(del(base() + "/folders?id=" + site, owner_).status, 200);
  EXPECT_EQ(names(list(other), "programs"), (std::set<std::string>{"Main works", "Copy of Main works"}));
  EXPECT_TRUE(names(list(other), "folders").empty());
  // The deleted subfolder is gone: listing it gives 404.
  EXPECT_EQ(get(base() + "?folder=" + stage, owner_).status, 404);

  ASSERT_EQ(del(base() + "/" + works, owner_).status, 200);
  EXPECT_EQ(get(base() + "/" + works, owner_).status, 404);
  // Deleting the program also removes its task rows, checked straight in the database.
  EXPECT_EQ(app_->db->query_one("SELECT COUNT(*) AS n FROM program_tasks WHERE program_id = $1", {works})->integer("n"), 0);
}

TEST_P(Program, FolderGrantsReachSubfoldersAndProgramsAndBindEveryRoute) {
  // Each template grants the project codes to view and to create programs. An ASSERT cannot be
  // used in a lambda that returns a value, so an EXPECT is used.
  auto make_template = [&](const std::string& name) {
    auto t = post("/api/permissions/template/project", owner_,
                  {{"name", name}, {"projectId", project_}, {"organisationId", org_},
                   {"permissions", json::array{json::object{{"id", "p_can_view_program"}, {"value", true}},
                                               json::object{{"id", "p_can_create_program"}, {"value", true}}}}});
    EXPECT_EQ(t.status, 200) << t.raw;
    return std::string(t.body.at("templateId").as_string());
  };
  auto planners = make_template("Planners"), trades = make_template("Trades");
  std::string planner_id;
  // project_person makes a project member and writes the new user's id into planner_id. The SQL
  // then puts that member on the Trades template.
  auto planner = project_person("planner@example.com", org_, project_, &planner_id);
  app_->db->exec("UPDATE project_members SET project_permission_template_id = $1 WHERE user_id = $2 AND project_id = $3",
                 {trades, planner_id, project_});
  auto secret = new_folder("Secret");
  auto nested = new_folder("Nested", secret);
  auto program = new_program("Hidden works", nested);

  // Without grants the project's codes decide.
  EXPECT_EQ(names(list("", planner), "folders"), (std::set<std::string>{"Secret"}));
  EXPECT_EQ(get(base() + "/" + program, planner).status, 200);
  // Folder permissions are for those who administer the folder.
  EXPECT_EQ(get(base() + "/folders/" + secret + "/permissions", planner).status, 403);

  // A grant to another template restricts the folder and everything below it.
  auto grant = post(base() + "/folders/" + secret + "/permissions", owner_,
                    {{"permissionTemplateId", planners}, {"permissions", json::array{"view", "edit"}}});
  ASSERT_EQ(grant.status, 200) << grant.raw;
  EXPECT_EQ(grant.body.at("message"), "Permission granted");
  EXPECT_TRUE(names(list("", planner), "folders").empty());
  EXPECT_EQ(get(base() + "?folder=" + nested, planner).status, 404);
  EXPECT_EQ(get(base() + "/" + program, planner).status, 404);
  EXPECT_EQ(save(program, {{"createdTasks", json::array{json::object{{"clientId", "x"}}}}}, planner).status, 404);

  // View for the planner's template: seen and opened, not changed.
  ASSERT_EQ(post(base() + "/folders/" + secret + "/permissions", owner_,
                 {{"permissionTemplateId", trades}, {"permissions", json::array{"view", "bogus"}}}).status, 400);
  ASSERT_EQ(post(base() + "/folders/" + secret + "/permissions", owner_,
                 {{"permissionTemplateId", trades}, {"permissions", json::array{"view"}}}).status, 200);
  // With view only, the program opens, but canCreate is false. Saves, renames and new programs in
  // the subfolder now get 403 instead of 404, since the folder is visible.
  EXPECT_EQ(get(base() + "/" + program, planner).status, 200);
  EXPECT_EQ(page(program, planner).at("canCreate"), false);
  EXPECT_EQ(save(program, {{"createdTasks", json::array{json::object{{"clientId", "x"}}}}}, planner).status, 403);
  EXPECT_EQ(patch(base() + "/" + program, planner, {{"name", "Renamed"}}).status, 403);
  EXPECT_EQ(post(base(), planner, {{"name", "Sneaky"}, {"folderId", nested}}).status, 403);

  // Edit granted again on the same template replaces the levels: now the save goes through.
  ASSERT_EQ(post(base() + "/folders/" + secret + "/permissions", owner_,
                 {{"permissionTemplateId", trades}, {"permissions", json::array{"view", "edit"}}}).status, 200);
  EXPECT_EQ(save(program, {{"createdTasks", json::array{json::object{{"clientId", "x"}, {"name", "Allowed"}}}}}, planner).status, 200);
  // Delete was not among the granted levels, so deleting stays 403 even with edit.
  EXPECT_EQ(del(base() + "/" + program, planner).status, 403);  // no delete level

  auto granted = get(base() + "/folders/" + secret + "/permissions", owner_);
  ASSERT_EQ(granted.status, 200) << granted.raw;
  const auto& grants = granted.body.at("data").at("permissions").as_array();
  ASSERT_EQ(grants.size(), 2u);
  // The available templates include at least the two made here.
  EXPECT_GE(granted.body.at("data").at("availableTemplates").as_array().size(), 2u);
  // Removing the trades' grant shuts the planner out again.
  std::string trades_grant;
  // The Trades grant is found by its template id. If none matched, the id would stay empty, and
  // the ASSERT on the delete reply would stop the test.
  for (const auto& g : grants)
    if (g.at("template").at("id").as_string() == trades) trades_grant = std::string(g.at("id").as_string());
  auto removed = del(base() + "/folders/" + secret + "/permissions?permissionId=" + trades_grant, owner_);
  ASSERT_EQ(removed.status, 200) << removed.raw;
  EXPECT_EQ(removed.body.at("message"), "Permission removed");
  // The Planners grant remains, so the folder is still restricted, and the planner is back to 404.
  EXPECT_EQ(get(base() + "/" + program, planner).status, 404);
}

TEST_P(Program, SaveBatchMapsClientIdsAndMakesOneRevisionPerSave) {
  auto id = new_program("Works");
  // The children's parentId and the link's ends name client ids from the same batch. sortOrder
  // values are sent as strings, and costBudget as a string with two decimals.
  auto first = save(id, {{"createdTasks", json::array{
                              json::object{{"clientId", "phase"}, {"name", "Structure"}, {"sortOrder", "1"}},
                              json::object{{"clientId", "slab"}, {"name", "Level 1 slab"}, {"parentId", "phase"},
                                           {"duration", 1.5}, {"startDate", "2027-03-01"}, {"finishDate", "2027-03-02"},
                                           {"outlineLevel", 1}, {"sortOrder", "2"}, {"costBudget", "1250.50"},
                                           {"resources", json::array{json::object{{"name", "Concreters"}, {"units", 2}}}},
                                           {"constraintType", "snet"}, {"constraintDate", "2027-03-01"}},
                              json::object{{"clientId", "walls"}, {"name", "Level 1 walls"}, {"parentId", "phase"},
                                           {"duration", 3}, {"sortOrder", "10"}}}},
                          {"createdDependencies", json::array{json::object{{"fromTaskId", "slab"}, {"toTaskId", "walls"},
                                                                           {"type", "ss"}, {"lagDays", -2}}}}});
  ASSERT_EQ(first.status, 200) << first.raw;
  // clientIdMap has one entry per created task, from client id to stored id.
  const auto& map = first.body.at("clientIdMap").as_object();
  ASSERT_EQ(map.size(), 3u);
  std::map<std::string, json::object> tasks;
  auto loaded = page(id);
  for (const auto& t : loaded.at("tasks").as_array()) tasks[std::string(t.at("name").as_string())] = t.as_object();
  ASSERT_EQ(tasks.size(), 3u);
  const auto& slab = tasks["Level 1 slab"];
  EXPECT_EQ(slab.at("id"), map.at("slab"));
  EXPECT_EQ(slab.at("parentId"), map.at("phase"));
  // A fractional duration comes back as a double, and a whole one (walls, 3) as an integer.
  EXPECT_EQ(slab.at("duration").as_double(), 1.5);
  EXPECT_EQ(slab.at("costBudget"), "1250.50");
  EXPECT_EQ(slab.at("constraintType"), "snet");
  EXPECT_EQ(slab.at("resources").at(0).at("name"), "Concreters");
  EXPECT_EQ(tasks["Level 1 walls"].at("duration"), 3);
  // Sort keys are numbers: "10" after "2".
  auto reloaded = page(id);
  const auto& order = reloaded.at("tasks").as_array();
  EXPECT_EQ(order[2].at("name"), "Level 1 walls");
  const auto& link = reloaded.at("dependencies").as_array();
  ASSERT_EQ(link.size(), 1u);
  EXPECT_EQ(link[0].at("fromTaskId"), map.at("slab"));
  EXPECT_EQ(link[0].at("type"), "ss");
  EXPECT_EQ(link[0].at("lagDays"), -2);
  // Three tasks and one link in one batch make a single revision.
  EXPECT_EQ(revisions(id), 1);

  // Changing keeps fields not sent; deleting a parent takes its children and their links.
  auto second = save(id, {{"updatedTasks", json::array{json::object{{"id", map.at("slab")}, {"completionPercent", 40}}}}});
  ASSERT_EQ(second.status, 200) << second.raw;
  for (const auto& t : second.body.at("tasks").as_array())
    if (t.at("id") == map.at("slab")) {
      EXPECT_EQ(t.at("completionPercent"), 40);
      EXPECT_EQ(t.at("costBudget"), "1250.50");
    }
  // Deleting the phase removes both children and the link between them. Three saves have now made
  // three revisions.
  auto third = save(id, {{"deletedTaskIds", json::array{map.at("phase")}}});
  ASSERT_EQ(third.status, 200) << third.raw;
  EXPECT_TRUE(third.body.at("tasks").as_array().empty());
  EXPECT_TRUE(third.body.at("dependencies").as_array().empty());
  EXPECT_EQ(revisions(id), 3);
}

TEST_P(Program, StaleBatchIsAConflictAndAFaultHalfWayLeavesNothing) {
  auto id = new_program("Works");
  // The stamp is read before the first save. It is valid for that save and stale for every one
  // after.
  auto loaded = page(id).at("program").at("updatedAt");
  ASSERT_EQ(save(id, {{"createdTasks", json::array{json::object{{"clientId", "a"}, {"name", "Mine"}}}},
                      {"expectedUpdatedAt", loaded}}).status, 200);
  // Another save was made since `loaded`: this batch is refused whole.
  auto stale = save(id, {{"createdTasks", json::array{json::object{{"clientId", "b"}, {"name", "Theirs"}}}},
                         {"expectedUpdatedAt", loaded}});
  // The stale batch is refused with error "conflict": no task is added, and no revision is made.
  EXPECT_EQ(stale.status, 409) << stale.raw;
  EXPECT_EQ(stale.body.at("error"), "conflict");
  auto after = page(id);
  ASSERT_EQ(after.at("tasks").as_array().size(), 1u);
  EXPECT_EQ(revisions(id), 1);

  // Tasks are written before the link naming a task that does not exist is found: all of it goes.
  auto stamp = after.at("program").at("updatedAt");
  // The batch creates "c" and renames the existing task before reaching a link to "ghost", which
  // is neither a client id of the batch nor a stored task. The 400 undoes the whole batch: name,
  // stamp and revision count stay as they were.
  auto broken = save(id, {{"createdTasks", json::array{json::object{{"clientId", "c"}, {"name", "New"}}}},
                          {"updatedTasks", json::array{json::object{{"id", after.at("tasks").at(0).at("id")}, {"name", "Changed"}}}},
                          {"createdDependencies", json::array{json::object{{"fromTaskId", "c"}, {"toTaskId", "ghost"}}}}});
  EXPECT_EQ(broken.status, 400) << broken.raw;
  auto unchanged = page(id);
  ASSERT_EQ(unchanged.at("tasks").as_array().size(), 1u);
  EXPECT_EQ(unchanged.at("tasks").at(0).at("name"), "Mine");
  EXPECT_EQ(unchanged.at("program").at("updatedAt"), stamp);
  EXPECT_EQ(revisions(id), 1);
}

TEST_P(Program, FaultyTaskFieldsAreNamedAndChangeNothing) {
  auto id = new_program("Works");
  struct Case {
    json::object task;
    std::string field;
  };
  // Each case has one faulty field: a negative or non-numeric duration, a percent over 100, an
  // unknown constraint, an impossible date, a sortOrder in exponent form, a costBudget number with
  // three decimals, or a missing clientId.
  const std::vector<Case> cases{
      {{{"clientId", "a"}, {"duration", -1}}, "createdTasks[0].duration"},
      {{{"clientId", "a"}, {"duration", "two"}}, "createdTasks[0].duration"},
      {{{"clientId", "a"}, {"completionPercent", 101}}, "createdTasks[0].completionPercent"},
      {{{"clientId", "a"}, {"constraintType", "soon"}}, "createdTasks[0].constraintType"},
      {{{"clientId", "a"}, {"startDate", "2027-02-30"}}, "createdTasks[0].startDate"},
      {{{"clientId", "a"}, {"sortOrder", "1e5"}}, "createdTasks[0].sortOrder"},
      {{{"clientId", "a"}, {"costBudget", 12.345}}, "createdTasks[0].costBudget"},
      {{{"name", "no client id"}}, "createdTasks[0].clientId"},
  };
  for (const auto& c : cases) {
    auto r = save(id, {{"createdTasks", json::array{c.task}}});
    EXPECT_EQ(r.status, 400) << json::serialize(c.task) << " " << r.raw;
    // Errors are keyed by the field's path in the batch, such as "createdTasks[0].duration", under
    // form.errors.
    EXPECT_TRUE(r.body.contains("form") && r.body.at("form").at("errors").as_object().contains(c.field))
        << c.field << " " << r.raw;
  }
  // A parent that is not in the program, and a calendar that is not the project's.
  EXPECT_EQ(save(id, {{"createdTasks", json::array{json::object{{"clientId", "a"}, {"parentId", "elsewhere"}}}}}).status, 400);
  EXPECT_EQ(save(id, {{"createdTasks", json::array{json::object{{"clientId", "a"}, {"calendarId", "elsewhere"}}}}}).status, 400);
  // None of the refused batches wrote a task or a revision.
  EXPECT_TRUE(page(id).at("tasks").as_array().empty());
  EXPECT_EQ(revisions(id), 0);
}

TEST_P(Program, DraftsAreKeptForRecoveryWithoutTouchingTheProgram) {
  auto id = new_program("Works");
  auto before = page(id);
  EXPECT_EQ(before.at("hasDraftRecovery"), false);
  json::object draft{{"isDraft", true},
                     {"createdTasks", json::array{json::object{{"clientId", "d"}, {"name", "Unsaved"}}}},
                     {"expectedUpdatedAt", before.at("program").at("updatedAt")}};
  // A batch with isDraft true is stored as a draft revision only. No task is written, and
  // updatedAt does not move.
  ASSERT_EQ(post(base() + "/" + id + "/tasks", owner_, draft).status, 200);
  auto recovered = page(id);
  EXPECT_EQ(recovered.at("hasDraftRecovery"), true);
  // The page hands back the draft's batch as it was sent, for the client to recover.
  EXPECT_EQ(recovered.at("draft").at("createdTasks").at(0).at("name"), "Unsaved");
  EXPECT_TRUE(recovered.at("tasks").as_array().empty());
  EXPECT_EQ(recovered.at("program").at("updatedAt"), before.at("program").at("updatedAt"));
  EXPECT_EQ(revisions(id), 0);
  EXPECT_EQ(revisions(id, true), 1);
  // Saving clears the draft.
  ASSERT_EQ(save(id, {{"createdTasks", json::array{json::object{{"clientId", "d"}, {"name", "Saved"}}}}}).status, 200);
  EXPECT_EQ(page(id).at("hasDraftRecovery"), false);
  EXPECT_EQ(revisions(id, true), 0);
}

TEST_P(Program, ViewsBaselinesAndRevisions) {
  auto id = new_program("Works");
  auto saved = save(id, {{"createdTasks", json::array{
                              json::object{{"clientId", "a"}, {"name", "Dig"}, {"duration", 2}, {"startDate", "2027-03-01"},
                                           {"finishDate", "2027-03-02"}, {"costBudget", "1000"}},
                              json::object{{"clientId", "b"}, {"name", "Pour"}, {"duration", 0.5}}}}});
  ASSERT_EQ(saved.status, 200) << saved.raw;

  // The filter's conditions list and logic are stored as sent. The numeric value 100 comes back as
  // the string "100".
  auto view = post(base() + "/" + id + "/views", owner_,
                   {{"name", "Late work"},
                    {"filterConfig", {{"conditions", json::array{json::object{{"field", "completionPercent"}, {"operator", "less_than"}, {"value", 100}}}},
                                      {"logic", "or"}}}});
  ASSERT_EQ(view.status, 200) << view.raw;
  EXPECT_EQ(view.body.at("message"), "View \"Late work\" saved");
  EXPECT_EQ(view.body.at("view").at("filterConfig").at("conditions").at(0).at("value"), "100");
  EXPECT_EQ(view.body.at("view").at("filterConfig").at("logic"), "or");
  // A filterConfig that is not an object is refused with 400.
  EXPECT_EQ(post(base() + "/" + id + "/views", owner_, {{"name", "Broken"}, {"filterConfig", "all"}}).status, 400);
  auto views = get(base() + "/" + id + "/views", owner_);
  ASSERT_EQ(views.body.at("views").as_array().size(), 1u);
  auto removed = del(base() + "/" + id + "/views?viewId=" + std::string(view.body.at("view").at("id").as_string()), owner_);
  EXPECT_EQ(removed.body.at("message"), "View \"Late work\" deleted");
  EXPECT_TRUE(get(base() + "/" + id + "/views", owner_).body.at("views").as_array().empty());

  // A baseline copies every task as it stands; later changes to the tasks leave it as it was.
  auto baseline = post(base() + "/" + id + "/baselines", owner_, {{"name", "Contract"}});
  ASSERT_EQ(baseline.status, 200) << baseline.raw;
  // The baseline's message carries the number of tasks copied.
  EXPECT_EQ(baseline.body.at("message"), "Baseline \"Contract\" saved (2 tasks)");
  EXPECT_EQ(baseline.body.at("baseline").at("taskCount"), 2);
  const auto& dig = saved.body.at("clientIdMap").at("a");
  // Moving Dig's start after the baseline leaves the baseline copy at 2027-03-01. Its costBudget
  // "1000" reads back as "1000.00".
  ASSERT_EQ(save(id, {{"updatedTasks", json::array{json::object{{"id", dig}, {"startDate", "2027-04-01"}}}}}).status, 200);
  auto data = page(id);
  ASSERT_EQ(data.at("baselines").as_array().size(), 1u);
  bool found = false;
  for (const auto& t : data.at("baselineTasks").as_array())
    if (t.at("taskId") == dig) {
      found = true;
      EXPECT_EQ(t.at("startDate"), "2027-03-01");
      EXPECT_EQ(t.at("costBudget"), "1000.00");
      EXPECT_EQ(t.at("duration"), 2);
    }
  EXPECT_TRUE(found);
  auto gone = del(base() + "/" + id + "/baselines?baselineId=" + std::string(baseline.body.at("baseline").at("id").as_string()), owner_);
  EXPECT_EQ(gone.body.at("message"), "Baseline \"Contract\" deleted");
  // Deleting the baseline also removes its copied tasks.
  EXPECT_TRUE(page(id).at("baselineTasks").as_array().empty());

  auto history = get(base() + "/" + id + "/revisions", owner_);
  ASSERT_EQ(history.status, 200) << history.raw;
  const auto& revisions = history.body.at("revisions").as_array();
  // Views and baselines make no revisions; only the two saves do. The list is newest first, each
  // revision with a summary of the changes it made.
  ASSERT_EQ(revisions.size(), 2u);
  EXPECT_EQ(revisions[0].at("revisionNumber"), 2);
  EXPECT_EQ(revisions[0].at("changeSummary"), "1 task changed");
  EXPECT_EQ(revisions[1].at("changeSummary"), "2 tasks added");
}

TEST_P(Program, CalendarsWithExceptionChangeSets) {
  const auto calendars = "/api/project/" + org_ + "/" + project_ + "/calendars";
  const auto tools = "/api/project/" + org_ + "/" + project_ + "/tools/program";
  auto created = post(calendars, owner_, {{"name", "Site"}});
  ASSERT_EQ(created.status, 200) << created.raw;
  EXPECT_EQ(created.body.at("message"), "Calendar created");
  auto id = std::string(created.body.at("calendarId").as_string());
  // The default pattern, and the first calendar is the project's default.
  const auto& pattern = created.body.at("calendar").at("workingPattern");
  // A new calendar gets days 1 to 5, starting 07:00. Being the project's first, it is the default.
  EXPECT_EQ(pattern.at("workingDays"), (json::array{1, 2, 3, 4, 5}));
  EXPECT_EQ(pattern.at("startHour"), "07:00");
  EXPECT_EQ(created.body.at("calendar").at("isDefault"), true);

  // Each PUT carries the calendar id, and the current name when the body has none.
  auto put_calendar = [&](json::object body) {
    body["calendarId"] = id;
    if (!body.contains("name")) body["name"] = "Site";
    return put(calendars, owner_, body);
  };
  auto saved = put_calendar({{"workingPattern", {{"workingDays", json::array{1, 2, 3, 4, 5, 6}}, {"hoursPerDay", 8},
                                                 {"startHour", "07:00"}, {"endHour", "15:00"},
                                                 {"dayOverrides", {{"6", {{"hoursPerDay", 5}}}, {"0", {{"hoursPerDay", 4}}}}}}},
                             {"exceptions", json::array{json::object{{"startDate", "2027-12-25"}, {"endDate", "2027-12-26"}, {"description", "Christmas"}},
                                                        json::object{{"startDate", "2027-06-05"}, {"isNonWorking", false}, {"description", "Catch-up Saturday"}}}}});
  ASSERT_EQ(saved.status, 200) << saved.raw;
  EXPECT_EQ(saved.body.at("message"), "Calendar saved");
  // Sunday is no working day: its override is dropped.
  EXPECT_EQ(saved.body.at("calendar").at("workingPattern").at("dayOverrides").as_object().size(), 1u);
  const auto& exceptions = saved.body.at("exceptions").as_array();
  ASSERT_EQ(exceptions.size(), 2u);
  // The June exception is listed before the December one. Sent without an end date, it gets its
  // start date as its end.
  EXPECT_EQ(exceptions[0].at("isNonWorking"), false);
  EXPECT_EQ(exceptions[0].at("endDate"), "2027-06-05");

  // Changes only: one changed, one removed, one added.
  auto christmas = std::string(exceptions[1].at("id").as_string()), saturday = std::string(exceptions[0].at("id").as_string());
  // Exceptions are sent as changes: one with an id is changed, one with _delete is removed, and
  // one without an id is added. The working pattern is left out and stays as saved, six days.
  auto changed = put_calendar({{"exceptions", json::array{
                                   json::object{{"id", christmas}, {"startDate", "2027-12-24"}, {"endDate", "2027-12-26"}, {"description", "Christmas"}},
                                   json::object{{"id", saturday}, {"startDate", "2027-06-05"}, {"endDate", "2027-06-05"}, {"_delete", true}},
                                   json::object{{"startDate", "2028-01-01"}, {"description", "New Year"}}}}});
  ASSERT_EQ(changed.status, 200) << changed.raw;
  auto data = get(tools, owner_);
  ASSERT_EQ(data.status, 200) << data.raw;
  std::map<std::string, std::string> starts;
  for (const auto& e : data.body.at("calendarExceptions").as_array())
    starts[std::string(e.at("description").as_string())] = std::string(e.at("startDate").as_string());
  EXPECT_EQ(starts, (std::map<std::string, std::string>{{"Christmas", "2027-12-24"}, {"New Year", "2028-01-01"}}));
  EXPECT_EQ(data.body.at("calendars").at(0).at("workingPattern").at("workingDays").as_array().size(), 6u);

  // Faults: an end before the start, a weekday 7, a time that is not one.
  EXPECT_EQ(put_calendar({{"exceptions", json::array{json::object{{"startDate", "2027-02-02"}, {"endDate", "2027-02-01"}}}}}).status, 400);
  EXPECT_EQ(put_calendar({{"workingPattern", {{"workingDays", json::array{7}}}}}).status, 400);
  EXPECT_EQ(put_calendar({{"workingPattern", {{"startHour", "7am"}}}}).status, 400);

  // A program's default calendar follows the project's; deleting the calendar leaves the program without one.
  auto program = new_program("Works");
  // A new program takes the project's default calendar. Deleting that calendar leaves the
  // program's default null, and a second delete of it gives 404.
  EXPECT_EQ(page(program).at("program").at("defaultCalendarId"), id);
  EXPECT_EQ(page(program).at("calendars").as_array().size(), 1u);
  ASSERT_EQ(del(calendars + "?calendarId=" + id, owner_).status, 200);
  EXPECT_TRUE(page(program).at("program").at("defaultCalendarId").is_null());
  EXPECT_EQ(del(calendars + "?calendarId=" + id, owner_).status, 404);
}

// Each test runs twice, once with false and once with true. database_name names each instance.
INSTANTIATE_TEST_SUITE_P(Databases, Program, ::testing::Values(false, true), vanoku::testing::database_name);

}  // namespace
