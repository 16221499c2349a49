#pragma once
// The demo project's drawing register, made through the file and register endpoints as the demo
// person, so it is exactly what the program itself records.
#include <string>

namespace vanoku {
struct App;
}

namespace vanoku::documents {

// Adds the project's document settings (the defaults) and a drawing register of a few dozen sheets
// across the disciplines, each a generated one-page PDF with its title block, several with earlier
// revisions. Does nothing when the project's register already holds documents. Returns how many
// documents it stored; a refused request throws with the endpoint and the reply.
int seed_demo_documents(App& app, const std::string& user_id, const std::string& organisation_id,
                        const std::string& project_id);

// A one-page A3 landscape PDF drawing sheet with a title block (number, title, revision, date,
// discipline, scale) in its bottom-right corner.
std::string drawing_sheet_pdf(const std::string& number, const std::string& title, const std::string& revision,
                              const std::string& date, const std::string& discipline);

}  // namespace vanoku::documents
