#pragma once
// The reply envelope every /api/ endpoint answers with.
//   success: {"success": true, ...payload members}
//   failure: {"success": false, "error": "..."} (+ "form": {"errors": {field: [messages]}})
#include "http/json_writer.hpp"
#include "http/message.hpp"

namespace vanoku::http {

// 200 with `success` true and the payload's members beside it.
Response ok(boost::json::object payload = {});
// The same envelope written as text, for large payloads: ok_writer() opens it with `success`, the
// handler writes the payload's members, ok_from(writer) closes it. `reserve` is the expected size.
JsonWriter ok_writer(std::size_t reserve = 0);
Response ok_from(JsonWriter&& payload);
// A failure with `success` false and `error`.
Response fail(int status, std::string_view error);
// A 400 failure with `form.errors` and `error`.
Response form_errors(const std::map<std::string, std::vector<std::string>>& errors, std::string_view error);

}  // namespace vanoku::http
