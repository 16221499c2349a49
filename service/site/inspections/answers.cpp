// Answering an inspection item by item. Each answer changes its own item's row only, so people
// answering the same inspection at once never overwrite each other's items, and the last change to
// one item wins; each change leaves a line in the item's activity. Answers, notes, photos and
// attachments are refused once the inspection is completed or closed.
#include <algorithm>
#include <cstdlib>

#include "app.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "kit/rows.hpp"
#include "kit/validate.hpp"
#include "site/inspections/records.hpp"
#include "site/inspections/routes.hpp"
#include "site/inspections/sql.hpp"

namespace vanoku::inspections {

namespace json = boost::json;
using context::nullable;

namespace {

constexpr std::size_t kMaxValue = 5000;
constexpr std::size_t kMaxNotes = 5000;
const std::vector<std::string> kReferenceTypes = {"file", "document", "whiteboard", "project-photo"};

// Looks the item up by its own id and by the loaded inspection's id, so an item id that belongs to
// another inspection gets the same 404 as one that does not exist.
db::Row load_item(db::Connection& db, const kit::Loaded& m, const std::string& item_id) {
  auto row = db.query_one(sql::kItemOfInspection, {item_id, m.row.text("id")});
  if (!row) throw http::HttpError(404, "Item not found");
  return *row;
}

// A closed inspection and one in any other state that is not in_progress, such as completed, both
// give 409 with different wording. Callers run this after form.done(), so field errors are
// reported before the state of the inspection is checked.
void require_in_progress(const std::string& status) {
  if (status == "closed") throw http::HttpError(409, "This inspection is closed and can no longer be changed.");
  if (status != "in_progress") throw http::HttpError(409, "This inspection is completed; reopen it to change it.");
}

// A number as typed: digits with an optional sign and decimal point.
bool is_number(const std::string& text) {
  // strtod must consume the whole text, so "12abc" is rejected. The extra character test also
  // rejects forms that strtod would accept: "1e3" parses fully but contains 'e', and hex or
  // inf/nan spellings contain x or n. "-12.5" is accepted.
  if (text.empty()) return false;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && text.find_first_of("eEnNxX") == std::string::npos;
}

// Reads the item's options column as a JSON array, keeping only the string entries. A missing,
// unparsable or non-array value gives an empty list, so a select item like that accepts no value
// at all.
std::vector<std::string> options_of(const db::Row& item) {
  std::vector<std::string> out;
  auto text = item.optional_text("options");
  if (!text) return out;
  boost::system::error_code ec;
  auto v = json::parse(*text, ec);
  if (!ec && v.is_array())
    for (const auto& o : v.as_array())
      if (o.is_string()) out.emplace_back(o.as_string());
  return out;
}

// The value for the item's type; a fault on the form when it does not fit.
std::optional<std::string> checked_value(kit::Form& form, const db::Row& item) {
  // When the value is absent or already faulted, it returns early with no type check. Otherwise a
  // type mismatch only records a fault and the value is still returned, leaving the caller's
  // form.done() to act on the fault.
  auto value = form.text("value", {.label = "Value", .max = kMaxValue, .end = "."});
  if (!value) return std::nullopt;
  const auto type = item.text("type");
  if (type == "number" && !is_number(*value)) form.fault("value", "Enter a number");
  if (type == "date" && !kit::is_date(*value)) form.fault("value", "Enter a date as YYYY-MM-DD");
  if (type == "select") {
    auto options = options_of(item);
    if (std::find(options.begin(), options.end(), *value) == options.end())
      form.fault("value", "Choose one of the item's options");
  }
  return value;
}

http::Response answer_item(App& app, http::Request& req) {
  auto m = load_inspection(app, req);
  const auto& user = req.require_user();
  auto body = req.json();
  // The item is read before the form so the type is known. A result is only for pass_fail items,
  // and a value is only for the other types.
  auto item = load_item(*app.db->acquire(), m, req.param("itemId"));
  const bool pass_fail = item.text("type") == "pass_fail";
  kit::Form form(body);
  std::string action, column;
  std::optional<std::string> next;
  // Only one kind of answer is taken per request, checked in the order result, value, notes. A
  // body with both result and value changes only the result.
  if (form.has("result")) {
    if (!pass_fail) form.fault("result", "Only pass/fail items take a result");
    next = form.choice("result", {.label = "Result"}, {"pass", "fail", "na"});
    action = "result_changed";
  } else if (form.has("value")) {
    if (pass_fail) form.fault("value", "Pass/fail items take a result");
    else next = checked_value(form, item);
    action = "value_changed";
  } else if (form.has("notes")) {
    next = form.text("notes", {.label = "Notes", .max = kMaxNotes, .end = "."});
    action = "notes_changed";
  } else {
    form.fault("result", "Send a result, a value or notes");
  }
  form.done();
  // This checks the status on the row read at the start of the request. A completion that happens
  // after that read is caught instead by the zero-row update count below.
  require_in_progress(m.row.text("status"));
  return app.db->transaction([&](db::Connection& tx) {
    // Read inside the transaction so the activity names the answer this change replaced.
    auto current = load_item(tx, m, item.text("id"));
    auto now = core::now_text();
    const auto id = current.text("id");
    const auto inspection_id = m.row.text("id");
    std::optional<std::string> previous;
    std::int64_t changed = 0;
    // When there is a new answer, its completion time is now, and otherwise null, so clearing a
    // result or value passes a null completion. Notes updates do not take this parameter.
    std::optional<std::string> completed = next ? std::optional(now) : std::nullopt;
    if (action == "result_changed") {
      previous = current.optional_text("result");
      changed = tx.exec(sql::kSetResult, {next, completed, now, id, inspection_id});
    } else if (action == "value_changed") {
      previous = current.optional_text("value");
      changed = tx.exec(sql::kSetValue, {next, completed, now, id, inspection_id});
    } else {
      previous = current.optional_text("notes");
      changed = tx.exec(sql::kSetNotes, {next, now, id, inspection_id});
    }
    // The inspection was completed or closed after it was read.
    if (changed == 0) throw http::HttpError(409, "This inspection is no longer in progress; its answers can't change.");
    // The activity line stores the action, the answer it replaced and the new one. Its comment
    // field is left null here.
    tx.exec(sql::kInsertActivity, {core::new_id(), id, user.id, action, previous, next, nullptr, now});
    tx.exec(sql::kTouchInspection, {now, inspection_id});
    // The item is reloaded inside the same transaction so the response shows the row exactly as
    // stored.
    return http::ok({{"data", item_json(tx, load_item(tx, m, id))}});
  });
}

// Answers and comments that are absent become JSON null. userName is built from the joined row by
// context::display_name.
json::object activity_json(const db::Row& a) {
  return {{"id", a.text("id")},
          {"inspectionItemId", a.text("inspection_item_id")},
          {"userId", a.text("user_id")},
          {"userName", context::display_name(a)},
          {"action", a.text("action")},
          {"previousValue", nullable(a.optional_text("previous_value"))},
          {"newValue", nullable(a.optional_text("new_value"))},
          {"comment", nullable(a.optional_text("comment"))},
          {"dateCreated", a.text("date_created")}};
}

// A file stored for this project through the files layer, named by its record id.
db::Row project_file(db::Connection& db, const kit::Loaded& m, const std::string& id) {
  // The lookup is limited to the inspection's project, so a file id from another project gives
  // 404.
  auto doc = db.query_one(sql::kProjectFile, {id, m.access.project_id});
  if (!doc) throw http::HttpError(404, "File not found");
  return *doc;
}


http::Response add_photo(App& app, http::Request& req) {
  auto m = load_inspection(app, req);
  auto body = req.json();
  kit::Form form(body);
  // documentId names a file record already stored for the project, not uploaded bytes.
  auto document = form.id("documentId", {.label = "Photo"});
  if (!document && !form.faulted("documentId")) form.fault("documentId", "Choose a photo to upload");
  form.done();
  require_in_progress(m.row.text("status"));
  auto db = app.db->acquire();
  auto item = load_item(*db, m, req.param("itemId"));
  auto doc = project_file(*db, m, *document);
  // rfind at position 0 is a prefix test: "image/png" passes, while "application/pdf" gives 400.
  if (doc.text("content_type").rfind("image/", 0) != 0) throw http::HttpError(400, "A photo must be an image file.");
  auto id = core::new_id();
  // Storage key, thumbnail key, name, size and content type are all copied from the file record
  // into the photo row.
  db->exec(sql::kInsertPhoto, {id, item.text("id"), doc.text("id"), doc.text("storage_key"),
                               doc.optional_text("thumbnail_storage_key"), doc.text("file_name"),
                               doc.integer("content_length"), doc.text("content_type"), core::now_text()});
  return http::ok({{"data", item_json(*db, load_item(*db, m, item.text("id")))}});
}

http::Response remove_photo(App& app, http::Request& req) {
  auto m = load_inspection(app, req);
  auto body = req.json();
  kit::Form form(body);
  auto photo = form.id("photoId", {.label = "Photo"});
  if (!photo && !form.faulted("photoId")) form.fault("photoId", "Name the photo");
  form.done();
  require_in_progress(m.row.text("status"));
  auto db = app.db->acquire();
  auto item = load_item(*db, m, req.param("itemId"));
  // The delete matches both the photo id and this item's id, so a photo of another item counts as
  // not found.
  if (db->exec(sql::kDeletePhoto, {*photo, item.text("id")}) == 0) throw http::HttpError(404, "Photo not found");
  return http::ok();
}

http::Response add_attachment(App& app, http::Request& req) {
  auto m = load_inspection(app, req);
  auto body = req.json();
  kit::Form form(body);
  // Only "file" references are looked up here; the other types are stored as the client names
  // them.
  auto type = form.choice("referenceType", {.label = "Reference type"}, {"file", "document", "whiteboard", "project-photo"});
  auto reference = form.id("referenceId", {.label = "Reference"});
  auto file_name = form.text("fileName", {.label = "File name", .max = 500});
  if (!type && !form.faulted("referenceType")) form.fault("referenceType", "Name the file or record to attach");
  if (!reference && !form.faulted("referenceId")) form.fault("referenceId", "Name the file or record to attach");
  form.done();
  require_in_progress(m.row.text("status"));
  auto db = app.db->acquire();
  auto item = load_item(*db, m, req.param("itemId"));
  std::optional<std::string> key, content_type;
  std::optional<std::int64_t> size;
  // The name defaults to the client's fileName, then to the reference id. For a stored file it is
  // replaced by the record's own name below.
  std::string name = file_name.value_or(*reference);
  if (*type == "file") {
    // A stored file is described by its record, whatever the client says about it.
    auto doc = project_file(*db, m, *reference);
    key = doc.text("storage_key");
    name = doc.text("file_name");
    content_type = doc.text("content_type");
    size = doc.integer("content_length");
  }
  // For references that are not files, the key, size and content type stay null.
  db->exec(sql::kInsertAttachment, {core::new_id(), item.text("id"), *type, *reference, key, name, size, content_type,
                                    core::now_text()});
  return http::ok({{"data", item_json(*db, load_item(*db, m, item.text("id")))}});
}

http::Response remove_attachment(App& app, http::Request& req) {
  auto m = load_inspection(app, req);
  auto body = req.json();
  kit::Form form(body);
  auto attachment = form.id("attachmentId", {.label = "Attachment"});
  if (!attachment && !form.faulted("attachmentId")) form.fault("attachmentId", "Name the attachment");
  form.done();
  require_in_progress(m.row.text("status"));
  auto db = app.db->acquire();
  auto item = load_item(*db, m, req.param("itemId"));
  // As with photos, the attachment must belong to this item, or the zero-row delete gives 404.
  if (db->exec(sql::kDeleteAttachment, {*attachment, item.text("id")}) == 0)
    throw http::HttpError(404, "Attachment not found");
  return http::ok();
}

}  // namespace

void register_answer_routes(App& app) {
  // Reading activity needs only view permission. Answering, and adding or removing photos and
  // attachments, need execute permission.
  const auto view = http::permission("can_view_inspections");
  const auto execute = http::permission("can_execute_inspections");
  const std::string item = kBase + "/inspections/{inspectionId}/items/{itemId}";
  app.router.patch(item, execute, [&app](http::Request& req) { return answer_item(app, req); });
  app.router.get(item + "/activity", view, [&app](http::Request& req) {
    auto m = load_inspection(app, req);
    auto db = app.db->acquire();
    auto row = load_item(*db, m, req.param("itemId"));
    json::array data;
    for (const auto& a : db->query(sql::kItemActivity, {row.text("id")})) data.push_back(activity_json(a));
    return http::ok({{"data", std::move(data)}});
  });
  // This returns the whole inspection's activity grouped by item id, keeping the query's order
  // within each item.
  app.router.get(kBase + "/inspections/{inspectionId}/items-activity", view, [&app](http::Request& req) {
    auto m = load_inspection(app, req);
    auto db = app.db->acquire();
    json::object by_item;
    for (const auto& a : db->query(sql::kInspectionActivity, {m.row.text("id")})) {
      // On first use for an item, operator[] creates a null entry, which the next line turns into
      // an empty array before the push.
      auto& list = by_item[a.text("inspection_item_id")];
      if (!list.is_array()) list = json::array();
      list.as_array().push_back(activity_json(a));
    }
    return http::ok({{"activityByItem", std::move(by_item)}});
  });
  app.router.post(item + "/photos", execute, [&app](http::Request& req) { return add_photo(app, req); });
  app.router.del(item + "/photos", execute, [&app](http::Request& req) { return remove_photo(app, req); });
  app.router.post(item + "/attachments", execute, [&app](http::Request& req) { return add_attachment(app, req); });
  app.router.del(item + "/attachments", execute, [&app](http::Request& req) { return remove_attachment(app, req); });
}

}  // namespace vanoku::inspections
