#pragma once
// Review workflows: templates, and the register's document reviews as the first records that go
// through a workflow. register_workflows_routes (app.hpp) adds every endpoint.
namespace vanoku {
struct App;
}

namespace vanoku::workflows {

void register_template_routes(App& app);        // templates.cpp
void register_document_review_routes(App& app);  // document_reviews.cpp

}  // namespace vanoku::workflows
