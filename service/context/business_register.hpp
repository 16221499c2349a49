#pragma once
// The outside business register (--business-register-url, with --business-register-key sent as a
// bearer token when set): asked for a business number as
//   GET <url>?country=AU&identifier=51824753556&name=<name for comparison>
// and answered with a JSON object carrying entityName, entityTypeName, businessNames, status,
// score and tier. Without the setting nothing is looked up.
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "core/settings.hpp"

namespace vanoku::context {

// The register's answer, or nothing when no register is configured, it cannot be reached, or it
// answers with anything but a JSON object naming the entity.
std::optional<boost::json::object> lookup_business(const core::Settings& settings, const std::string& country,
                                                   const std::string& identifier, const std::string& name);

}  // namespace vanoku::context
