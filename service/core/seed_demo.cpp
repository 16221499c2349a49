#include "core/seed_demo.hpp"

#include "auth/passwords.hpp"
#include "auth/rules.hpp"
#include "context/routes.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"

namespace vanoku::core {

std::string demo_password() {
  // 16 characters of the URL-safe alphabet, drawn again until they meet every rule of the sign-in and
  // sign-up forms: most draws lack a '-' or '_', and the form refuses a password without a special character.
  for (;;) {
    std::string password = random_token(12);
    if (!auth::password_problem(password)) return password;
  }
}

DemoAccount seed_demo(db::Database& db, std::ostream& out) {
  const std::string email = "demo@vanoku.local";
  const std::string organisation = "Demo Constructions Pty Ltd";
  const std::string project = "Harbourside Apartments";
  const std::string password = demo_password();  // shown once
  const std::string hash = auth::hash_password(password);
  DemoAccount ids;

  db.transaction([&](db::Connection& tx) {
    std::string now = now_text();
    std::string user_id;
    if (auto row = tx.query_one("SELECT id FROM users WHERE email = $1", {email})) {
      user_id = row->text("id");
      tx.exec("UPDATE users SET password_hash = $1 WHERE id = $2", {hash, user_id});
    } else {
      user_id = new_id();
      tx.exec("INSERT INTO users (id, email, name, password_hash, email_verified_at, created_at)"
              " VALUES ($1, $2, $3, $4, $5, $5)",
              {user_id, email, "Demo User", hash, now});
    }
    std::string org_id;
    if (auto row = tx.query_one(
            "SELECT o.id FROM organisations o JOIN organisation_members m ON m.organisation_id = o.id"
            " WHERE m.user_id = $1 AND o.name = $2",
            {user_id, organisation})) {
      org_id = row->text("id");
    } else {
      org_id = new_id();
      tx.exec("INSERT INTO organisations (id, name, created_by, created_at) VALUES ($1, $2, $3, $4)",
              {org_id, organisation, user_id, now});
    }
    // Memberships the way the organisation and project screens create them; owners hold every right.
    std::string member_id = context::add_organisation_member(tx, org_id, user_id, "owner", std::nullopt);
    tx.exec("UPDATE users SET organisation_id = $1 WHERE id = $2 AND organisation_id IS NULL", {org_id, user_id});
    // The demo person has a name and has finished onboarding.
    tx.exec("UPDATE users SET first_name = 'Demo', last_name = 'User', onboarding = 1 WHERE id = $1", {user_id});
    std::string project_id;
    if (auto row = tx.query_one("SELECT id FROM projects WHERE organisation_id = $1 AND name = $2", {org_id, project})) {
      project_id = row->text("id");
    } else {
      project_id = new_id();
      tx.exec("INSERT INTO projects (id, organisation_id, name, created_by, created_at) VALUES ($1, $2, $3, $4, $5)",
              {project_id, org_id, project, user_id, now});
    }
    if (!tx.query_one("SELECT user_id FROM project_members WHERE project_id = $1 AND user_id = $2", {project_id, user_id}))
      context::add_project_member(tx, project_id, user_id, member_id, "owner", std::nullopt);
    ids = {user_id, org_id, project_id};
  });

  out << "Demo account (the password is shown only now):\n"
      << "  e-mail:       " << email << "\n"
      << "  password:     " << password << "\n"
      << "  organisation: " << organisation << "\n"
      << "  project:      " << project << "\n";
  return ids;
}

}  // namespace vanoku::core
