// Installing a verified update archive (a tar.gz of the install directory's contents) in
// place of the installed program.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace vanoku::updater {

struct InstallError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Unpacks the archive into a new directory beside install_dir, checks that it holds the
// program (executable_name), then swaps the two directories in one step and removes the old
// one. Any failure before the swap leaves install_dir untouched. Throws InstallError.
void install_archive(const std::filesystem::path& archive, const std::filesystem::path& install_dir,
                     std::string_view executable_name);

// The directory of the running program's executable.
std::filesystem::path running_install_dir();

}  // namespace vanoku::updater
