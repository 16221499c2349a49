// Reading register fields from a document's title block, through POST /api/documents/{id}/process:
// a table of generated drawing sheets (labelled fields beside and under their labels, an unlabelled
// block, A1 and A3, a sheet shown turned, a report cover, a scan without text, files that are not
// PDFs) with every field checked; learned patterns deciding between candidates; the revision chain
// a number continues; who may ask.
#include "app.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "documents/register/demo.hpp"
#include "documents/register/sheets.hpp"
#include "documents/register/title_block.hpp"
#include "files/storage.hpp"
#include "tests/support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <iostream>

namespace json = boost::json;
using namespace vanoku;
using documents::pdf_line;
using documents::sheet_pdf;

namespace {

// ---- generated sheets

const std::string kFrameA3 = "0.5 w 20 20 1151 802 re S 830 20 341 150 re S\n";

// An A1 sheet: notes at the top left, a revision table over the title block, the labels with their
// values on the same line and the title under its label on two lines.
std::string a1_inline_labels() {
  std::string c = "0.5 w 20 20 2344 1644 re S 1700 20 664 320 re S 1700 380 664 120 re S\n";
  c += pdf_line(60, 1600, 14, "GENERAL NOTES");
  const char* notes[] = {"1. ALL DIMENSIONS ARE IN MILLIMETRES UNLESS NOTED OTHERWISE.",
                         "2. DO NOT SCALE FROM THIS DRAWING. CONFIRM ALL SETOUT ON SITE.",
                         "3. CONCRETE STRENGTH 32 MPA AT 28 DAYS UNLESS NOTED OTHERWISE.",
                         "4. FOOTINGS TO BEAR ON NATURAL CLAY OF 150 KPA ALLOWABLE PRESSURE.",
                         "5. REFER TO ARCHITECTURAL DRAWINGS FOR ALL SETOUT DIMENSIONS."};
  double y = 1570;
  for (const char* n : notes) c += pdf_line(60, y, 10, n), y -= 16;
  // The revision table: its REV and DATE columns are printed smaller than the title block's own.
  c += pdf_line(1720, 480, 10, "REV") + pdf_line(1790, 480, 10, "DATE") + pdf_line(1920, 480, 10, "DESCRIPTION");
  c += pdf_line(1720, 460, 10, "1") + pdf_line(1790, 460, 10, "02/02/2026") + pdf_line(1920, 460, 10, "ISSUED FOR TENDER");
  c += pdf_line(1720, 440, 10, "2") + pdf_line(1790, 440, 10, "20/02/2026") + pdf_line(1920, 440, 10, "ISSUED FOR APPROVAL");
  c += pdf_line(1720, 300, 10, "CLIENT") + pdf_line(1720, 284, 12, "Harbour Developments Pty Ltd");
  c += pdf_line(1720, 250, 12, "DRAWING TITLE");
  c += pdf_line(1720, 222, 22, "FOOTING PLAN") + pdf_line(1720, 196, 22, "AND DETAILS");
  c += pdf_line(1720, 120, 12, "SCALE 1:50 @ A1") + pdf_line(2100, 120, 12, "DATE: 14/03/2026");
  c += pdf_line(1720, 60, 20, "DWG No. S-100") + pdf_line(2100, 60, 20, "REVISION: 3");
  return sheet_pdf(documents::kA1, c);
}

// An A3 sheet whose title block has no labels: practice, project, title on two lines, the number
// printed largest with its revision beside it, the date and scale small.
std::string a3_unlabelled() {
  std::string c = kFrameA3;
  // Notes larger than the title block, but at the top left.
  double y = 800;
  for (int i = 1; i <= 12; ++i)
    c += pdf_line(40, y, 9, std::to_string(i) + ". DUCTWORK TO BE INSTALLED AS SHOWN ON THE MECHANICAL LAYOUT."), y -= 13;
  c += pdf_line(560, 420, 12, "NORTH");
  c += pdf_line(850, 160, 9, "NORTHBRIDGE ENGINEERING") + pdf_line(850, 148, 7, "Level 2, 40 Harbour Street, Sydney");
  c += pdf_line(850, 125, 9, "HARBOUR TOWER");
  c += pdf_line(850, 100, 14, "Mechanical Ductwork Layout") + pdf_line(850, 82, 14, "Level 3");
  c += pdf_line(850, 40, 20, "M-301") + pdf_line(1000, 40, 20, "P2");
  c += pdf_line(1060, 44, 8, "12 Mar 2026") + pdf_line(1060, 30, 8, "1:100");
  return sheet_pdf(documents::kA3, c);
}

// A landscape A3 sheet kept as a portrait page shown turned a quarter clockwise: its text runs up
// the page, so that it reads across once turned.
std::string a3_turned() {
  auto line = [](double x, double y, double size, const std::string& text) {
    // Landscape (x, y) from the bottom left; the page is 842 wide before turning.
    char head[96];
    std::snprintf(head, sizeof head, "BT /F1 %g Tf 0 1 -1 0 %g %g Tm (", size, 842 - y, x);
    return head + documents::pdf_text(text) + ") Tj ET\n";
  };
  std::string c = "0.5 w 20 20 802 1151 re S\n";
  c += line(838, 155, 9, "TITLE") + line(838, 130, 14, "Main Switchboard Schematic");
  c += line(838, 88, 9, "SCALE: NTS");
  c += line(838, 65, 9, "DRAWING NO") + line(838, 40, 16, "E-600");
  c += line(1008, 65, 9, "REV") + line(1008, 40, 16, "02");
  c += line(1060, 65, 9, "DATE") + line(1060, 42, 10, "2026-04-10");
  return sheet_pdf({842, 1191}, c, 90);
}

// A4 report cover: the fields in a table at the foot of the page, labels with colons.
std::string a4_report_cover() {
  std::string c = pdf_line(72, 700, 24, "Harbour Tower") + pdf_line(72, 670, 16, "Stage 2 Works");
  c += pdf_line(72, 200, 10, "Title:") + pdf_line(180, 200, 10, "Project Specification - Architectural Works");
  c += pdf_line(72, 184, 10, "Document No:") + pdf_line(180, 184, 10, "G-002");
  c += pdf_line(72, 168, 10, "Revision:") + pdf_line(180, 168, 10, "B");
  c += pdf_line(72, 152, 10, "Date:") + pdf_line(180, 152, 10, "10 April 2026");
  return sheet_pdf(documents::kA4Portrait, c);
}

// A scanned sheet: a picture and no text layer.
std::string a3_scan() {
  documents::SheetPicture picture{.width = 64, .height = 45, .pixels = std::string(64 * 45, '\xe0')};
  return sheet_pdf(documents::kA3, "q 1191 0 0 842 0 0 cm /Im1 Do Q\n", 0, &picture);
}

struct Expected {
  std::string number, revision, date, title, discipline, type;
};

struct SheetCase {
  const char* name;
  std::string file_name, content_type, bytes;
  Expected want;
  bool text_layer;
};

std::vector<SheetCase> sheet_cases() {
  return {
      {"labelled A3 (the demo sheet)", "A-101.pdf", "application/pdf",
       documents::drawing_sheet_pdf("A-101", "Ground Floor Plan", "C", "2026-03-12", "Architecture"),
       {"A-101", "C", "2026-03-12", "Ground Floor Plan", "Architecture", "Drawing"}, true},
      {"A1 with values beside their labels", "footings.pdf", "application/pdf", a1_inline_labels(),
       {"S-100", "3", "2026-03-14", "FOOTING PLAN AND DETAILS", "Structural", "Drawing"}, true},
      {"A3 without labels", "ductwork.pdf", "application/pdf", a3_unlabelled(),
       {"M-301", "P2", "2026-03-12", "Mechanical Ductwork Layout Level 3", "Mechanical", "Drawing"}, true},
      {"A3 shown turned", "switchboard.pdf", "application/pdf", a3_turned(),
       {"E-600", "02", "2026-04-10", "Main Switchboard Schematic", "Electrical", "Drawing"}, true},
      {"A4 report cover", "stage-2-works.pdf", "application/pdf", a4_report_cover(),
       {"G-002", "B", "2026-04-10", "Project Specification - Architectural Works", "General", "Specification"}, true},
      {"scan without text", "scan.pdf", "application/pdf", a3_scan(), {}, false},
      {"damaged PDF", "broken.pdf", "application/pdf", "%PDF-1.4\nthis is not a PDF body", {}, false},
      {"photo", "site.jpg", "image/jpeg", std::string("\xff\xd8\xff\xe0 not much of a photo", 24), {}, false},
  };
}

// ---- the route

class Extraction : public vanoku::testing::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    if (IsSkipped()) return;
    owner_ = user("owner@example.com", &owner_id_);
    org_ = organisation(owner_, "Builder");
    project_ = project(owner_, org_, "Tower");
    for (const char* kind : {"document-types", "document-statuses", "document-disciplines"})
      EXPECT_EQ(post("/api/projects/" + project_ + "/documents/templates/" + kind + "/defaults", owner_, {}).status, 200);
  }

  // A stored file with its temporary register entry, as the upload page leaves it.
  std::string uploaded(const std::string& name, const std::string& content_type, const std::string& bytes) {
    const auto id = core::new_id();
    const auto key = "documents/" + id + "-" + name;
    app_->storage->put(key, bytes);
    app_->db->exec("INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type,"
                   " content_length, uploaded_by, date_created) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
                   {id, org_, project_, name, key, content_type, std::int64_t(bytes.size()), owner_id_, core::now_text()});
    auto r = post("/api/documents/register/create", owner_,
                  {{"documentId", id}, {"documentNumber", "DOC-" + id}, {"title", name}, {"revision", "1"},
                   {"discipline", "General"}, {"organisationId", org_}});
    EXPECT_EQ(r.status, 200) << r.raw;
    return id;
  }

  Reply process(const std::string& id, const json::object& body = {}) {
    return post("/api/documents/" + id + "/process", owner_, body);
  }

  static std::string text(const json::object& data, const char* member) {
    const auto* v = data.if_contains(member);
    return v && v->is_string() ? std::string(v->as_string()) : "";
  }

  std::string owner_, owner_id_, org_, project_;
};

class ExtractionSheets : public Extraction {};
INSTANTIATE_TEST_SUITE_P(Databases, ExtractionSheets, ::testing::Values(false), vanoku::testing::database_name);
INSTANTIATE_TEST_SUITE_P(Databases, Extraction, ::testing::Values(false, true), vanoku::testing::database_name);

TEST_P(ExtractionSheets, ReadsEachFieldOfTheGeneratedSheets) {
  int hits = 0, fields = 0;
  for (const auto& sheet : sheet_cases()) {
    SCOPED_TRACE(sheet.name);
    auto r = process(uploaded(sheet.file_name, sheet.content_type, sheet.bytes));
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body.at("success"), true);
    EXPECT_EQ(r.body.at("matchedExisting"), false);
    const auto& data = r.body.at("data").as_object();
    EXPECT_EQ(data.at("hasTextLayer").as_bool(), sheet.text_layer);
    const std::pair<const char*, const std::string*> checks[] = {
        {"documentNumber", &sheet.want.number}, {"revision", &sheet.want.revision},
        {"revisionDate", &sheet.want.date},     {"title", &sheet.want.title},
        {"discipline", &sheet.want.discipline}, {"type", &sheet.want.type}};
    for (const auto& [member, want] : checks) {
      ++fields;
      if (text(data, member) == *want) ++hits;
      EXPECT_EQ(text(data, member), *want) << member;
    }
    // A guessed catalogue entry comes with its id; none without one.
    EXPECT_EQ(data.at("disciplineId").is_string(), !sheet.want.discipline.empty());
    EXPECT_EQ(data.at("typeId").is_string(), !sheet.want.type.empty());
  }
  std::cout << "[ extraction ] " << hits << " of " << fields << " fields read right" << std::endl;
}

TEST_P(Extraction, LearnedPatternsDecideBetweenCandidates) {
  // Unlabelled: a project code printed larger than the drawing number, and a date that reads either way.
  std::string c = kFrameA3 + pdf_line(850, 100, 14, "Hydraulic Services Layout") + pdf_line(850, 70, 20, "HT-2026") +
                  pdf_line(850, 40, 16, "H-102") + pdf_line(1000, 40, 16, "B") + pdf_line(1060, 44, 8, "03/04/2026");
  auto id = uploaded("hydraulic.pdf", "application/pdf", sheet_pdf(documents::kA3, c));

  auto plain = process(id);
  ASSERT_EQ(plain.status, 200) << plain.raw;
  EXPECT_EQ(plain.body.at("data").at("documentNumber"), "HT-2026");
  EXPECT_EQ(plain.body.at("data").at("revisionDate"), "2026-04-03");  // day first unless told

  auto taught = process(id, {{"patterns", {{"documentNumberExample", "H-101"},
                                          {"documentNumberFormat", "Single letter prefix with hyphen and 3 digits (e.g., \"H-101\")"},
                                          {"revisionFormat", "letter"},
                                          {"dateFormat", "MM/DD/YYYY"},
                                          {"discipline", "Civil"},
                                          {"documentType", "Report"}}}});
  ASSERT_EQ(taught.status, 200) << taught.raw;
  const auto& data = taught.body.at("data");
  EXPECT_EQ(data.at("documentNumber"), "H-102");
  EXPECT_EQ(data.at("revision"), "B");
  EXPECT_EQ(data.at("revisionDate"), "2026-03-04");
  // The sheet names its own discipline (by its number's code); the type the batch taught fills the gap.
  EXPECT_EQ(data.at("discipline"), "Hydraulic");
  EXPECT_EQ(data.at("type"), "Report");

  auto wrong = process(id, {{"patterns", "A-101"}});
  EXPECT_EQ(wrong.status, 400) << wrong.raw;
  auto bad_format = process(id, {{"patterns", {{"revisionFormat", "roman"}}}});
  EXPECT_EQ(bad_format.status, 400) << bad_format.raw;
}

TEST_P(Extraction, ANumberInTheRegisterContinuesItsChain) {
  // A-101 is registered as Structural, For Construction; the new sheet's title block says Architecture.
  auto upload_page = get("/api/project/" + org_ + "/" + project_ + "/documents/upload", owner_).body;
  auto id_named = [&](const char* list, const char* name) {
    for (const auto& e : upload_page.at(list).as_array())
      if (e.at("name") == name) return std::string(e.at("id").as_string());
    return std::string();
  };
  auto first = uploaded("A-101 rev B.pdf", "application/pdf", documents::drawing_sheet_pdf("A-101", "Plan", "B", "2026-01-05", "Architecture"));
  auto saved = post("/api/documents/register", owner_,
                    {{"id", first}, {"documentNumber", "A-101"}, {"title", "Ground Floor Plan"}, {"revision", "B"},
                     {"disciplineId", id_named("documentDisciplines", "Structural")},
                     {"statusId", id_named("documentStatuses", "For Construction")},
                     {"typeId", id_named("documentTypes", "Drawing")}});
  ASSERT_EQ(saved.status, 200) << saved.raw;
  ASSERT_EQ(post("/api/documents/register-status", owner_, {{"documentIds", json::array{first.c_str()}}}).status, 200);

  auto next = uploaded("a-101 rev C.pdf", "application/pdf",
                       documents::drawing_sheet_pdf("a-101", "Ground Floor Plan", "C", "2026-03-12", "Architecture"));
  auto r = process(next);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body.at("matchedExisting"), true);
  EXPECT_EQ(r.body.at("matchedDocumentNumber"), "A-101");
  EXPECT_EQ(r.body.at("matchedRevision"), "B");
  const auto& data = r.body.at("data");
  EXPECT_EQ(data.at("documentNumber"), "A-101");  // the chain's own spelling
  EXPECT_EQ(data.at("revision"), "C");
  EXPECT_EQ(data.at("discipline"), "Structural");
  EXPECT_EQ(data.at("disciplineId"), id_named("documentDisciplines", "Structural").c_str());
  EXPECT_EQ(data.at("status"), "For Construction");
  EXPECT_EQ(data.at("type"), "Drawing");

  // The registered document itself matches no other chain; a temporary one with the number is no chain.
  auto itself = process(first);
  EXPECT_EQ(itself.body.at("matchedExisting"), false) << itself.raw;
  auto temp = uploaded("T.pdf", "application/pdf", documents::drawing_sheet_pdf("T-500", "Temp", "1", "2026-01-01", "General"));
  auto other = uploaded("T2.pdf", "application/pdf", documents::drawing_sheet_pdf("T-500", "Temp", "2", "2026-01-02", "General"));
  ASSERT_EQ(post("/api/documents/register", owner_, {{"id", temp}, {"documentNumber", "T-500"}, {"revision", "1"}}).status, 200);
  EXPECT_EQ(process(other).body.at("matchedExisting"), false);

  // Processing reads only: the entry keeps what the uploader saved.
  auto details = get("/api/documents/" + next, owner_);
  EXPECT_EQ(details.body.at("data").at("documentNumber"), ("DOC-" + next).c_str());
}

TEST_P(Extraction, OnlyUploadersOfTheProjectMayAsk) {
  auto id = uploaded("A-101.pdf", "application/pdf", documents::drawing_sheet_pdf("A-101", "Plan", "A", "2026-01-05", "Architecture"));
  auto stranger = user("stranger@example.com");
  EXPECT_EQ(post("/api/documents/" + id + "/process", stranger, {}).status, 404);
  auto reader = project_person("reader@example.com", org_, project_);
  EXPECT_EQ(post("/api/documents/" + id + "/process", reader, {}).status, 403);
  EXPECT_EQ(post("/api/documents/nope/process", owner_, {}).status, 404);
  EXPECT_EQ(post("/api/documents/" + id + "/process", "", {}).status, 401);
}

TEST(ReadDate, ReadsThePrintedForms) {
  const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases{
      {"2026-03-12", "", "2026-03-12"},        {"2026/3/9", "", "2026-03-09"},
      {"12/03/2026", "", "2026-03-12"},        {"12/03/2026", "MM/DD/YYYY", "2026-12-03"},
      {"03/14/2026", "", "2026-03-14"},        {"14.03.26", "", "2026-03-14"},
      {"12 Mar 2026", "", "2026-03-12"},       {"12-MAR-2026", "", "2026-03-12"},
      {"1st April 2026", "", "2026-04-01"},    {"March 12, 2026", "", "2026-03-12"},
      {"29/02/2025", "", std::nullopt},        {"31/04/2026", "", std::nullopt},
      {"12 Mars 2026", "", std::nullopt},      {"1:100", "", std::nullopt},
      {"A-101", "", std::nullopt},             {"12-03-26", "", std::nullopt},
  };
  for (const auto& [text, format, want] : cases) EXPECT_EQ(documents::read_date(text, format), want) << text << " " << format;
}

}  // namespace
