#pragma once
// Where the store lives on this system: the data root, the 1.x folder and the private temporary folder.
#include <optional>
#include <string>
#include <string_view>

#include "nimbra/db/result.hpp"

namespace nimbra::db {

struct StorePlaces {
  std::string data_root;    // data home + "/" + application identifier
  std::string v1_folder;    // data home + "/zuzi.ulvo.nimbra"
  std::string temp_folder;  // private per-user folder under the system temporary folder
};

// $XDG_DATA_HOME when set and not empty, otherwise $HOME/.local/share (the password database when HOME is unset);
// nullopt when neither can be found.
std::optional<std::string> data_home_from_env();
// $TMPDIR when set and not empty, otherwise "/tmp".
std::string system_temp_from_env();

// The per-user folder under the system temporary folder that the store uses in place of a per-user temp folder:
// "<system temp>/<identifier>-<uid>".
std::string private_temp_folder_path(std::string_view system_temp, std::string_view identifier);
StorePlaces store_places(std::string_view data_home, std::string_view identifier, std::string_view system_temp);

// The folder exists, is a real folder (not a link), belongs to this user and is closed to everyone else.
Status check_private_temp_folder(const std::string& folder);
// Creates the folder 0700 when missing, then checks it as above.
Status ensure_private_temp_folder(const std::string& folder);

}  // namespace nimbra::db
