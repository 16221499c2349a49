/*
 * Replaces an install directory with the contents of an update archive. install_archive makes a
 * randomly named hidden staging directory beside the target, and unpack extracts the tar.gz into
 * it with libarchive, refusing entries that would escape it. The program file is checked next. The
 * staging directory is then swapped with the target by renameat2 RENAME_EXCHANGE, or by two plain
 * renames where the file system lacks exchange. Any failure before the swap deletes the staging
 * directory and rethrows. running_install_dir supplies a target from the running executable's
 * path.
 */
#include "services/updater/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace vanoku::updater {
namespace fs = std::filesystem;
namespace {

// Twelve hex characters from 6 bytes of getrandom, so staging or old names beside the target do
// not collide with leftovers or with each other. Each byte becomes two digits, high nibble first;
// for example 0x3f gives "3f". A short read from the random source throws rather than producing a
// shorter name.
std::string random_suffix() {
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) throw InstallError("no random source");
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  for (auto b : bytes) s += {hex[b >> 4], hex[b & 15]};
  return s;
}

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

// Entries are paths relative to the install directory; anything that would land outside it
// (absolute paths, "..", writing through links) is refused.
void unpack(const fs::path& archive_path, const fs::path& into) {
  // Only gzip-compressed tar is recognised; any other input fails at open or at the first header.
  // The file is read in 64 KiB blocks.
  Reader in(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK)
    throw InstallError(std::string("the update archive is damaged: ") + archive_error_string(in.get()));
  Writer out(archive_write_disk_new(), archive_write_free);
  // libarchive's SECURE flags refuse ".." components and writing through symlinks at write time,
  // which backs up the name checks below. Times and permission bits are taken from the archive, so
  // the program's executable bit survives extraction.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  archive_entry* entry = nullptr;
  for (;;) {
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) throw InstallError(std::string("the update archive is damaged: ") + archive_error_string(in.get()));
    // Leading "./" is stripped so that names from "tar -C dir ." such as ./vanoku are compared in
    // their relative form; the root entry "./" becomes empty and is skipped. Examples refused:
    // /etc/x, ../x, a/../../x and a/...
    std::string name = archive_entry_pathname(entry);
    while (name.starts_with("./")) name.erase(0, 2);
    if (name.empty() || name == ".") continue;
    if (name.starts_with("/") || name == ".." || name.starts_with("../") || name.find("/../") != std::string::npos ||
        name.ends_with("/.."))
      throw InstallError("the update archive holds a path outside its directory: " + name);
    // Only regular files, directories and symlinks pass. Hard links are refused by a separate
    // check, since a hard-link entry need not carry a distinct type.
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
      throw InstallError("the update archive holds an entry that is not a file, folder or link: " + name);
    if (const char* hard = archive_entry_hardlink(entry)) throw InstallError("the update archive holds a hard link: " + name + " -> " + hard);
    // The entry is renamed to an absolute path under the staging directory before its header is
    // written, so extraction does not depend on the current directory. Throughout, ARCHIVE_WARN is
    // tolerated and only results below it fail.
    archive_entry_set_pathname(entry, (into / name).c_str());
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
      throw InstallError(std::string("the update cannot be unpacked: ") + archive_error_string(out.get()));
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    // Blocks are written at their own offsets, so sparse data lands in place. A truncated gzip
    // stream shows up here, or at the next header, as a damaged archive.
    for (;;) {
      r = archive_read_data_block(in.get(), &block, &size, &offset);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) throw InstallError(std::string("the update archive is damaged: ") + archive_error_string(in.get()));
      if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
        throw InstallError(std::string("the update cannot be unpacked: ") + archive_error_string(out.get()));
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
      throw InstallError(std::string("the update cannot be unpacked: ") + archive_error_string(out.get()));
  }
  // Closing flushes pending metadata such as directory times, so a failure here also counts as a
  // failed unpack.
  if (archive_write_close(out.get()) < ARCHIVE_WARN)
    throw InstallError(std::string("the update cannot be unpacked: ") + archive_error_string(out.get()));
}

// Cleanup that never throws, for paths that are already failing or finishing; errors are dropped.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

}  // namespace

// The staging directory is a hidden sibling of the target, for example .vanoku.update-<12 hex> in
// the same parent. Keeping it in the same parent keeps the later renames within one directory.
void install_archive(const fs::path& archive, const fs::path& install_dir, std::string_view executable_name) {
  const fs::path target = install_dir.lexically_normal();
  const fs::path parent = target.parent_path();
  const std::string base = target.filename().string();
  const fs::path staging = parent / ("." + base + ".update-" + random_suffix());

  std::error_code ec;
  // create_directory returns false without an error when the path already exists; that case is
  // refused too, not reused.
  if (!fs::create_directory(staging, ec) || ec)
    throw InstallError("cannot prepare the update beside " + target.string() + ": " + ec.message());
  try {
    unpack(archive, staging);
    // symlink_status makes a symlink named like the program fail the check instead of following
    // it, and the file must also be executable by this process. The staging directory's mode is
    // set to 0755 because it becomes the install directory.
    const fs::path program = staging / executable_name;
    if (!fs::is_regular_file(fs::symlink_status(program)) || access(program.c_str(), X_OK) != 0)
      throw InstallError("the update archive does not contain the program " + std::string(executable_name));
    fs::permissions(staging, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  } catch (...) {
    remove_quietly(staging);
    throw;
  }

  // One atomic exchange: at every moment the install directory is a complete program.
  if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    remove_quietly(staging);  // now holds the old version
    return;
  }
  // EINVAL and ENOSYS mean the exchange is unsupported, so only those fall back to two renames.
  // Any other error aborts with the target untouched.
  const int exchange_error = errno;
  if (exchange_error != EINVAL && exchange_error != ENOSYS) {
    remove_quietly(staging);
    throw InstallError("cannot replace " + target.string() + ": " + std::strerror(exchange_error));
  }
  // A file system without exchange: two renames, undone when the second fails.
  const fs::path old = parent / ("." + base + ".old-" + random_suffix());
  // Between this rename and the next, the target path does not exist. If the second rename fails,
  // the old directory is renamed back before throwing.
  if (std::rename(target.c_str(), old.c_str()) != 0) {
    const int e = errno;
    remove_quietly(staging);
    throw InstallError("cannot replace " + target.string() + ": " + std::strerror(e));
  }
  if (std::rename(staging.c_str(), target.c_str()) != 0) {
    const int e = errno;
    std::rename(old.c_str(), target.c_str());
    remove_quietly(staging);
    throw InstallError("cannot replace " + target.string() + ": " + std::strerror(e));
  }
  // Reached only after both renames succeeded; a failure to delete the old copy is ignored.
  remove_quietly(old);
}

// Resolves /proc/self/exe, so it depends on procfs being mounted; the executable's parent is taken
// as the install directory.
fs::path running_install_dir() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw InstallError("cannot find the running program: " + ec.message());
  return exe.parent_path();
}

}  // namespace vanoku::updater
