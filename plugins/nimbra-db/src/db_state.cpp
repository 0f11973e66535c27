/*
 * Builds the shared state from three folder paths, deriving the journal and attachment locations
 * from the data root.
 */
#include "nimbra/db/db_state.hpp"

#include "nimbra/db/paths.hpp"

namespace nimbra::db {

// The last two initializers read the member data_root, so it must be declared before them.
DbState::DbState(std::string root, std::string v1, std::string temp)
    : data_root(std::move(root)),
      v1_folder(std::move(v1)),
      temp_folder(std::move(temp)),
      journal(join_path(data_root, kJournalFileName)),
      attachments(attachments_folder_path(data_root)) {}

std::shared_ptr<DbState> new_db_state(std::string data_root, std::string v1_folder, std::string temp_folder) {
  return std::make_shared<DbState>(std::move(data_root), std::move(v1_folder), std::move(temp_folder));
}

}  // namespace nimbra::db
