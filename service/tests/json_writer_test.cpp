// JSON written as text (large registers) is the same text, byte for byte, as the tree serializer
// writes for the same members; rows written through a kit::RowWriter equal kit::to_json of the same
// rows on SQLite and PostgreSQL; a misplaced member is a programming error, not broken JSON.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <functional>
#include <limits>

#include "db/database.hpp"
#include "http/envelope.hpp"
#include "http/json_writer.hpp"
#include "kit/rows.hpp"
#include "tests/support.hpp"

namespace json = boost::json;
using vanoku::http::JsonWriter;

namespace {

// Every char value except zero, which the nul case covers with an explicit length. Values 1 to 255
// reach the control characters, the quote, the backslash, DEL and every byte at or above 0x80, so
// byte runs that form no valid UTF-8 are included too.
std::string every_byte() {
  std::string s;
  for (int c = 1; c < 256; ++c) s.push_back(static_cast<char>(c));
  return s;
}

// Equality with json::serialize of the same string is the whole contract. Whatever escaping the
// tree serializer picks for control characters, nul, non-ASCII text or stray high bytes, the
// writer must produce the very same bytes.
TEST(JsonWriter, StringsAreEscapedExactlyAsTheTreeSerializerEscapesThem) {
  const std::vector<std::string> cases = {
      "",
      "plain",
      "Quote \"A\" and back\\slash",
      "line\nfeed\ttab\rreturn\bback\fform",
      std::string("nul\0inside", 10),
      "\x01\x1f\x7f del and units",
      "ünïcödé 😀 </script> & <b>",
      every_byte(),
  };
  for (const auto& s : cases) {
    JsonWriter out;
    out.string(s);
    // The failure message prints the case through the serializer, so a case full of unprintable
    // bytes still reads in the log.
    EXPECT_EQ(out.text(), json::serialize(json::value(json::string(s)))) << "for " << json::serialize(json::string(s));
  }
}

// The same document is built twice, once as a tree and once by streaming calls. It covers the
// extreme int64 values, nulls, an empty object and array in a row, and a nested value handed over
// whole.
TEST(JsonWriter, ADocumentEqualsItsTreeSerialized) {
  const std::int64_t big = std::numeric_limits<std::int64_t>::max(), small = std::numeric_limits<std::int64_t>::min();
  json::object tree{{"success", true},
                    {"items", json::array{json::object{{"id", "a\"1"}, {"n", big}, {"gone", nullptr}},
                                          json::object{}, json::array{}, json::object{{"n", small}, {"ok", false}}}},
                    {"nested", json::object{{"k", json::array{1, "two", nullptr}}}},
                    {"count", 0}};
  JsonWriter out;
  out.begin_object().member("success", true).key("items").begin_array();
  out.begin_object().member("id", "a\"1").member("n", big).key("gone").null().end_object();
  out.begin_object().end_object().begin_array().end_array();
  out.begin_object().member("n", small).member("ok", false).end_object();
  // member with a json::value writes a ready tree in place, so the streamed part and the tree part
  // must join with the same separators as the tree serializer uses.
  out.end_array().member("nested", json::value(json::object{{"k", json::array{1, "two", nullptr}}})).member("count", 0);
  out.end_object();
  EXPECT_EQ(out.text(), json::serialize(tree));
  // Depth zero shows every begin was matched by its end.
  EXPECT_EQ(out.depth(), 0u);
}

TEST(JsonWriter, ATextOfMegabytesEqualsItsTreeSerialized) {
  // Past a quarter of a megabyte the writer grows its block itself: values of every size, a long one
  // among them, land whole across each growth.
  for (std::size_t reserve : {std::size_t{0}, std::size_t{3} << 20}) {
    // The tree and the writer receive identical objects in the same loop, so the final comparison
    // is exact.
    json::array tree;
    // Reserve 0 makes the writer grow from nothing. The 3 MiB (3 << 20) reserved up front still
    // falls short of the final text, so both runs grow the block.
    JsonWriter out(reserve);
    out.begin_array();
    for (int i = 0; i < 40'000; ++i) {
      // Each title has a quote and a newline to escape, plus i % 97 trailing x's (0 to 96), so the
      // values vary in size. For example, i = 100 gives Sheet "100", a newline and 3 x's.
      std::string title = "Sheet \"" + std::to_string(i) + "\"\n" + std::string(static_cast<std::size_t>(i % 97), 'x');
      // A single title 300,000 bytes longer, more than a quarter megabyte on its own.
      if (i == 20'000) title += std::string(300'000, 'y');
      tree.push_back(json::object{{"n", i}, {"title", title}, {"ok", i % 2 == 0}});
      out.begin_object().member("n", i).member("title", title).member("ok", i % 2 == 0).end_object();
    }
    out.end_array();
    // 4 << 20 is 4 MiB; passing it shows the text really reached the size under test.
    EXPECT_GT(out.text().size(), std::size_t{4} << 20);
    EXPECT_EQ(out.text(), json::serialize(tree)) << "reserved " << reserve;
  }
}

// The streamed envelope and the tree envelope from ok must agree on status, body bytes and
// Content-Type.
TEST(JsonWriter, TheEnvelopeWrittenAsTextEqualsTheTreeEnvelope) {
  auto out = vanoku::http::ok_writer();
  // ok_writer hands back a writer the test fills with members; ok_from then closes it into a
  // response.
  out.key("meetings").begin_array().begin_object().member("id", "m1").end_object().end_array().member("canManage", false);
  auto text = vanoku::http::ok_from(std::move(out));
  auto tree = vanoku::http::ok({{"meetings", json::array{json::object{{"id", "m1"}}}}, {"canManage", false}});
  EXPECT_EQ(text.status, 200);
  EXPECT_EQ(text.body, tree.body);
  EXPECT_EQ(text.headers.get("Content-Type"), tree.headers.get("Content-Type"));
}

// Each case drives a fresh writer into one structural mistake. Each must raise std::logic_error
// rather than emit text that would not parse.
TEST(JsonWriter, MisplacedMembersAreRefused) {
  const std::vector<std::pair<const char*, std::function<void(JsonWriter&)>>> cases = {
      {"a value in an object without its key", [](JsonWriter& w) { w.begin_object().string("x"); }},
      {"a value after a member without a key", [](JsonWriter& w) { w.begin_object().member("a", 1).integer(2); }},
      {"a key in an array", [](JsonWriter& w) { w.begin_array().key("k"); }},
      {"a key at the top", [](JsonWriter& w) { w.key("k"); }},
      {"two keys in a row", [](JsonWriter& w) { w.begin_object().key("a").key("b"); }},
      {"an object closed as an array", [](JsonWriter& w) { w.begin_object().end_array(); }},
      {"an array closed as an object", [](JsonWriter& w) { w.begin_array().integer(1).end_object(); }},
      {"a close with nothing open", [](JsonWriter& w) { w.end_object(); }},
      {"a key left without its value", [](JsonWriter& w) { w.begin_object().key("a").end_object(); }},
      {"a second top-level value", [](JsonWriter& w) { w.integer(1).integer(2); }},
  };
  for (const auto& [name, act] : cases) {
    JsonWriter w;
    EXPECT_THROW(act(w), std::logic_error) << name;
  }
  // ok_from also refuses a writer whose array is still open, so an unfinished envelope never
  // becomes a response body.
  auto open = vanoku::http::ok_writer();
  open.key("list").begin_array();
  EXPECT_THROW(vanoku::http::ok_from(std::move(open)), std::logic_error);
}

// Runs each row case on both dialects. PostgreSQL cases are skipped when the test support yields
// no fresh schema.
class RowWriterTest : public ::testing::TestWithParam<vanoku::db::Dialect> {
 protected:
  void SetUp() override {
    if (GetParam() == vanoku::db::Dialect::postgres) {
      schema_ = vanoku::testing::fresh_postgres_schema();
      if (!schema_) GTEST_SKIP() << "VANOKU_TEST_PG_URL is not set: PostgreSQL cases skipped";
      db_ = std::make_unique<vanoku::db::Database>(schema_->url, 2);
    } else {
      db_ = std::make_unique<vanoku::db::Database>((dir_.path / "test.db").string(), 2);
    }
  }
  vanoku::testing::TempDir dir_;
  std::unique_ptr<vanoku::testing::PgSchema> schema_;
  // db_ is declared last so it is destroyed first, before the schema and the temporary directory
  // it was opened on.
  std::unique_ptr<vanoku::db::Database> db_;
};

// The columns cover every member kind of RowShape, nulls included. Rows are read once as a tree
// per row and once streamed through RowWriter, and the two texts must match byte for byte.
TEST_P(RowWriterTest, RowsWrittenAsTextEqualTheirTreesForEveryKindOfMember) {
  db_->exec("CREATE TABLE records (id TEXT PRIMARY KEY, note TEXT, n BIGINT, maybe_n BIGINT, flag INTEGER, "
            "cents BIGINT, maybe_cents BIGINT)");
  // r2 holds null in every nullable column; r3 holds empty text and zeros.
  const std::vector<vanoku::db::Params> rows = {
      {"r1", "Tab\tand \"quotes\" 😀", 42, 7, 1, 1205, -5},
      {"r2", nullptr, -1, nullptr, 0, -100005, nullptr},
      {"r3", "", 0, 0, 2, 0, 99},
  };
  for (const auto& r : rows)
    db_->exec("INSERT INTO records (id, note, n, maybe_n, flag, cents, maybe_cents) VALUES ($1, $2, $3, $4, $5, $6, $7)", r);
  // Each entry maps an output member name to a column, optionally with a kind. countAsText reads n
  // with no kind given, so one column shows up in two forms.
  const vanoku::kit::RowShape shape{{"id", "id"},
                                    {"note", "note", vanoku::kit::nullable},
                                    {"count", "n", vanoku::kit::integer},
                                    {"maybe", "maybe_n", vanoku::kit::nullable_integer},
                                    {"flag", "flag", vanoku::kit::boolean},
                                    {"amount", "cents", vanoku::kit::money},
                                    {"maybeAmount", "maybe_cents", vanoku::kit::nullable_money},
                                    {"countAsText", "n"}};
  // ORDER BY id fixes the order r1, r2, r3 on both engines, so both passes see the rows alike.
  const char* select = "SELECT id, note, n, maybe_n, flag, cents, maybe_cents FROM records ORDER BY id";
  json::array trees;
  for (const auto& r : db_->query(select)) trees.push_back(vanoku::kit::to_json(r, shape));
  JsonWriter out;
  out.begin_array();
  vanoku::kit::RowWriter writer(shape);
  int seen = 0;
  db_->each(select, {}, [&](const vanoku::db::Row& r) {
    // write adds the shape's members to the object the caller opened and returns the writer, so
    // the caller closes it.
    writer.write(out.begin_object(), r).end_object();
    ++seen;
  });
  out.end_array();
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(out.text(), json::serialize(trees));
  // Money is written as text with two decimals: r2's -100005 cents comes out as "-1000.05".
  EXPECT_NE(out.text().find("\"amount\":\"-1000.05\""), std::string::npos) << out.text();
}

// A shape member whose column is absent from the result makes write throw db::Error, which
// propagates out of each.
TEST_P(RowWriterTest, AShapeNamingAColumnTheQueryLacksIsAnError) {
  db_->exec("CREATE TABLE records (id TEXT PRIMARY KEY)");
  db_->exec("INSERT INTO records (id) VALUES ($1)", {"r1"});
  const vanoku::kit::RowShape shape{{"id", "id"}, {"title", "title"}};
  vanoku::kit::RowWriter writer(shape);
  JsonWriter out;
  out.begin_object();
  EXPECT_THROW(db_->each("SELECT id FROM records", {}, [&](const vanoku::db::Row& r) { writer.write(out, r); }),
               vanoku::db::Error);
}

// Test names carry SQLite or PostgreSQL instead of the parameter's index.
INSTANTIATE_TEST_SUITE_P(Databases, RowWriterTest, ::testing::Values(vanoku::db::Dialect::sqlite, vanoku::db::Dialect::postgres),
                         [](const auto& info) { return info.param == vanoku::db::Dialect::sqlite ? "SQLite" : "PostgreSQL"; });

}  // namespace
