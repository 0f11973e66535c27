// The store's commands: each route reads its arguments and binds them to the worker that runs on the pool.
#include "batch.hpp"
#include "batch_session.hpp"
#include "nimbra/db/commands.hpp"
#include "connections.hpp"
#include "execute.hpp"
#include "attachments.hpp"
#include "nimbra/db/journal.hpp"
#include "v1_import.hpp"

namespace nimbra::db {

namespace {

// Calls that name the same handle get the same lane, so every route bound to a database must build
// it here. The handle goes in unchanged: "/data/a.db" gives "db:/data/a.db".
std::string connection_lane(const std::string& db) { return "db:" + db; }

// How a select's rows are written: "form" is "objects" (the default), "table" (the names once and each row as an
// array of values) or "columns" (the names once and one array per column). The older "columns": true asks for
// "table"; a call may use one of the two keys, not both.
ArgResult<RowForm> read_row_form(ArgReader& a) {
  // Only `true` counts as using the older key. {"columns": false, "form": "columns"} passes and
  // gives Columns, while {"columns": true, "form": "table"} is refused although both ask for the
  // same form.
  const bool table = TRY(a.optional_bool("columns"));
  const auto form = TRY(a.optional_string("form"));
  if (!form) return table ? RowForm::Table : RowForm::Objects;
  if (table) return ArgumentError{"form", "`form` and `columns` cannot both be given"};
  if (*form == "objects") return RowForm::Objects;
  if (*form == "table") return RowForm::Table;
  if (*form == "columns") return RowForm::Columns;
  return ArgumentError{"form", "unknown variant `" + *form + "`, expected `objects`, `table` or `columns`"};
}

// The bodies here take copies of their arguments, because they run after the reader's locals are
// gone, and their lane stays empty.
void add_connection_commands(CommandTable& t) {
  t.add("open", route([](ArgReader& a, DbState&) -> ReadResult {
          auto name = TRY(a.optional_string("name"));
          auto path = TRY(a.optional_string("path"));
          bool read_only = TRY(a.optional_bool("readOnly"));
          // Name and path go on as read, even when both or neither are given; resolve_open_path
          // refuses that once the body runs, so such a call still prepares without an error.
          return PreparedCall{[name, path, read_only](DbState& s) {
                                return as_json(open_database(s, name, path, read_only));
                              },
                              {}};
        }));
  t.add("close", route([](ArgReader& a, DbState&) -> ReadResult {
          auto db = TRY(a.required_string("db"));
          // The lane is left empty instead of being the database's own: a close has to interrupt a
          // statement that is still running, and in that statement's lane it would come only after
          // it.
          return PreparedCall{[db](DbState& s) { return as_null(close_database(s, db)); }, {}};
        }));
  t.add("path_of", route([](ArgReader& a, DbState&) -> ReadResult {
          auto name = TRY(a.required_string("name"));
          // The return type is spelled out because the TRY returns an error and the last line a
          // json value; without it the lambda's two returns would not agree on a type.
          return PreparedCall{[name](DbState& s) -> Result<ojson> {
                                return ojson(TRY(resolve_bare_name(s.data_root, name)));
                              },
                              {}};
        }));
  t.add("remove_replica", route([](ArgReader& a, DbState&) -> ReadResult {
          auto id = TRY(a.required_string("sourceId"));
          return PreparedCall{[id](DbState& s) { return as_null(remove_replica_files(s, id)); }, {}};
        }));
  t.add("store_files", route([](ArgReader&, DbState&) -> ReadResult {
          return PreparedCall{[](DbState& s) -> Result<ojson> {
                                ojson out = ojson::array();
                                for (auto& name : TRY(list_store_files(s))) out.push_back(std::move(name));
                                return out;
                              },
                              {}};
        }));
}

void add_statement_commands(CommandTable& t) {
  t.add("execute", route([](ArgReader& a, DbState&) -> ReadResult {
          auto db = TRY(a.required_string("db"));
          auto sql = TRY(a.required_string("sql"));
          auto params = TRY(a.optional_list("params"));
          // Built before the closure below moves `db` away; afterwards the string would no longer
          // hold the handle.
          std::string lane = connection_lane(db);
          // `mutable` hands the worker the captured arguments as non-const. It may use them up,
          // since a body runs once.
          return text_call([db = std::move(db), sql = std::move(sql), params = std::move(params)](DbState& s) mutable {
                                return execute_statement_text(s, db, sql, params);
                              },
                              std::move(lane));
        }));
  t.add("select", route([](ArgReader& a, DbState&) -> ReadResult {
          auto db = TRY(a.required_string("db"));
          auto sql = TRY(a.required_string("sql"));
          auto params = TRY(a.optional_list("params"));
          // Read here and not in the body, so an unknown form fails the call before any connection
          // is looked up.
          const RowForm form = TRY(read_row_form(a));
          std::string lane = connection_lane(db);
          return text_call([db = std::move(db), sql = std::move(sql), params = std::move(params),
                            form](DbState& s) mutable { return select_rows(s, db, sql, params, form); },
                              std::move(lane));
        }));
}

void add_batch_commands(CommandTable& t) {
  t.add("batch", route([](ArgReader& a, DbState&) -> ReadResult {
          auto db = TRY(a.required_string("db"));
          auto mode = TRY(a.required_mode("mode"));
          auto statements = TRY(a.required_statements("statements"));
          std::string lane = connection_lane(db);
          // Not `mutable`, unlike the statement routes: run_batch gets the captured statements as
          // const.
          return text_call([db = std::move(db), mode, statements = std::move(statements)](DbState& s) {
                                return run_batch(s, db, mode, statements);
                              },
                              std::move(lane));
        }));
  t.add("batch_begin", route([](ArgReader& a, DbState&) -> ReadResult {
          auto db = TRY(a.required_string("db"));
          auto mode = TRY(a.required_mode("mode"));
          std::string lane = connection_lane(db);
          // The returned batchId is the only link between the calls of a session: batch_part and
          // batch_commit send it back in place of a database handle, and their lane is looked up
          // from it.
          return PreparedCall{[db = std::move(db), mode](DbState& s) -> Result<ojson> {
                                ojson j = ojson::object();
                                j["batchId"] = TRY(batch_session_begin(s, db, mode));
                                return j;
                              },
                              std::move(lane)};
        }));
  // Uses the state while the arguments are still being read, because the part must be noted, and
  // its lane known, before its body is queued.
  t.add("batch_part", route([](ArgReader& a, DbState& state) -> ReadResult {
          auto id = TRY(a.required_string("batchId"));
          // Parts run in their database's lane, in the order sent, so that a commit never overtakes one; a part
          // whose statements cannot be read fails the batch.
          auto statements = a.required_statements("statements");
          if (!statements) {
            // `true` marks the part as unreadable. The note has to be made before the error goes
            // back, as no body will run for this part that could fail the batch later.
            note_batch_part(state, id, true);
            return std::move(statements).error();
          }
          // With no database found for the id the lane stays empty, and the body still runs,
          // leaving the answer to batch_session_append.
          std::string lane;
          if (auto db = note_batch_part(state, id, false)) lane = connection_lane(*db);
          // The statements are handed over once; a body runs once.
          auto held = std::make_shared<json>(std::move(statements).value());
          // Copying this call copies only the pointer, not the statements. It also lets a lambda
          // that is not `mutable` move them out, since constness does not reach through the
          // pointer.
          return PreparedCall{[id = std::move(id), held](DbState& s) {
                                return as_null(batch_session_append(s, id, std::move(*held)));
                              },
                              std::move(lane)};
        }));
  t.add("batch_commit", route([](ArgReader& a, DbState& state) -> ReadResult {
          auto id = TRY(a.required_string("batchId"));
          std::string lane;
          // Looked up before `id` is moved into the body. The same handle gives the same lane as
          // the batch's parts, which is what puts the commit behind them.
          if (auto db = pending_batch_db(state, id)) lane = connection_lane(*db);
          return text_call([id = std::move(id)](DbState& s) -> Result<std::string> {
                                return batch_session_commit(s, id);
                              },
                              std::move(lane));
        }));
}

// A name added twice keeps its place but takes the later reader, so the order of these calls
// matters only where two groups share a name.
CommandTable build_command_table() {
  CommandTable t;
  add_connection_commands(t);
  add_statement_commands(t);
  add_batch_commands(t);
  // The failed-writes journal, attachment files and the 1.x import route their commands in their own files.
  add_journal_commands(t);
  add_attachment_commands(t);
  add_v1_commands(t);
  return t;
}

}  // namespace

// Built on the first call, which the language guards against concurrent callers, and constant from
// then on. Lookups therefore need no lock, and entry pointers stay valid until exit.
const CommandTable& command_table() {
  static const CommandTable table = build_command_table();
  return table;
}

}  // namespace nimbra::db
