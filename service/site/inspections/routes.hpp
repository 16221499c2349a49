#pragma once
// Inspections: the project's location tree, categories and templates of organisations and projects,
// plans and their due work, inspections answered item by item, their photos, attachments and
// signatures. register_inspections_routes (app.hpp) adds every endpoint.
#include <string>

#include "kit/access.hpp"

namespace vanoku {
struct App;
}

namespace vanoku::inspections {

// Project addresses start here; organisation catalogue addresses at /api/inspections/{organisationId}.
inline const std::string kBase = "/api/inspections/{organisationId}/{projectId}";
inline const std::string kLocations = "/api/project/{organisationId}/{projectId}/locations";

// The inspection addressed by .../inspections/{inspectionId} (404 for strangers and other projects).
kit::Loaded load_inspection(App& app, const http::Request& req);

void register_catalogue_routes(App& app);    // catalogue.cpp: categories, templates, activation
void register_location_routes(App& app);     // locations.cpp: the tree, its import and tier names
void register_location_status_routes(App& app);  // location_status.cpp: the locations screen
void register_inspection_records(App& app);  // inspections.cpp: register, start, one inspection, status
void register_answer_routes(App& app);       // answers.cpp: items, their activity, photos, attachments
void register_plan_routes(App& app);         // plans.cpp: plans, due dates, my inspections
void register_dashboard_routes(App& app);    // dashboard.cpp: the dashboard, my items

}  // namespace vanoku::inspections
