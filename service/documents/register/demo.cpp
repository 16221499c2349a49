/*
 * Seeds an empty project with a sample drawing register by calling the service's own routes in
 * process as the given user. Session signs in for the whole run and turns any non-200 or
 * non-object answer into an exception. seed_demo_documents loads the default catalogues and reads
 * their ids from the upload page. Then, for each revision of each sheet in kSheets, oldest first,
 * it draws an A3 PDF with drawing_sheet_pdf, stores it through the upload route and creates a
 * registered entry for it. Catalogue names here must match the default entries by name. An
 * unmatched name sends an empty id, which leaves that field unset.
 */
#include "documents/register/demo.hpp"

#include <stdexcept>
#include <vector>

#include <boost/json.hpp>

#include "app.hpp"
#include "core/random.hpp"
#include "documents/register/sheets.hpp"
#include "kit/in_process.hpp"

namespace vanoku::documents {

namespace json = boost::json;

namespace {

struct Sheet {
  const char* number;
  const char* title;
  const char* discipline;
  const char* type;
  std::vector<const char*> revisions;  // oldest first
  const char* status;
};

// The list holds 28 sheets with 48 revisions in all, so an empty project receives 48 files.
const std::vector<Sheet> kSheets{
    {"A-001", "Cover Sheet and Drawing Index", "Architecture", "Drawing", {"A", "B", "C"}, "For Construction"},
    {"A-100", "Site Plan", "Architecture", "Drawing", {"A", "B"}, "For Construction"},
    {"A-101", "Ground Floor Plan", "Architecture", "Drawing", {"A", "B", "C"}, "For Construction"},
    {"A-102", "Level 1 Floor Plan", "Architecture", "Drawing", {"A", "B"}, "For Construction"},
    {"A-103", "Level 2 Floor Plan", "Architecture", "Drawing", {"A"}, "For Review"},
    {"A-104", "Roof Plan", "Architecture", "Drawing", {"A", "B"}, "Approved"},
    {"A-200", "North and East Elevations", "Architecture", "Drawing", {"A"}, "For Review"},
    {"A-201", "South and West Elevations", "Architecture", "Drawing", {"A"}, "For Review"},
    {"A-300", "Building Sections", "Architecture", "Drawing", {"A", "B"}, "Approved"},
    {"A-500", "Wall Types and Details", "Architecture", "Drawing", {"P1", "P2"}, "For Review"},
    {"S-001", "Structural General Notes", "Structural", "Specification", {"1", "2"}, "For Construction"},
    {"S-100", "Footing Plan", "Structural", "Drawing", {"1", "2", "3"}, "For Construction"},
    {"S-101", "Ground Floor Slab Plan", "Structural", "Drawing", {"1", "2"}, "For Construction"},
    {"S-102", "Level 1 Framing Plan", "Structural", "Drawing", {"1"}, "For Approval"},
    {"S-300", "Footing Details", "Structural", "Drawing", {"1", "2"}, "Approved"},
    {"S-301", "Steel Connection Details", "Structural", "Drawing", {"1"}, "For Review"},
    {"C-100", "Stormwater Drainage Plan", "Civil", "Drawing", {"A", "B"}, "Approved"},
    {"C-101", "Bulk Earthworks Plan", "Civil", "Drawing", {"A"}, "For Construction"},
    {"C-200", "Pavement Details", "Civil", "Drawing", {"A"}, "For Information"},
    {"M-100", "Ground Floor Mechanical Layout", "Mechanical", "Drawing", {"P1", "P2", "P3"}, "For Review"},
    {"M-101", "Level 1 Mechanical Layout", "Mechanical", "Drawing", {"P1"}, "For Review"},
    {"M-600", "Mechanical Schedules", "Mechanical", "Schedule", {"P1"}, "For Information"},
    {"E-100", "Ground Floor Lighting Layout", "Electrical", "Drawing", {"01", "02"}, "For Approval"},
    {"E-101", "Ground Floor Power Layout", "Electrical", "Drawing", {"01"}, "For Approval"},
    {"E-600", "Main Switchboard Schematic", "Electrical", "Drawing", {"01", "02"}, "Rejected"},
    {"H-100", "Hydraulic Services Layout", "Hydraulic", "Drawing", {"A"}, "For Review"},
    {"G-001", "Geotechnical Investigation Report", "General", "Report", {"1"}, "For Information"},
    {"G-002", "Project Specification", "General", "Specification", {"A", "B"}, "Approved"},
};

// Requests to the router in this process, signed in as the demo person.
class Session {
 public:
  // Signing in happens in the constructor and signing out in the destructor, so each request made
  // through the session runs as that user.
  Session(App& app, const std::string& user_id) : app_(app), client_(app) { client_.sign_in(user_id); }
  ~Session() {
    // Exceptions from signing out are swallowed, because a throw escaping a destructor ends the
    // program.
    try {
      client_.sign_out();
    } catch (...) {
    }
  }
  // A copy would sign the same session out twice, so copying is disabled.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  json::object get(const std::string& target) { return answer(target, client_.call(http::Method::get, target)); }
  json::object post(const std::string& target, const json::object& body) {
    return answer(target, client_.call(http::Method::post, target, &body));
  }
  // Stores a file the way the upload page sends it: multipart form data with a `file` part.
  json::object store(const std::string& target, const std::string& file_name, const std::string& bytes) {
    const std::string boundary = "demo-" + core::new_id();
    auto req = client_.request(http::Method::post, target);
    req.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
               "\"\r\nContent-Type: application/pdf\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
    // body_size is set alongside body, because the request is built by hand rather than by
    // client_.call.
    req.body_size = req.body.size();
    req.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
    // The request comes from client_.request, so it carries the session. It then goes straight to
    // the router, since its body and headers were set above.
    return answer(target, app_.router.handle(req));
  }

 private:
  // The error message carries the target and the body, so a failed seed shows which call broke.
  static json::object answer(const std::string& target, const http::Response& res) {
    if (res.status != 200)
      throw std::runtime_error("demo documents: " + target + " answered " + std::to_string(res.status) + ": " + res.body);
    boost::system::error_code ec;
    auto v = json::parse(res.body, ec);
    if (ec || !v.is_object()) throw std::runtime_error("demo documents: " + target + " answered " + res.body);
    return v.as_object();
  }

  App& app_;
  kit::InProcessClient client_;
};

// Returns the id of the first entry in the named list whose name matches, or an empty string when
// none does.
std::string id_named(const json::object& page, const char* list, const std::string& name) {
  for (const auto& e : page.at(list).as_array())
    if (e.at("name").as_string() == name) return std::string(e.at("id").as_string());
  return "";
}

}  // namespace

// Each caller value passes through pdf_text before it is placed inside the PDF string parentheses
// of the title block.
std::string drawing_sheet_pdf(const std::string& number, const std::string& title, const std::string& revision,
                              const std::string& date, const std::string& discipline) {
  // A3 landscape in points; the title block is the box in the bottom-right corner.
  std::string content =
      "0.5 w 20 20 1150 802 re S 830 20 340 150 re S 830 120 m 1170 120 l S 830 80 m 1170 80 l S 1000 20 m 1000 80 l S "
      "BT /F1 9 Tf 838 155 Td (TITLE) Tj ET BT /F1 14 Tf 838 130 Td (" + pdf_text(title) + ") Tj ET "
      "BT /F1 9 Tf 838 105 Td (DISCIPLINE: " + pdf_text(discipline) + ") Tj ET "
      "BT /F1 9 Tf 838 88 Td (SCALE: 1:100 @ A3) Tj ET "
      "BT /F1 9 Tf 838 65 Td (DRAWING NO) Tj ET BT /F1 16 Tf 838 40 Td (" + pdf_text(number) + ") Tj ET "
      "BT /F1 9 Tf 1008 65 Td (REV) Tj ET BT /F1 16 Tf 1008 40 Td (" + pdf_text(revision) + ") Tj ET "
      "BT /F1 9 Tf 1060 65 Td (DATE) Tj ET BT /F1 10 Tf 1060 42 Td (" + pdf_text(date) + ") Tj ET "
      "0.8 G 1 w 120 300 m 700 300 l 700 650 l 120 650 l h S 120 480 m 700 480 l S 400 300 m 400 650 l S";
  return sheet_pdf(kA3, content);
}

int seed_demo_documents(App& app, const std::string& user_id, const std::string& organisation_id,
                        const std::string& project_id) {
  Session s(app, user_id);
  const std::string pages = "/api/project/" + organisation_id + "/" + project_id + "/documents";
  // When any document exists, nothing is seeded and 0 is returned, so the seed can safely be run
  // again.
  if (!s.get(pages + "/register").at("documents").at("allDocuments").as_array().empty()) return 0;
  // The defaults are posted before the upload page is read, so its catalogue lists already contain
  // them.
  for (const char* kind : {"document-types", "document-statuses", "document-disciplines"})
    s.post("/api/projects/" + project_id + "/documents/templates/" + kind + "/defaults", {});
  auto upload = s.get(pages + "/upload");

  int stored = 0;
  for (const auto& sheet : kSheets) {
    for (std::size_t r = 0; r < sheet.revisions.size(); ++r) {
      const std::string revision = sheet.revisions[r];
      // Only the latest revision gets the sheet's own status and empty notes. Earlier ones are
      // sent as For Construction with a superseded note.
      const bool latest = r + 1 == sheet.revisions.size();
      // Earlier revisions a few weeks apart, the latest this month.
      const std::string date = "2026-0" + std::to_string(3 + r) + "-1" + std::to_string(r);
      const std::string file_name = std::string(sheet.number) + " " + sheet.title + " Rev " + revision + ".pdf";
      auto pdf = drawing_sheet_pdf(sheet.number, sheet.title, revision, date, sheet.discipline);
      // A fresh id in the storage key keeps keys unique across sheets, revisions and runs.
      auto file = s.store("/api/files/storage?key=documents/" + core::new_id() + "-" + sheet.number + "-" + revision +
                              ".pdf&projectId=" + project_id + "&organisationId=" + organisation_id,
                          file_name, pdf);
      // Revisions are created oldest first, each with registered true. So each later revision of a
      // number registers after the one before it.
      s.post("/api/documents/register/create",
             {{"documentId", file.at("documentId")},
              {"documentNumber", sheet.number},
              {"title", sheet.title},
              {"revision", revision},
              {"revisionDate", date},
              {"typeId", id_named(upload, "documentTypes", sheet.type)},
              {"statusId", id_named(upload, "documentStatuses", latest ? sheet.status : "For Construction")},
              {"disciplineId", id_named(upload, "documentDisciplines", sheet.discipline)},
              {"authorOrganisationId", organisation_id},
              {"notes", latest ? "" : "Superseded by a later revision."},
              {"registered", true}});
      ++stored;
    }
  }
  // This is the number of files stored and registered, for example 48 on an empty project.
  return stored;
}

}  // namespace vanoku::documents
