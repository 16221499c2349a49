#include "http/envelope.hpp"

namespace vanoku::http {

Response ok(boost::json::object payload) {
  boost::json::object body;
  body["success"] = true;
  for (auto& [k, v] : payload) body[k] = std::move(v);
  return Response::json(200, body);
}

Response fail(int status, std::string_view error) {
  return Response::json(status, boost::json::object{{"success", false}, {"error", error}});
}

Response form_errors(const std::map<std::string, std::vector<std::string>>& errors, std::string_view error) {
  boost::json::object fields;
  for (const auto& [field, messages] : errors) {
    boost::json::array list;
    for (const auto& m : messages) list.emplace_back(m);
    fields[field] = std::move(list);
  }
  return Response::json(400, boost::json::object{
                                 {"success", false},
                                 {"error", error},
                                 {"form", boost::json::object{{"errors", std::move(fields)}}},
                             });
}

}  // namespace vanoku::http
