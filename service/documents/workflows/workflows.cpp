// Review workflows: every endpoint of the module.
#include "app.hpp"
#include "documents/workflows/routes.hpp"

namespace vanoku {

void register_workflows_routes(App& app) {
  workflows::register_template_routes(app);
  workflows::register_document_review_routes(app);
}

}  // namespace vanoku
