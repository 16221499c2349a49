// POST /api/documents/{id}/process: the register fields read from the document's own title block,
// with the project's catalogue entries they point to and the revision chain its number continues.
// Everything is read here, from the PDF's text layer; a page without one (a scan) or a file that is
// not a PDF answers empty fields.
#include <algorithm>
#include <cctype>
#include <fstream>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "documents/register/catalogue.hpp"
#include "documents/register/routes.hpp"
#include "documents/register/sql.hpp"
#include "documents/register/text_layer.hpp"
#include "documents/register/title_block.hpp"
#include "kit/kit.hpp"

namespace vanoku::documents {

namespace json = boost::json;

namespace {

// PDFs larger than this are not read for their title block.
constexpr std::uint64_t kMaxReadBytes = 200ull << 20;

const kit::Rule kPatternText{.label = "Pattern", .max = 200, .end = "."};

LearnedPatterns read_patterns(const http::Request& req) {
  LearnedPatterns out;
  if (req.body.empty() && req.body_file.empty()) return out;
  const auto body = req.json();
  const auto* given = body.if_contains("patterns");
  if (!given || given->is_null()) return out;
  if (!given->is_object()) throw http::ValidationError({{"patterns", {"Patterns must be an object."}}}, "Patterns must be an object.");
  kit::Form form(given->as_object(), "The learned patterns are not readable.");
  out.number_example = form.text("documentNumberExample", kPatternText).value_or("");
  out.revision_format = form.choice("revisionFormat", kPatternText, {"letter", "number", "mixed"}).value_or("");
  out.date_format = form.text("dateFormat", kPatternText).value_or("");
  out.discipline = form.text("discipline", kPatternText).value_or("");
  out.document_type = form.text("documentType", kPatternText).value_or("");
  form.text("documentNumberFormat", kPatternText);
  form.text("revisionExample", kPatternText);
  kit::Form outer(body);
  outer.include("patterns", form);
  outer.done();
  return out;
}

// The stored PDF's bytes; nothing for another kind of file or one too large to read.
std::optional<std::string> pdf_bytes(App& app, const db::Row& row) {
  auto name = row.text("file_name");
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (row.text("content_type") != "application/pdf" && !name.ends_with(".pdf")) return std::nullopt;
  const auto key = row.text("storage_key");
  auto size = app.storage->size(key);
  if (!size || *size > kMaxReadBytes) return std::nullopt;
  std::string out;
  out.resize(*size);
  if (auto path = app.storage->local_path(key)) {
    std::ifstream in(*path, std::ios::binary);
    if (!in.read(out.data(), static_cast<std::streamsize>(out.size()))) return std::nullopt;
    return out;
  }
  auto source = app.storage->open(key, 0, *size);
  if (!source) return std::nullopt;
  std::size_t at = 0;
  while (at < out.size()) {
    auto n = source->read(out.data() + at, out.size() - at);
    if (n == 0) return std::nullopt;
    at += n;
  }
  return out;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  for (char c : text + " ") {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!w.empty()) {
      out.push_back(std::move(w));
      w.clear();
    }
  }
  return out;
}

// The first entry whose name holds the text or is held by it, case aside.
const db::Row* entry_containing(const db::Rows& entries, const std::string& text) {
  const auto t = lower(text);
  if (t.empty()) return nullptr;
  for (const auto& e : entries) {
    const auto n = lower(e.text("name"));
    if (n.find(t) != std::string::npos || t.find(n) != std::string::npos) return &e;
  }
  return nullptr;
}

// The first entry whose name's first word a word of the text starts like ("ARCHITECTURAL" for
// Architecture, "DRAWINGS" for Drawing): the shorter of the name and seven letters in common.
const db::Row* entry_named_in(const db::Rows& entries, const std::string& text) {
  const auto words = words_of(text);
  for (const auto& e : entries) {
    const auto name = words_of(e.text("name"));
    if (name.empty()) continue;
    const auto need = std::min<std::size_t>(name[0].size(), 7);
    for (const auto& w : words) {
      std::size_t common = 0;
      while (common < w.size() && common < name[0].size() && w[common] == name[0][common]) ++common;
      if (common >= need) return &e;
    }
  }
  return nullptr;
}

// Discipline codes of drawing numbers (the A of A-101, the STR of 1234-STR-200) and how the
// disciplines they stand for are named.
const std::vector<std::pair<std::vector<std::string>, std::string>> kDisciplineCodes{
    {{"a", "ar", "arc", "arch"}, "architect"}, {{"s", "st", "str", "struct"}, "structur"},
    {{"c", "cv", "civ"}, "civil"},            {{"m", "me", "mec", "mech"}, "mechanic"},
    {{"e", "el", "ele", "elec"}, "electric"},  {{"h", "hy", "hyd"}, "hydraulic"},
    {{"p", "pl", "plu"}, "plumb"},            {{"l", "la", "ls", "lan"}, "landscap"},
    {{"f", "fp", "fir"}, "fire"},             {{"g", "gen"}, "general"},
    {{"i", "id", "int"}, "interior"},
};

const db::Row* discipline_of_number(const db::Rows& entries, const std::string& number) {
  std::string segment;
  for (char c : number + "-") {
    if (c == '-' || c == '_' || c == '.' || c == '/' || c == ' ') {
      // "A101" counts as A.
      std::string code;
      for (char s : segment)
        if (std::isalpha(static_cast<unsigned char>(s))) code += static_cast<char>(std::tolower(static_cast<unsigned char>(s)));
        else break;
      segment.clear();
      if (code.empty()) continue;
      for (const auto& [codes, stem] : kDisciplineCodes) {
        if (std::find(codes.begin(), codes.end(), code) == codes.end()) continue;
        for (const auto& e : entries)
          if (lower(e.text("name")).starts_with(stem)) return &e;
      }
    } else {
      segment += c;
    }
  }
  return nullptr;
}

void choose(json::object& data, const char* name, const char* id, const db::Row* entry) {
  if (!entry) return;
  data[name] = entry->text("name");
  data[id] = entry->text("id");
}

http::Response process_document(App& app, http::Request& req) {
  // Reading proposes fields for an upload, which an archived project no longer takes.
  auto entry = load_entry(app, req, req.param("id"), "can_upload_documents", true);
  const auto patterns = read_patterns(req);

  TitleBlock block;
  bool text_layer = false;
  bool drawing_sheet = false;
  if (auto bytes = pdf_bytes(app, entry.row))
    if (auto page = read_first_page(*bytes)) {
      text_layer = !page->words.empty();
      block = read_title_block(*page, patterns);
      // A landscape sheet of A3 or larger.
      drawing_sheet = std::max(page->width, page->height) >= 1100 && page->width > page->height;
    }

  auto db = app.db->acquire();
  const auto types = usable_entries(*db, entry.access, Catalogue::types);
  const auto statuses = usable_entries(*db, entry.access, Catalogue::statuses);
  const auto disciplines = usable_entries(*db, entry.access, Catalogue::disciplines);

  json::object data{{"documentNumber", block.number},
                    {"revision", block.revision},
                    {"revisionDate", block.revision_date},
                    {"title", block.title},
                    {"scale", block.scale},
                    {"discipline", ""},
                    {"disciplineId", nullptr},
                    {"type", ""},
                    {"typeId", nullptr},
                    {"status", ""},
                    {"statusId", nullptr},
                    {"hasTextLayer", text_layer}};
  if (text_layer) {
    const db::Row* discipline = entry_containing(disciplines, block.discipline);
    if (!discipline && !block.number.empty()) discipline = discipline_of_number(disciplines, block.number);
    if (!discipline) discipline = entry_named_in(disciplines, block.text);
    if (!discipline) discipline = entry_containing(disciplines, patterns.discipline);
    choose(data, "discipline", "disciplineId", discipline);

    const db::Row* type = entry_containing(types, block.type);
    if (!type) type = entry_named_in(types, block.title);
    if (!type) type = entry_named_in(types, block.text);
    if (!type) type = entry_containing(types, patterns.document_type);
    if (!type && drawing_sheet) type = entry_containing(types, "drawing");
    choose(data, "type", "typeId", type);

    choose(data, "status", "statusId", entry_containing(statuses, block.status));
  }

  // A number the register holds already continues that chain: its discipline, type and status
  // carry over to the new revision.
  json::object reply{{"data", nullptr}, {"matchedExisting", false}, {"matchedDocumentNumber", nullptr}, {"matchedRevision", nullptr}};
  if (!block.number.empty())
    if (auto match = db->query_one(sql::kChainOfNumber, {entry.access.project_id, block.number});
        match && match->text("document_id") != req.param("id")) {
      data["documentNumber"] = match->text("document_number");
      data["discipline"] = match->optional_text("discipline").value_or("");
      data["disciplineId"] = context::nullable(match->optional_text("discipline_id"));
      data["type"] = match->optional_text("type").value_or("");
      data["typeId"] = context::nullable(match->optional_text("type_id"));
      data["status"] = match->optional_text("status").value_or("");
      data["statusId"] = context::nullable(match->optional_text("status_id"));
      if (block.title.empty()) data["title"] = match->text("title");
      reply["matchedExisting"] = true;
      reply["matchedDocumentNumber"] = match->text("document_number");
      reply["matchedRevision"] = match->text("revision");
      reply["matchedDocumentId"] = match->text("document_id");
    }
  reply["data"] = std::move(data);
  return http::ok(std::move(reply));
}

}  // namespace

void register_extraction_routes(App& app) {
  app.router.post("/api/documents/{id}/process", [&app](http::Request& req) { return process_document(app, req); });
}

}  // namespace vanoku::documents
