#pragma once
// Attachment references point at records of other modules (a contract, a meeting, a permit...).
// Each module that owns such records adds how to describe them to app.reference_resolvers; POST
// /api/project/{organisationId}/{projectId}/resolve-references answers the descriptions of those
// the user can see.
//
//   app.reference_resolvers["meeting"] = [](db::Connection& db, const permissions::ProjectAccess& access,
//                                                    const std::vector<std::string>& ids) {
//     files::ResolvedReferences out;
//     ... one query over ids within access.project_id ...
//     out[id] = {.display_number = "MTG-3", .display_name = "Site meeting", .status = "open",
//                .module_path = "meetings/" + id};
//     return out;
//   };
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "permissions/permissions.hpp"

namespace vanoku::files {

struct ResolvedReference {
  std::string display_number;
  std::string display_name;
  std::string status;
  std::string module_path;  // under /{organisationId}/{projectId}/
};
using ResolvedReferences = std::map<std::string, ResolvedReference>;  // by record id

// Describes the records of one reference type among `ids`; records the user may not see, or that
// do not exist, are left out.
using ReferenceResolver = std::function<ResolvedReferences(db::Connection&, const permissions::ProjectAccess&,
                                                           const std::vector<std::string>& ids)>;

}  // namespace vanoku::files
