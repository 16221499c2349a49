/*
 * Builds the JSON replies of the API envelope: successes carry `success` true beside the payload's
 * members, failures carry `success` false and `error`. ok_from closes a JsonWriter opened by
 * ok_writer after the handler has written its members.
 */
#include "http/envelope.hpp"

#include <stdexcept>

namespace vanoku::http {

Response ok(boost::json::object payload) {
  boost::json::object body;
  body["success"] = true;
  // The payload's members come after `success`, so a payload member named "success" replaces it.
  for (auto& [k, v] : payload) body[k] = std::move(v);
  return Response::json(200, body);
}

JsonWriter ok_writer(std::size_t reserve) {
  JsonWriter out(reserve);
  out.begin_object().member("success", true);
  return out;
}

Response ok_from(JsonWriter&& payload) {
  payload.end_object();
  // end_object closes the envelope opened by ok_writer; any depth left means the handler left a
  // container open.
  if (payload.depth() != 0) throw std::logic_error("a reply's JSON left a container open");
  Response r;
  r.status = 200;
  r.headers.set("Content-Type", "application/json");
  // The writer already holds finished JSON text, so it is moved in as the body without parsing
  // again.
  r.body = std::move(payload).take();
  return r;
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
