// The journal's commands: each route reads its arguments on the calling thread and binds them to the worker that
// runs on the pool.
#include "nimbra/db/commands.hpp"
#include "nimbra/db/journal.hpp"
#include "nimbra/db/paths.hpp"

namespace nimbra::db {

namespace {
// Journal calls wait for one another on the journal lock anyway: one lane keeps them on one worker.
constexpr const char* kJournalLane = "journal";
}  // namespace

void add_journal_commands(CommandTable& table) {
  table.add("journal_append", route([](ArgReader& a, DbState&) -> ReadResult {
    auto entry = std::make_shared<json>(TRY(a.required_object("entry")));
    return PreparedCall{[entry](DbState& s) -> Result<ojson> {
                          TRY(ensure_data_root(s.data_root));
                          TRY(append_journal(s.journal, std::move(*entry)));
                          return ojson(nullptr);
                        },
                        kJournalLane};
  }));
  table.add("journal_read", [](json&&, DbState&) -> ReadResult {
    return PreparedCall{[](DbState& s) -> Result<ojson> {
                          std::vector<json> entries = TRY(read_journal(s.journal));
                          ojson out = ojson::array();
                          for (json& e : entries) out.push_back(ojson(std::move(e)));
                          return out;
                        },
                        kJournalLane};
  });
  table.add("journal_compact", route([](ArgReader& a, DbState&) -> ReadResult {
    auto ids = TRY(a.required_string_list("removeIds"));
    return PreparedCall{[ids = std::move(ids)](DbState& s) -> Result<ojson> {
                          return ojson(TRY(compact_journal(s.journal, ids)));
                        },
                        kJournalLane};
  }));
}

}  // namespace nimbra::db
