// Getting documents out of the register, on SQLite and PostgreSQL: the selection combined into one
// PDF in its order; the selection as a ZIP made while it is sent, with safe and unique names; public
// links that reach only their own documents and stop at their expiry; and every list of ids
// refused as a whole when one id is of another project.
#define POINTERHOLDER_TRANSITION 4  // qpdf's headers without its old smart pointer
#include "app.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "files/pdf_combine.hpp"
#include "files/zip_stream.hpp"
#include "kit/in_process.hpp"
#include "tests/support.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <random>
#include <regex>

namespace json = boost::json;
using namespace vanoku;

namespace {

// A PDF with one page per title, each page showing its title.
std::string pdf(const std::vector<std::string>& titles) {
  // Objects are numbered by position plus one: the catalog is 1, the page tree 2 and the font 3,
  // then page i is object 4+2i and its content stream 5+2i. For two titles that gives pages 4 and
  // 6 with contents 5 and 7.
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    kids += std::to_string(4 + 2 * i) + " 0 R ";
    auto text = "BT /F1 24 Tf 72 500 Td (" + titles[i] + ") Tj ET";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Contents " + std::to_string(5 + 2 * i) +
                      " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  }
  // The page tree is filled in only here, once every kid is known; the empty placeholder keeps it
  // at index 1, so it stays object 2.
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(titles.size()) + " >>";
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Each offset is taken before its "N 0 obj" header is appended, which is the byte position the
    // cross-reference table must point at.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  auto xref = out.size();
  // The table has one entry more than there are objects, because entry 0 is the fixed free head;
  // with three titles that is 10 objects and a count of 11.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto o : offsets) {
    char line[32];
    // Every entry must be exactly 20 bytes: a ten-digit offset, a space, a five-digit generation,
    // a space, "n", a space and a newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The title shown on each page of a PDF, in page order.
std::vector<std::string> page_titles(const std::string& bytes) {
  // The bytes are parsed from memory, and the name given is used only by qpdf when it reports
  // errors.
  QPDF doc;
  doc.processMemoryFile("combined.pdf", bytes.data(), bytes.size());
  std::vector<std::string> out;
  for (auto& page : QPDFPageDocumentHelper(doc).getAllPages()) {
    Pl_Buffer buffer("contents");
    page.pipeContents(&buffer);
    auto contents = buffer.getBufferSharedPointer();
    std::string content(reinterpret_cast<const char*>(contents->getBuffer()), contents->getSize());
    std::smatch m;
    // Only the first "(...) Tj" on a page is taken, up to its first ")"; a page without one yields
    // "?" so a missing title still shows in the comparison.
    out.push_back(std::regex_search(content, m, std::regex(R"(\(([^)]*)\) Tj)")) ? m[1].str() : "?");
  }
  return out;
}

// Defaulted equality lets whole vectors of entries be compared by name and bytes in one EXPECT_EQ.
struct Unpacked {
  std::string name, bytes;
  bool operator==(const Unpacked&) const = default;
};
// Failure messages print a size instead of the bytes, which keeps a 24 MiB mismatch readable.
std::ostream& operator<<(std::ostream& os, const Unpacked& u) { return os << u.name << " (" << u.bytes.size() << " bytes)"; }

// The files of a ZIP, read with the archive library's own reader.
std::vector<Unpacked> unzip(const std::string& zip) {
  std::vector<Unpacked> out;
  // The reader hands out names through the process's locale: a UTF-8 one keeps "ß" readable.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  auto* a = archive_read_new();
  archive_read_support_format_zip(a);
  // EXPECT rather than ASSERT is used, so the reader is still freed below even when opening fails.
  EXPECT_EQ(archive_read_open_memory(a, zip.data(), zip.size()), ARCHIVE_OK) << archive_error_string(a);
  archive_entry* entry;
  int r;
  // A warning is this process's locale failing to show a UTF-8 name; the name itself is read as UTF-8.
  while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
    // A null UTF-8 name becomes a marker that can never equal an expected name, so it fails the
    // comparison visibly.
    const char* name = archive_entry_pathname_utf8(entry);
    Unpacked u{name ? name : "<not UTF-8>", ""};
    char buf[65536];
    // Reading stops on 0 (the entry's end) or on a negative error code; an empty entry adds
    // nothing and keeps "" as its bytes.
    for (la_ssize_t n; (n = archive_read_data(a, buf, sizeof buf)) > 0;) u.bytes.append(buf, static_cast<std::size_t>(n));
    out.push_back(std::move(u));
  }
  // The loop also ends on a fatal or failed header, so anything but ARCHIVE_EOF here means the
  // archive was cut short or damaged.
  EXPECT_EQ(r, ARCHIVE_EOF) << archive_error_string(a);
  archive_read_free(a);
  return out;
}

std::string drain(http::BodySource& body) {
  std::string out;
  char buf[65536];
  // The reader returns 0 only at the end of the body, so the loop collects the whole stream
  // however it is chunked.
  for (std::size_t n; (n = body.read(buf, sizeof buf)) > 0;) out.append(buf, n);
  return out;
}

std::string random_bytes(std::size_t n, unsigned seed) {
  // A fixed seed gives the same bytes on every run, and random bytes do not compress, so the ZIP
  // has to store them as they are.
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

TEST(ArchiveEntryNames, AreSafeToUnpackAndUnique) {
  // Each case pairs the given names with the expected ones. Duplicates are found ignoring case,
  // and the suffix goes before the extension. A given "a (2).pdf" pushes the repeated "a.pdf" to
  // "(3)". Each control, bidi or invalid byte becomes "_". The literal "a\x01" "b\n.pdf" is split
  // so that "b" is not read as a further hex digit.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases{
      {{"plan.pdf", "plan.pdf", "Plan.PDF"}, {"plan.pdf", "plan (2).pdf", "Plan (3).PDF"}},
      {{"a.pdf", "a (2).pdf", "a.pdf"}, {"a.pdf", "a (2).pdf", "a (3).pdf"}},
      {{"README", "readme"}, {"README", "readme (2)"}},
      {{"../evil.txt"}, {"_evil.txt"}},
      {{"/etc/passwd"}, {"_etc_passwd"}},
      {{"C:\\Windows\\win.ini"}, {"C__Windows_win.ini"}},
      {{"report..final.pdf"}, {"report.final.pdf"}},
      {{".hidden"}, {"hidden"}},
      {{"a\x01" "b\n.pdf"}, {"a_b_.pdf"}},
      {{"", "...", " . "}, {"document", "document (2)", "document (3)"}},
      {{"CON.txt", "nul"}, {"_CON.txt", "_nul"}},
      {{"invoice\u202Efdp.exe"}, {"invoice_fdp.exe"}},
      {{"\xff\xfe.pdf"}, {"__.pdf"}},
      {{"Grundriß Ebene 1.pdf"}, {"Grundriß Ebene 1.pdf"}},
  };
  // The first given name labels each failing case.
  for (const auto& [given, expected] : cases) EXPECT_EQ(files::archive_entry_names(given), expected) << given.front();

  // A long name is cut between characters and keeps its extension, also with a suffix.
  const std::string long_name = std::string(100, 'x') + std::string(60, '\xC3') + ".pdf";  // half characters
  // 100 "é" are 200 bytes, plus ".pdf" makes 204; the long name is 100 + 60 + 4 = 164 bytes, so
  // both exceed the 150-byte limit.
  std::string accented;
  for (int i = 0; i < 100; ++i) accented += "é";
  auto names = files::archive_entry_names({accented + ".pdf", accented + ".pdf", long_name});
  for (const auto& n : names) {
    EXPECT_LE(n.size(), 150u) << n;
    EXPECT_TRUE(n.ends_with(".pdf")) << n;
    // JSON parsing rejects invalid UTF-8, so the name parses only if the cut fell between
    // characters.
    EXPECT_TRUE(json::parse("\"" + n + "\"").is_string()) << "cut inside a character: " << n;
  }
  EXPECT_NE(names[0], names[1]);
  // The second copy still fits in 150 bytes with " (2)" placed before the extension.
  EXPECT_TRUE(names[1].ends_with(" (2).pdf")) << names[1];
  // The stray 0xC3 lead bytes have no continuation, so they are replaced like "\xff" above.
  EXPECT_TRUE(names[2].starts_with(std::string(100, 'x') + "_")) << names[2];
}

TEST(ZipStream, HoldsAboutOnePieceWhateverTheSizeAndReadsBackWhole) {
  vanoku::testing::TempDir dir;
  auto storage = files::make_local_storage(dir.path);
  // 24u << 20 is 24 MiB; the text loop stops at the first line that takes it past 3 MiB.
  const auto big = random_bytes(24u << 20, 7);                  // stored as it is
  std::string text;
  for (int i = 0; text.size() < (3u << 20); ++i) text += "line " + std::to_string(i) + " of the schedule\n";  // deflated
  storage->put("documents/big.pdf", big);
  storage->put("documents/schedule.csv", text);
  storage->put("documents/empty.txt", "");
  files::ZipStream zip(*storage, {{"big.pdf", "documents/big.pdf", 1700000000},
                                  {"schedule.csv", "documents/schedule.csv", 1700000000},
                                  {"empty.txt", "documents/empty.txt", 1700000000}});
  // The length of a ZIP made while it is read is not known in advance.
  EXPECT_EQ(zip.size(), http::BodySource::unknown_size);
  std::string out;
  std::size_t most_held = 0;
  char buf[64 * 1024];
  for (std::size_t n; (n = zip.read(buf, sizeof buf)) > 0;) {
    out.append(buf, n);
    // held() is sampled after every read; staying under 512 KiB while a 24 MiB file passes through
    // shows the stream reads storage piece by piece.
    most_held = std::max(most_held, zip.held());
  }
  EXPECT_LT(most_held, 512u * 1024) << "the archive held more than a piece of a file";
  // The output is larger than the random file because that file is stored unshrunk, with headers
  // added.
  EXPECT_GT(out.size(), big.size());
  // Adding less than a quarter of the text's size means the text was deflated to below about 0.75
  // MiB.
  EXPECT_LT(out.size(), big.size() + text.size() / 4) << "the text was not compressed";
  // The entries come back in the given order, with the empty file still present as an entry.
  EXPECT_EQ(unzip(out), (std::vector<Unpacked>{{"big.pdf", big}, {"schedule.csv", text}, {"empty.txt", ""}}));

  // A missing object is known before anything is sent.
  EXPECT_THROW(files::ZipStream(*storage, {{"gone.pdf", "documents/gone.pdf", 0}}), std::runtime_error);
}

TEST(CombinePdfs, KeepsTheSourcesOrderAndNamesAnUnreadableOne) {
  vanoku::testing::TempDir dir;
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir.path / name, std::ios::binary) << bytes;
    return dir.path / name;
  };
  // "bad.pdf" has only a header line, so it starts like a PDF but cannot be parsed.
  auto a = write("a.pdf", pdf({"A1", "A2"})), b = write("b.pdf", pdf({"B1"})), bad = write("bad.pdf", "%PDF-1.4 nothing");
  // b is listed twice, so its page appears twice, at first and last.
  files::combine_pdfs({b, a, b}, dir.path / "out.pdf");
  std::ifstream in(dir.path / "out.pdf", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(page_titles(bytes), (std::vector<std::string>{"B1", "A1", "A2", "B1"}));
  try {
    files::combine_pdfs({a, bad}, dir.path / "out2.pdf");
    ADD_FAILURE() << "a damaged PDF was combined";
  } catch (const files::UnreadablePdf& e) {
    // The index is the zero-based position of the damaged file in the input list, here the second.
    EXPECT_EQ(e.index, 1u);
  }
}

// Every test runs once per parameter value of each instantiation below. Each test starts with one
// signed-in owner, one organisation and two projects in it.
class DocumentSharing : public vanoku::testing::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    // When the base setup skipped the test, nothing else is created.
    if (IsSkipped()) return;
    owner_ = user("owner@example.com", &owner_id_);
    // Setting the owner's name here is what the public page later shows as "Olive Owner".
    app_->db->exec("UPDATE users SET first_name = 'Olive', last_name = 'Owner' WHERE id = $1", {owner_id_});
    org_ = organisation(owner_, "Builder");
    project_ = project(owner_, org_, "Tower");
    other_project_ = project(owner_, org_, "Bridge");
  }

  // A registered document of a project whose stored file holds `bytes`.
  std::string document(const std::string& name, const std::string& bytes, const std::string& project_id = "",
                       const std::string& type = "application/pdf") {
    // The file row is written straight to the database and then registered through the API; an
    // empty project_id means the fixture's main project.
    const auto id = core::new_id();
    // The key carries the new id, so two documents with the same file name never share a stored
    // object.
    const auto key = "documents/" + id + "-stored";
    app_->storage->put(key, bytes);
    app_->db->exec("INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type,"
                   " content_length, uploaded_by, date_created) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
                   {id, org_, project_id.empty() ? project_ : project_id, name, key, type,
                    static_cast<std::int64_t>(bytes.size()), owner_id_, core::now_text()});
    auto r = post("/api/documents/register/create", owner_,
                  {{"documentId", id}, {"documentNumber", "N-" + id.substr(0, 6)}, {"title", "Sheet " + name},
                   {"revision", "1"}, {"organisationId", org_}, {"registered", true}});
    EXPECT_EQ(r.status, 200) << r.raw;
    return id;
  }

  // A call whose reply may be streamed: its status, headers and the whole body.
  struct Download {
    int status;
    http::Headers headers;
    std::string body;
  };
  Download download(http::Method method, const std::string& target, const std::string& cookie,
                    const json::object* body = nullptr) {
    kit::InProcessClient client(*app_);
    client.use_cookie(cookie);
    auto req = client.request(method, target, body);
    req.remote_address = "10.0.0.1";
    auto res = app_->router.handle(req);
    // A streamed reply is drained to the end, so tests see the same full body either way.
    return {res.status, res.headers, res.stream ? drain(*res.stream) : res.body};
  }
  Download post_ids(const std::string& target, const std::vector<std::string>& ids, json::object body = {}) {
    json::array list;
    for (const auto& id : ids) list.emplace_back(id);
    body["documentIds"] = std::move(list);
    // When a token is given, no cookie is sent, so only the token can authorise the call.
    return download(http::Method::post, target, body.contains("token") ? "" : owner_, &body);
  }

  std::string share(const std::vector<std::string>& ids, int days = 7) {
    json::array list;
    for (const auto& id : ids) list.emplace_back(id);
    auto r = post("/api/documents/public-link", owner_,
                  {{"documentIds", list}, {"expirationDays", days}, {"projectId", project_}, {"organisationId", org_}});
    EXPECT_EQ(r.status, 200) << r.raw;
    // An empty token on failure makes callers' later checks fail instead of carrying on with a bad
    // link.
    return r.status == 200 ? std::string(r.body.at("data").at("token").as_string()) : "";
  }

  std::string owner_, owner_id_, org_, project_, other_project_;
};

// Both instantiations run each TEST_P with false and with true, so every test below runs four
// times; database_name names each run.
INSTANTIATE_TEST_SUITE_P(Databases, DocumentSharing, ::testing::Values(false, true), vanoku::testing::database_name);
INSTANTIATE_TEST_SUITE_P(FilesInS3, DocumentSharing, ::testing::Values(false, true), vanoku::testing::database_name);

TEST_P(DocumentSharing, CombinesTheSelectedPdfsInTheSelectionsOrder) {
  auto a = document("A-101.pdf", pdf({"A-101 p1", "A-101 p2"}));
  // Stored as octet-stream, this file is still combined, so a ".PDF" name, in either case, is
  // enough for it to count as a PDF.
  auto s = document("S-201.PDF", pdf({"S-201"}), "", "application/octet-stream");  // a PDF by its name
  auto m = document("M-301.pdf", pdf({"M-301 p1", "M-301 p2", "M-301 p3"}));
  // The ids are sent in the order m, a, s, which differs from creation order, so the pages must
  // follow the request.
  auto combined = post_ids("/api/documents/combinepdfs", {m, a, s});
  ASSERT_EQ(combined.status, 200) << combined.body;
  EXPECT_EQ(combined.headers.get("Content-Type"), "application/pdf");
  EXPECT_NE(combined.headers.get("Content-Disposition").find("filename=\"combined-documents.pdf\""), std::string::npos);
  EXPECT_EQ(page_titles(combined.body),
            (std::vector<std::string>{"M-301 p1", "M-301 p2", "M-301 p3", "A-101 p1", "A-101 p2", "S-201"}));
  // Nothing the combining wrote is left behind.
  std::error_code ec;
  // The error_code overload makes a missing spool directory count as empty instead of throwing.
  for (const auto& e : std::filesystem::directory_iterator(app_->settings.spool_dir(), ec))
    ADD_FAILURE() << "left in the spool: " << e.path();

  // Files that are not PDFs are refused, counted; a damaged PDF is named.
  auto notes = document("notes.txt", "site notes", "", "text/plain");
  auto photo = document("photo.jpg", "\xFF\xD8\xFF", "", "image/jpeg");
  auto refused = post_ids("/api/documents/combinepdfs", {a, notes, photo});
  EXPECT_EQ(refused.status, 400);
  // Both the text file and the JPEG are counted, which gives the "2 file(s)".
  EXPECT_NE(refused.body.find("Cannot combine files: 2 file(s) are not PDFs"), std::string::npos) << refused.body;
  auto broken = document("broken.pdf", "%PDF-1.4 cut off");
  auto damaged = post_ids("/api/documents/combinepdfs", {a, broken});
  EXPECT_EQ(damaged.status, 400);
  // The quotes are escaped because the message sits inside a JSON string in the body.
  EXPECT_NE(damaged.body.find("\\\"broken.pdf\\\" could not be read as a PDF."), std::string::npos) << damaged.body;
}

TEST_P(DocumentSharing, ZipsTheSelectionWithSafeUniqueNames) {
  auto a = document("plan.pdf", pdf({"A"}));
  auto b = document("plan.pdf", pdf({"B"}));
  // Because this name climbs two levels, the entry below becomes "_._evil.txt", not a path outside
  // the archive.
  auto c = document("../../evil.txt", "not a path", "", "text/plain");
  auto d = document("Grundriß.pdf", pdf({"D"}));
  // In selection order the first "plan.pdf" (a) keeps its name and the second (b) gets " (2)".
  auto zip = post_ids("/api/documents/downloadzip", {d, a, b, c});
  ASSERT_EQ(zip.status, 200) << zip.body;
  EXPECT_EQ(zip.headers.get("Content-Type"), "application/zip");
  // The archive is named after the project, "Tower".
  EXPECT_NE(zip.headers.get("Content-Disposition").find("filename=\"Tower-documents.zip\""), std::string::npos);
  // The first entry's name is flagged as UTF-8 (general purpose bit 11 of its local header), so
  // every unpacker reads "ß" as written.
  ASSERT_GT(zip.body.size(), 8u);
  ASSERT_EQ(zip.body.substr(0, 4), std::string("PK\x03\x04", 4));
  // A local file header starts with "PK\3\4"; its general purpose flags are bytes 6 and 7,
  // little-endian, so bit 11 is 0x08 of byte 7.
  EXPECT_TRUE(static_cast<unsigned char>(zip.body[7]) & 0x08) << "the UTF-8 flag is not set";
  EXPECT_EQ(unzip(zip.body), (std::vector<Unpacked>{{"Grundriß.pdf", pdf({"D"})},
                                                    {"plan.pdf", pdf({"A"})},
                                                    {"plan (2).pdf", pdf({"B"})},
                                                    {"_._evil.txt", "not a path"}}));
}

TEST_P(DocumentSharing, OneIdOfAnotherProjectRefusesTheWholeList) {
  auto mine = document("mine.pdf", pdf({"M"}));
  auto theirs = document("theirs.pdf", pdf({"T"}), other_project_);
  const json::object link{{"expirationDays", 7}, {"projectId", project_}, {"organisationId", org_}};
  // The link fields are sent with every target; each must refuse the mixed list and accept the
  // list of one own document.
  for (const char* target : {"/api/documents/combinepdfs", "/api/documents/downloadzip", "/api/documents/public-link"}) {
    SCOPED_TRACE(target);
    auto refused = post_ids(target, {mine, theirs}, link);
    EXPECT_EQ(refused.status, 404) << refused.body;
    // The refusal must not reveal anything about the other project's document, not even its name.
    EXPECT_EQ(refused.body.find("theirs"), std::string::npos);
    // An unknown id gets the same 404 as a foreign one, so the two cannot be told apart.
    EXPECT_EQ(post_ids(target, {mine, "no-such-document"}, link).status, 404);
    // For the public-link target this success stores the single link that the count below expects.
    EXPECT_EQ(post_ids(target, {mine}, link).status, 200);
  }
  EXPECT_EQ(app_->db->query("SELECT id FROM public_document_links").size(), 1u) << "a refused link was kept";
  // A link for the documents of one project named as another's is refused too.
  auto other = post("/api/documents/public-link", owner_,
                    {{"documentIds", json::array{mine.c_str()}}, {"expirationDays", 7}, {"projectId", other_project_}});
  EXPECT_EQ(other.status, 404) << other.raw;
}

TEST_P(DocumentSharing, APublicLinkReachesOnlyItsOwnDocumentsUntilItExpires) {
  auto a = document("A-101.pdf", pdf({"A"}));
  auto b = document("B-102.pdf", pdf({"B"}));
  auto unshared = document("C-103.pdf", pdf({"C"}));
  // The link is made for b then a, and the page lists its documents in that same order.
  auto token = share({b, a});
  // 32 random bytes in unpadded base64url take 43 characters: 256 bits / 6 is 42.7, rounded up.
  ASSERT_GE(token.size(), 43u) << "fewer than 256 bits";
  // Only the token's hash is kept.
  EXPECT_TRUE(app_->db->query("SELECT id FROM public_document_links WHERE token_hash = $1", {token}).empty());

  // The link's page, signed out; each reading counts.
  auto page = get("/api/public/documents/" + token, "");
  ASSERT_EQ(page.status, 200) << page.raw;
  EXPECT_EQ(page.body.at("project").at("name"), "Tower");
  EXPECT_EQ(page.body.at("organisation").at("name"), "Builder");
  EXPECT_EQ(page.body.at("sharedBy"), "Olive Owner");
  EXPECT_EQ(page.body.at("link").at("accessCount"), 1);
  std::vector<std::string> listed;
  for (const auto& d : page.body.at("documents").as_array()) listed.emplace_back(d.at("id").as_string());
  EXPECT_EQ(listed, (std::vector<std::string>{b, a}));
  EXPECT_EQ(get("/api/public/documents/" + token, "").body.at("link").at("accessCount"), 2);

  // Its documents download by the token alone, one by one or as a ZIP; no other document does.
  auto one = download(http::Method::get, "/api/files/download?documentId=" + a + "&token=" + token, "");
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.body, pdf({"A"}));
  EXPECT_NE(one.headers.get("Content-Disposition").find("attachment; filename=\"A-101.pdf\""), std::string::npos);
  // A document of the same project that was not shared stays out of reach with this token.
  EXPECT_EQ(download(http::Method::get, "/api/files/download?documentId=" + unshared + "&token=" + token, "").status, 404);
  auto zip = post_ids("/api/documents/downloadzip", {a, b}, {{"token", token}});
  ASSERT_EQ(zip.status, 200) << zip.body;
  EXPECT_EQ(unzip(zip.body), (std::vector<Unpacked>{{"A-101.pdf", pdf({"A"})}, {"B-102.pdf", pdf({"B"})}}));
  // One unshared id refuses the whole ZIP, and the reply does not name it.
  auto reaching = post_ids("/api/documents/downloadzip", {a, unshared}, {{"token", token}});
  EXPECT_EQ(reaching.status, 404) << reaching.body;
  EXPECT_EQ(reaching.body.find("C-103"), std::string::npos);

  // A made-up token reaches nothing.
  auto made_up = core::random_token(32);
  EXPECT_EQ(get("/api/public/documents/" + made_up, "").status, 404);
  EXPECT_EQ(post_ids("/api/documents/downloadzip", {a}, {{"token", made_up}}).status, 404);

  // Once expired, every use answers 410 with the reason, and reading it no longer counts.
  app_->db->exec("UPDATE public_document_links SET expires_at = $1", {core::text_after_seconds(-1)});
  auto expired = get("/api/public/documents/" + token, "");
  EXPECT_EQ(expired.status, 410);
  EXPECT_EQ(expired.body.at("error"), "This link has expired.");
  EXPECT_EQ(expired.raw.find("A-101"), std::string::npos);
  EXPECT_EQ(download(http::Method::get, "/api/files/download?documentId=" + a + "&token=" + token, "").status, 410);
  EXPECT_EQ(post_ids("/api/documents/downloadzip", {a}, {{"token", token}}).status, 410);
  // The count is still 2: the downloads made while the link was live and the reads after it
  // expired added nothing.
  EXPECT_EQ(app_->db->query_one("SELECT access_count FROM public_document_links")->integer("access_count"), 2);
}

TEST_P(DocumentSharing, LinksLiveSevenOrThirtyDays) {
  auto a = document("A.pdf", pdf({"A"}));
  auto month = share({a}, 30);
  // Expiry times are compared as text, so their format has to sort in time order.
  auto expires = app_->db->query_one("SELECT expires_at FROM public_document_links")->text("expires_at");
  EXPECT_GT(expires, core::text_after_seconds(29 * 86400));
  EXPECT_LT(expires, core::text_after_seconds(31 * 86400));
  // 14 is neither 7 nor 30, so the form error is keyed on expirationDays.
  auto refused = post("/api/documents/public-link", owner_, {{"documentIds", json::array{a.c_str()}}, {"expirationDays", 14}});
  EXPECT_EQ(refused.status, 400) << refused.raw;
  EXPECT_TRUE(refused.body.at("form").at("errors").as_object().contains("expirationDays"));
}

TEST_P(DocumentSharing, AnArchivedProjectsDocumentsStillDownloadButAreNotShared) {
  auto a = document("A.pdf", pdf({"A"}));
  ASSERT_EQ(post("/api/projects/" + project_ + "/archive", owner_, {}).status, 200);
  EXPECT_EQ(post_ids("/api/documents/combinepdfs", {a}).status, 200);
  EXPECT_EQ(post_ids("/api/documents/downloadzip", {a}).status, 200);
  // The same owner who can still download gets 403 when sharing documents of an archived project.
  EXPECT_EQ(post_ids("/api/documents/public-link", {a}, {{"expirationDays", 7}}).status, 403);
}

// The ZIP over the real server: sent in chunks as it is made, complete at the end.
TEST(DocumentSharingServer, TheZipArrivesChunkedAndWhole) {
  vanoku::testing::TestService svc;
  auto& app = svc.app();
  auto user = vanoku::testing::add_user(app, "zip@example.com");
  // The user is marked verified before signing in.
  app.db->exec("UPDATE users SET email_verified_at = $1 WHERE id = $2", {core::now_text(), user});
  auto cookie = svc.sign_in(user);
  auto json_call = [&](const std::string& path, const json::object& body) {
    return svc.call({.method = "POST", .path = path, .body = json::serialize(body),
                     .headers = {cookie, "Content-Type: application/json"}});
  };
  auto org = json_call("/api/organisations", {{"name", "Zip Builders"}, {"countryCode", "AU"}});
  ASSERT_EQ(org.status, 200) << org.body;
  auto org_id = std::string(org.json().at("organisationId").as_string());
  auto made = json_call("/api/add-project", {{"organisationId", org_id}, {"name", "Depot"}});
  ASSERT_EQ(made.status, 200) << made.body;
  auto project_id = std::string(made.json().at("projectId").as_string());
  // 3 MiB of random bytes means the archive is stored and spans many chunks.
  const auto bytes = random_bytes(3u << 20, 11);
  app.storage->put("documents/zip-test", bytes);
  app.db->exec("INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type,"
               " content_length, uploaded_by, date_created) VALUES ('zip-doc', $1, $2, 'model.ifc', 'documents/zip-test',"
               " 'application/ifc', $3, $4, $5)",
               {org_id, project_id, static_cast<std::int64_t>(bytes.size()), user, core::now_text()});
  ASSERT_EQ(json_call("/api/documents/register/create", {{"documentId", "zip-doc"}, {"documentNumber", "M-1"},
                                                          {"revision", "1"}, {"organisationId", org_id}})
                .status,
            200);
  auto zip = json_call("/api/documents/downloadzip", {{"documentIds", json::array{"zip-doc"}}});
  // Only the first 200 bytes of a failed reply are printed.
  ASSERT_EQ(zip.status, 200) << zip.body.substr(0, 200);
  // With no size known in advance, the server sends chunks and no Content-Length.
  EXPECT_EQ(zip.header("transfer-encoding"), "chunked");
  EXPECT_EQ(zip.header("content-length"), "");
  EXPECT_EQ(unzip(zip.body), (std::vector<Unpacked>{{"model.ifc", bytes}}));
}

}  // namespace
