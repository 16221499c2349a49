// The agenda of a meeting: action items, their comments and attachments, the meeting's own
// attachments, attendance attachments and sign-in photos. Every change needs the meeting to await
// its minutes.
#include "app.hpp"
#include "context/json_fields.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "documents/meetings/records.hpp"
#include "documents/meetings/routes.hpp"
#include "kit/validate.hpp"

namespace vanoku::meetings {

namespace json = boost::json;

namespace {

const kit::Rule kItem{.label = "Item"};
const kit::Rule kComment{.label = "Comment"};
const kit::Rule kFiles{.label = "Files"};
const kit::Rule kAttachment{.label = "Attachment"};
const kit::Rule kKind{.label = "Kind"};
const kit::Rule kCarryForward{.label = "Carry forward"};

// Looks the item up within the loaded meeting only, so an item id belonging to another meeting
// gets the same 404 as an unknown one.
db::Row load_item(db::Connection& db, const kit::Loaded& m, const std::string& item_id) {
  auto row = db.query_one(sql::kItemOfMeeting, {item_id, m.row.text("id")});
  if (!row) throw http::HttpError(404, "Item not found");
  return *row;
}

// The next sort key of a section: one past the highest key in it.
std::string next_sort_order(db::Connection& db, const std::string& meeting_id, const std::optional<std::string>& section) {
  auto row = db.query_one(sql::kLastSortOrder, {meeting_id, section.value_or("")});
  return std::to_string(row->integer("n") + 1);
}

// An attachment as the client sends it; for a "file" reference, checked_reference replaces the
// key, name, content type and size with the stored record's values.
struct Reference {
  std::string reference_type;
  std::optional<std::string> reference_id, file_key, content_type;
  std::string file_name;
  std::optional<std::int64_t> file_size;
};

// The attachment a body names, as sent; its faults go to the form.
Reference read_reference(kit::Form& form) {
  Reference r;
  r.reference_type = form.text("referenceType", {.label = "Reference type"}).value_or("");
  r.reference_id = form.text("referenceId", {.label = "Reference"});
  r.file_name = form.text("fileName", {.label = "File name"}).value_or("");
  r.file_key = form.text("fileKey", {.label = "File key"});
  r.content_type = form.text("contentType", {.label = "Content type"});
  r.file_size = form.whole_number("fileSize", {.label = "File size"});
  return r;
}

// The attachment a whole body names.
Reference read_reference(const json::object& body) {
  kit::Form form(body);
  auto r = read_reference(form);
  form.done();
  return r;
}

// The attachment named: a stored file of this project (read from its record, whatever the client
// says about it), or a record of another module.
Reference checked_reference(db::Connection& db, const kit::Loaded& m, Reference r) {
  if (r.reference_type.empty() || !r.reference_id) throw http::HttpError(400, "Name the file or record to attach.");
  if (r.reference_type == "file") {
    auto doc = db.query_one(sql::kProjectFile, {*r.reference_id, m.access.project_id});
    if (!doc) throw http::HttpError(404, "File not found");
    r.file_key = doc->text("storage_key");
    r.file_name = doc->text("file_name");
    r.content_type = doc->text("content_type");
    r.file_size = doc->integer("content_length");
  }
  return r;
}

// The position stored is the meeting's current attachment count, counted across all of the
// meeting's attachments: with two already stored the new one gets 2, the first gets 0. The row is
// read back by id so the response matches what attachment_json builds from the database.
json::object insert_attachment(db::Connection& db, const kit::Loaded& m, const Reference& r, const std::string& kind,
                               const std::optional<std::string>& item_id, const std::optional<std::string>& comment_id) {
  auto id = core::new_id();
  auto count = db.query_one(sql::kAttachmentCount, {m.row.text("id")});
  db.exec(sql::kInsertAttachment,
          {id, m.row.text("id"), kind, item_id, comment_id, r.reference_type, r.reference_id, r.file_key, r.file_name,
           r.file_size, r.content_type, count->integer("n"), core::now_text()});
  auto row = db.query_one(sql::kAttachmentById, {id});
  return attachment_json(*row);
}

// `statement` removes the attachment of the kinds the route handles (sql::kDelete...Attachment).
void delete_attachment(db::Connection& db, const kit::Loaded& m, const std::string& id, const char* statement) {
  auto n = db.exec(statement, {id, m.row.text("id")});
  if (n == 0) throw http::HttpError(404, "Attachment not found");
}

// The attachment a body names by "attachmentId" (or "id"); its faults go to the form.
std::optional<std::string> named_attachment(kit::Form& form) {
  auto id = form.text("attachmentId", kAttachment);
  auto other = form.text("id", kAttachment);
  return id ? id : other;
}

// Sending neither key is refused with 400.
std::string attachment_id(const json::object& body) {
  kit::Form form(body);
  auto id = named_attachment(form);
  form.done();
  if (!id) throw http::HttpError(400, "Name the attachment.");
  return *id;
}

// The item a body names by "itemId"; a member of another type is refused by name.
std::string item_id(const json::object& body) {
  kit::Form form(body);
  auto id = form.text("itemId", kItem).value_or("");
  form.done();
  return id;
}

// The section check, the sort key and the insert run in one transaction; the new item goes after
// the highest key of its section.
http::Response add_item(App& app, http::Request& req) {
  auto m = load_meeting(app, req);
  require_editable(m, "agenda");
  auto body = req.json();
  auto item = checked_item(body, true);
  auto id = core::new_id();
  app.db->transaction([&](db::Connection& tx) {
    if (item.section_id && !tx.query_one(sql::kSectionOfMeeting, {*item.section_id, m.row.text("id")}))
      throw http::HttpError(404, "Section not found");
    insert_item(tx, m.row.text("id"), item.section_id, item, next_sort_order(tx, m.row.text("id"), item.section_id),
                std::nullopt, id, std::nullopt);
  });
  return http::ok({{"id", id}});
}

// The item id comes from the body, not the path.
http::Response update_item(App& app, http::Request& req) {
  auto m = load_meeting(app, req);
  require_editable(m, "agenda");
  auto body = req.json();
  auto db = app.db->acquire();
  auto item = load_item(*db, m, item_id(body));
  auto f = checked_item(body, false);
  // A key present in the body takes the checked value, and an absent key keeps the stored column,
  // so a partial body changes only what it names.
  auto keep = [&](const char* key, const std::optional<std::string>& sent, const char* column) {
    return body.contains(key) ? sent : item.optional_text(column);
  };
  std::string description = body.contains("description") ? f.description : item.text("description");
  // A carried item whose wording changes keeps the wording it had in the earlier meeting.
  std::optional<std::string> previous = item.optional_text("previous_description");
  // The earlier wording is taken from the stored previous_description, else the source item, else
  // the item itself. For example, with source "Pour slab", editing to "Pour slab L2" stores "Pour
  // slab"; editing back to "Pour slab" clears it.
  if (auto source = item.optional_text("source_item_id"); source && body.contains("description")) {
    auto earlier = db->query_one(sql::kItemDescription, {*source});
    std::string was = previous.value_or(earlier ? earlier->text("description") : item.text("description"));
    previous = description == was ? std::nullopt : std::optional(was);
  }
  db->exec(sql::kUpdateItem,
           {description, keep("responsibility", f.responsibility, "responsibility"),
            keep("responsibilityUserId", f.responsibility_user_id, "responsibility_user_id"),
            keep("dueDate", f.due_date, "due_date"), keep("priority", f.priority, "priority"),
            body.contains("status") ? f.status : item.text("status"), previous, item.text("id")});
  return http::ok();
}

// The item's attachments are removed before the item itself.
http::Response delete_item(App& app, http::Request& req) {
  auto m = load_meeting(app, req);
  require_editable(m, "agenda");
  auto body = req.json();
  auto db = app.db->acquire();
  auto item = load_item(*db, m, item_id(body));
  db->exec(sql::kDeleteItemAttachments, {item.text("id")});
  db->exec(sql::kDeleteItem, {item.text("id")});
  return http::ok();
}

// A comment: its text and the files attached to it (references to stored files), at least one of them.
http::Response add_comment(App& app, http::Request& req) {
  auto m = load_meeting(app, req);
  require_editable(m, "agenda");
  const auto& user = req.require_user();
  auto body = req.json();
  kit::Form form(body);
  auto content = form.text("content", kComment).value_or("");
  // Each entry of "files" must be an object; any other entry is faulted under "files.N" and
  // skipped, and an object's own faults are merged under the same prefix through include.
  const json::array* files = form.list("files", kFiles);
  std::vector<Reference> references;
  if (files)
    for (std::size_t i = 0; i < files->size(); ++i) {
      const auto& f = (*files)[i];
      if (!f.is_object()) {
        form.fault("files." + std::to_string(i), "A file must be an object");
        continue;
      }
      kit::Form file(f.as_object());
      references.push_back(read_reference(file));
      form.include("files." + std::to_string(i), file);
    }
  form.done();
  // The check is on the sent list, not on how many entries were readable, and faults have already
  // been raised by done().
  if (content.empty() && (!files || files->empty())) throw http::HttpError(400, "Write a comment or attach a file.");
  json::object comment;
  // The item comes from the path's itemId. Each file is checked and stored inside the transaction
  // with the new comment's id, so a refused file throws out of the transaction along with the
  // comment.
  app.db->transaction([&](db::Connection& tx) {
    auto item = load_item(tx, m, req.param("itemId"));
    auto id = core::new_id();
    // An author without a record is stored and returned with an empty name.
    auto author = tx.query_one(sql::kAuthor, {user.id});
    auto now = core::now_text();
    tx.exec(sql::kInsertComment,
            {id, item.text("id"), user.id, author ? context::display_name(*author) : "", content, now});
    json::array attached;
    for (const auto& r : references)
      attached.push_back(insert_attachment(tx, m, checked_reference(tx, m, r), "comment", item.text("id"), id));
    comment = {{"id", id}, {"authorName", author ? context::display_name(*author) : ""}, {"content", content},
               {"createdAt", now}, {"attachments", std::move(attached)}};
  });
  return http::ok({{"comment", std::move(comment)}});
}

// A missing commentId becomes "", which matches no comment and ends in 404.
http::Response delete_comment(App& app, http::Request& req) {
  auto m = load_meeting(app, req);
  require_editable(m, "agenda");
  auto body = req.json();
  kit::Form form(body);
  auto comment_id = form.text("commentId", kComment).value_or("");
  form.done();
  auto db = app.db->acquire();
  auto item = load_item(*db, m, req.param("itemId"));
  // Both statements are scoped to the item from the path; the comment's attachments go first, then
  // the comment.
  db->exec(sql::kDeleteCommentAttachments, {comment_id, item.text("id")});
  if (db->exec(sql::kDeleteComment, {comment_id, item.text("id")}) == 0)
    throw http::HttpError(404, "Comment not found");
  return http::ok();
}

}  // namespace

// Item create, update and delete take the item id from the body, while the comment and
// item-attachment routes take it from the path.
void register_agenda_routes(App& app) {
  const std::string base = kBase + "/{meetingId}";
  // Each change checks the agenda's or the meeting's own right on top (require_editable).
  const auto kView = http::permission("can_view_meetings");
  app.router.post(base + "/items", kView, [&app](http::Request& req) { return add_item(app, req); });
  app.router.patch(base + "/items", kView, [&app](http::Request& req) { return update_item(app, req); });
  app.router.del(base + "/items", kView, [&app](http::Request& req) { return delete_item(app, req); });
  app.router.post(base + "/items/{itemId}/comments", kView, [&app](http::Request& req) { return add_comment(app, req); });
  app.router.del(base + "/items/{itemId}/comments", kView, [&app](http::Request& req) { return delete_comment(app, req); });

  // Stored with kind "item", tied to the item and to no comment.
  app.router.post(base + "/items/{itemId}/attachments", kView, [&app](http::Request& req) {
    auto m = load_meeting(app, req);
    require_editable(m, "agenda");
    auto body = req.json();
    auto db = app.db->acquire();
    auto item = load_item(*db, m, req.param("itemId"));
    return http::ok({{"attachment", insert_attachment(*db, m, checked_reference(*db, m, read_reference(body)), "item",
                                                      item.text("id"), std::nullopt)}});
  });
  app.router.del(base + "/items/{itemId}/attachments", kView, [&app](http::Request& req) {
    auto m = load_meeting(app, req);
    require_editable(m, "agenda");
    auto db = app.db->acquire();
    delete_attachment(*db, m, attachment_id(req.json()), sql::kDeleteItemAttachment);
    return http::ok();
  });

  // Meeting attachments ('meeting', or 'attendance' when the body says so) and sign-in photos.
  app.router.post(base + "/attachments", kView, [&app](http::Request& req) {
    auto m = load_meeting(app, req);
    require_editable(m);
    auto body = req.json();
    kit::Form form(body);
    // Any kind other than "attendance", including none, is stored as "meeting". These
    // meeting-level routes call require_editable without the "agenda" argument that the item and
    // comment routes pass.
    auto kind = form.text("kind", kKind) == "attendance" ? "attendance" : "meeting";
    auto reference = read_reference(form);
    form.done();
    auto db = app.db->acquire();
    return http::ok({{"data", insert_attachment(*db, m, checked_reference(*db, m, reference), kind, std::nullopt, std::nullopt)}});
  });
  // Both carryForward and the attachment are required, and they are checked in that order. The
  // update is scoped to the meeting, so an attachment of another meeting gives 404.
  app.router.patch(base + "/attachments", kView, [&app](http::Request& req) {
    auto m = load_meeting(app, req);
    require_editable(m);
    auto body = req.json();
    kit::Form form(body);
    auto carry = form.boolean("carryForward", kCarryForward);
    auto id = named_attachment(form);
    form.done();
    if (!carry) throw http::HttpError(400, "Say whether the attachment carries forward.");
    if (!id) throw http::HttpError(400, "Name the attachment.");
    if (app.db->exec(sql::kSetCarryForward, {*carry, *id, m.row.text("id")}) == 0)
      throw http::HttpError(404, "Attachment not found");
    return http::ok();
  });
  app.router.del(base + "/attachments", kView, [&app](http::Request& req) {
    auto m = load_meeting(app, req);
    require_editable(m);
    auto db = app.db->acquire();
    delete_attachment(*db, m, attachment_id(req.json()), sql::kDeleteMeetingAttachment);
    return http::ok();
  });
  // Sign-in photos are meeting attachments of kind "photo", checked the same way as any other
  // reference.
  app.router.post(base + "/sign-in-photos", kView, [&app](http::Request& req) {
    auto m = load_meeting(app, req);
    require_editable(m);
    auto db = app.db->acquire();
    return http::ok({{"photo", insert_attachment(*db, m, checked_reference(*db, m, read_reference(req.json())), "photo",
                                                 std::nullopt, std::nullopt)}});
  });
  app.router.del(base + "/sign-in-photos", kView, [&app](http::Request& req) {
    auto m = load_meeting(app, req);
    require_editable(m);
    auto db = app.db->acquire();
    delete_attachment(*db, m, attachment_id(req.json()), sql::kDeletePhoto);
    return http::ok();
  });
}

}  // namespace vanoku::meetings
