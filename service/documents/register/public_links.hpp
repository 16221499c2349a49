#pragma once
// Links that share chosen documents of a project with anyone holding them, until they expire.
#include <string>

#include <boost/json/object.hpp>

#include "db/database.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::documents {

// Days a new link lives: the creation dialog offers these two.
inline constexpr int kShortLinkDays = 7;
inline constexpr int kLongLinkDays = 30;

inline constexpr const char* kLinkExpired = "This link has expired.";
inline constexpr const char* kLinkUnknown = "This link does not exist.";

// The link of a token (a row of sql::kLinkByTokenHash): 404 when no link has it, 410 once it has
// expired. Nothing about the link is told before the token is known to be live.
db::Row load_public_link(App& app, const std::string& token);

// The entries of the documents a body lists in `documentIds`, in the order listed, each one shared
// by the link; one that is not refuses the whole request (404).
db::Rows linked_selection(App& app, const db::Row& link, const boost::json::object& body);

}  // namespace vanoku::documents
