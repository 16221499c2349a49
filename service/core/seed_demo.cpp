#include "core/seed_demo.hpp"

#include "auth/passwords.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"

namespace vanoku::core {

void seed_demo(db::Database& db, std::ostream& out) {
  const std::string email = "demo@vanoku.local";
  const std::string organisation = "Demo Constructions Pty Ltd";
  const std::string project = "Harbourside Apartments";
  const std::string password = random_token(12);  // 16 characters, shown once
  const std::string hash = auth::hash_password(password);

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
      tx.exec("INSERT INTO organisations (id, name, created_at) VALUES ($1, $2, $3)", {org_id, organisation, now});
      tx.exec("INSERT INTO organisation_members (organisation_id, user_id, role, created_at) VALUES ($1, $2, $3, $4)",
              {org_id, user_id, "owner", now});
    }
    if (!tx.query_one("SELECT id FROM projects WHERE organisation_id = $1 AND name = $2", {org_id, project})) {
      std::string project_id = new_id();
      tx.exec("INSERT INTO projects (id, organisation_id, name, created_at) VALUES ($1, $2, $3, $4)",
              {project_id, org_id, project, now});
      tx.exec("INSERT INTO project_members (project_id, user_id, role, created_at) VALUES ($1, $2, $3, $4)",
              {project_id, user_id, "admin", now});
    }
  });

  out << "Demo account (the password is shown only now):\n"
      << "  e-mail:       " << email << "\n"
      << "  password:     " << password << "\n"
      << "  organisation: " << organisation << "\n"
      << "  project:      " << project << "\n";
}

}  // namespace vanoku::core
