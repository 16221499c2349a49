// The updater service: bridge commands "updater.check" and "updater.download_and_install".
#pragma once

#include "services/commands.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vanoku::updater {

struct Settings {
  std::string endpoint;         // the manifest's address
  std::string public_key;       // minisign public key of the update signatures
  std::string current_version;  // the running version
  std::filesystem::path install_dir;  // empty: the directory of the running program
  std::string executable_name;        // the program inside the install directory
};

// Runs a function on the main thread (where replies and events must be delivered).
using Post = std::function<void(std::function<void()>)>;

// Long work (fetching, verifying, unpacking) runs on a worker thread; replies and the
// "updater-progress" events ({event: "Started" | "Progress" | "Finished", data}) reach the
// calling window through post.
std::unique_ptr<services::Service> make_updater_service(Settings settings, Post post);

}  // namespace vanoku::updater
