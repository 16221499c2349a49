#pragma once
// Members of a reply compared with ids a test holds as std::string: `EXPECT_EQ(task.at("parentId"), id)`.

#include <boost/json.hpp>

#include <concepts>
#include <string>

namespace boost::json {
template <class S>
  requires std::same_as<S, std::string>
bool operator==(const value& v, const S& s) {
  return v.is_string() && v.as_string() == s;
}
}  // namespace boost::json
