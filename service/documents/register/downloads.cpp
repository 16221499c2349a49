// A selection of the register as one file: its PDFs combined in the selection's order, or every
// document in a ZIP made while it is sent. The ZIP is also what a public link's visitor downloads.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "app.hpp"
#include "core/random.hpp"
#include "documents/register/public_links.hpp"
#include "documents/register/routes.hpp"
#include "documents/register/sql.hpp"
#include "files/local_copy.hpp"
#include "files/media_types.hpp"
#include "files/pdf_combine.hpp"
#include "files/zip_stream.hpp"
#include "kit/kit.hpp"

namespace vanoku::documents {

namespace {

constexpr const char* kCombinedName = "combined-documents.pdf";

bool is_pdf(const db::Row& row) {
  auto name = row.text("file_name");
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return files::media_type_essence(row.text("content_type")) == "application/pdf" || name.ends_with(".pdf");
}

// The named file of the selection when its stored object is gone.
void require_stored(App& app, const db::Rows& rows) {
  for (const auto& row : rows)
    if (!app.storage->size(row.text("storage_key")))
      throw http::HttpError(404, "The file of \"" + row.text("file_name") + "\" is missing.");
}

// A file the service writes for one reply, in the spool folder (named like a spooled body, so
// that a restart clears what a crash left), removed when this goes.
struct ScratchFile {
  explicit ScratchFile(App& app, const char* extension) {
    std::filesystem::create_directories(app.settings.spool_dir());
    path = app.settings.spool_dir() / ("body-" + core::new_id() + extension);
  }
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  std::filesystem::path path;
};

http::Response attachment(std::shared_ptr<http::BodySource> body, const std::string& type, const std::string& name) {
  http::Response res;
  res.headers.set("Content-Type", type);
  res.headers.set("Content-Disposition", files::content_disposition(false, name));
  res.headers.set("X-Content-Type-Options", "nosniff");
  res.headers.set("Cache-Control", "private, no-store");
  res.stream = std::move(body);
  return res;
}

// POST {documentIds}: the PDFs of the selection as one PDF, pages in the selection's order.
http::Response combine_documents(App& app, http::Request& req) {
  auto chosen = load_selection(app, req, "can_view_documents", /*changing=*/false);
  const auto not_pdf = std::count_if(chosen.rows.begin(), chosen.rows.end(), [](const db::Row& r) { return !is_pdf(r); });
  if (not_pdf > 0)
    throw http::HttpError(400, "Cannot combine files: " + std::to_string(not_pdf) + " file(s) are not PDFs");
  require_stored(app, chosen.rows);

  std::vector<std::unique_ptr<files::LocalCopy>> copies;
  std::vector<std::filesystem::path> sources;
  for (const auto& row : chosen.rows) {
    copies.push_back(files::LocalCopy::of(*app.storage, app.settings.spool_dir(), row.text("storage_key"), ".pdf"));
    if (!copies.back()) throw http::HttpError(404, "A file of the selection is missing.");
    sources.push_back(copies.back()->path());
  }
  ScratchFile combined(app, ".pdf");
  try {
    files::combine_pdfs(sources, combined.path);
  } catch (const files::UnreadablePdf& e) {
    throw http::HttpError(400, "\"" + chosen.rows[e.index].text("file_name") + "\" could not be read as a PDF.");
  }
  // The open file is read to its end even once its name is removed.
  auto body = files::open_local_file(combined.path);
  if (!body) throw std::runtime_error("the combined PDF could not be opened");
  return attachment(std::move(body), "application/pdf", kCombinedName);
}

std::time_t instant(const std::string& text) {
  std::tm t{};
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                  &t.tm_sec) != 6)
    return std::time(nullptr);
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return timegm(&t);
}

// The documents as a ZIP made while it is sent, named after the project.
http::Response zip_of(App& app, const db::Rows& rows, const std::string& project_name) {
  require_stored(app, rows);
  std::vector<std::string> given;
  for (const auto& row : rows) given.push_back(row.text("file_name"));
  const auto names = files::archive_entry_names(given);
  std::vector<files::ZipEntry> entries;
  for (std::size_t i = 0; i < rows.size(); ++i)
    entries.push_back({names[i], rows[i].text("storage_key"), instant(rows[i].text("date_modified"))});
  return attachment(std::make_shared<files::ZipStream>(*app.storage, std::move(entries)), "application/zip",
                    project_name + "-documents.zip");
}

// POST {documentIds}: the selection as a ZIP. POST {documentIds, token}: a public link's documents
// as a ZIP, for anyone holding the link.
http::Response download_zip(App& app, http::Request& req) {
  const auto body = req.json();
  if (body.contains("token")) {
    kit::Form form(body);
    auto token = form.exact_text("token", {.label = "Link", .max = 200});
    form.done();
    auto link = load_public_link(app, token);
    return zip_of(app, linked_selection(app, link, body), link.text("project_name"));
  }
  auto chosen = load_selection(app, req, "can_view_documents", /*changing=*/false);
  auto project = app.db->query_one(sql::kProjectName, {chosen.access.project_id});
  return zip_of(app, chosen.rows, project->text("name"));
}

}  // namespace

void register_register_downloads(App& app) {
  app.router.post("/api/documents/combinepdfs", [&app](http::Request& req) { return combine_documents(app, req); });
  app.router.post("/api/documents/downloadzip", [&app](http::Request& req) { return download_zip(app, req); });
}

}  // namespace vanoku::documents
