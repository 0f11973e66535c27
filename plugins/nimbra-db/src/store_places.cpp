/*
 * Derives the store's folders from the environment and the user account, and vets the temporary
 * one on disk. data_home_from_env and system_temp_from_env supply the bases, store_places joins
 * them without touching the disk, and ensure_private_temp_folder must succeed before anything is
 * put in the temporary folder.
 */
#include "store_places.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "nimbra/db/paths.hpp"

namespace nimbra::db {

namespace {
std::optional<std::string> env_nonempty(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}
}  // namespace

std::optional<std::string> data_home_from_env() {
  if (auto x = env_nonempty("XDG_DATA_HOME")) return x;
  std::optional<std::string> home = env_nonempty("HOME");
  if (!home) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system names no limit, hence the fixed fallback size.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // A missing account shows as return value 0 with found left null. pw_dir points into buf, so
    // it is copied out before buf goes.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
      home = std::string(found->pw_dir);
  }
  if (!home) return std::nullopt;
  return join_path(join_path(*home, ".local"), "share");
}

std::string system_temp_from_env() {
  if (auto t = env_nonempty("TMPDIR")) return *t;
  return "/tmp";
}

std::string private_temp_folder_path(std::string_view system_temp, std::string_view identifier) {
  std::string name(identifier);
  name += '-';
  name += std::to_string(static_cast<unsigned long>(geteuid()));
  return join_path(system_temp, name);
}

StorePlaces store_places(std::string_view data_home, std::string_view identifier, std::string_view system_temp) {
  StorePlaces p;
  p.data_root = join_path(data_home, identifier);
  p.v1_folder = join_path(data_home, kV1FolderName);
  p.temp_folder = private_temp_folder_path(system_temp, identifier);
  return p;
}

Status check_private_temp_folder(const std::string& folder) {
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return io_context_error("inspect the temporary folder", errno);
  // Mode 0750 & 077 leaves 050 and is refused; 0700 leaves 0. The lstat above reports a link
  // itself, not what it points to.
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
    return DbError(DbErrorCode::OutsideScope, "the temporary folder is not a private folder of this user");
  return {};
}

Status ensure_private_temp_folder(const std::string& folder) {
  // EEXIST is no failure, but it says nothing about owner or mode, so the check runs either way.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return io_context_error("create the temporary folder", errno);
  return check_private_temp_folder(folder);
}

}  // namespace nimbra::db
