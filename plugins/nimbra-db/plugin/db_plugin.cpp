// The framework adapter of the store: setup builds the shared state, each call's arguments are read on the
// calling thread and its work runs as one job on the worker pool, lane by lane (see CallLanes).
#include "nimbra/db/db_plugin.hpp"

#include <functional>
#include <optional>
#include <stop_token>

#include <nimbra/fw/app.hpp>
#include <nimbra/fw/plugin.hpp>

#include "call_lanes.hpp"
#include "nimbra/db/commands.hpp"
#include "connections.hpp"
#include "nimbra/db/db_state.hpp"
#include "nimbra/db/paths.hpp"
#include "store_places.hpp"

namespace nimbra::db {

namespace {

constexpr const char* kPluginName = "nimbra-db";

const char* const kDefaultSet[] = {"open",           "execute",           "select",
                                   "batch",          "batch_begin",       "batch_part",
                                   "batch_commit",   "close",             "path_of",
                                   "journal_append", "journal_read",      "journal_compact",
                                   "attachment_import", "attachment_cancel", "attachment_write_bytes",
                                   "attachment_sweep", "attachment_remove", "attachment_stat"};
const char* const kReplicaLifecycleSet[] = {"remove_replica", "store_files"};
const char* const kV1ImportSet[] = {"probe_v1_store", "copy_file", "copy_v1_attachments", "remove_temp"};

std::string permission_id(const char* verb, const std::string& cmd) {
  std::string id = std::string(kPluginName) + ":" + verb + "-";
  for (char c : cmd) id += c == '_' ? '-' : c;
  return id;
}

template <std::size_t N>
fw::Permission permission_set(const char* id, const char* const (&cmds)[N]) {
  fw::Permission set;
  set.id = std::string(kPluginName) + ":" + id;
  for (const char* c : cmds) set.includes.push_back(permission_id("allow", c));
  return set;
}

// The one place where the store's errors meet the framework: a body's result becomes the call's outcome, a
// DbError its JSON form.
fw::Outcome command_outcome(Result<ojson>&& result) {
  if (!result) return fw::Outcome::rejected(serialize_db_error(result.error()));
  return fw::Outcome::ok(std::move(result).value());
}
fw::Outcome command_outcome(Result<std::string>&& result) {
  if (!result) return fw::Outcome::rejected(serialize_db_error(result.error()));
  return fw::Outcome::ok_text(std::move(result).value());
}

// Answers a call from the worker. Handing the answer over converts and writes JSON, which can throw (on memory,
// or on text that JSON cannot carry): the call is then rejected with that reason instead.
void answer(const fw::Resolver& resolver, const std::string& cmd, fw::Outcome outcome) {
  try {
    if (outcome.has_text())
      resolver.resolve_text(outcome.text());
    else if (outcome.succeeded())
      resolver.resolve(outcome.value());
    else
      resolver.reject(fw::outcome_error_value(cmd, outcome));
  } catch (const std::exception& e) {
    resolver.reject(std::string(e.what()));
  }
}

// Answers the call with "<cmd> did not finish" if its job is dropped without running (the pool shut down).
struct PendingAnswer {
  fw::Resolver resolver;
  std::string cmd;
  ~PendingAnswer() {
    if (!resolver.answered())
      answer(resolver, cmd, command_outcome(Result<ojson>(DbError(DbErrorCode::Internal, cmd + " did not finish"))));
  }
};

class DbPlugin final : public fw::Plugin {
 public:
  explicit DbPlugin(bool retry_journal_appends) : retry_journal_appends_(retry_journal_appends) {}

  std::string name() const override { return kPluginName; }
  std::vector<std::pair<std::string, std::string>> binary_args() const override {
    return {{"attachment_write_bytes", "bytes"}};
  }

  std::vector<fw::Permission> permissions() const override {
    std::vector<fw::Permission> out;
    for (const std::string& cmd : command_table().names()) {
      out.push_back(fw::Permission{permission_id("allow", cmd), {cmd}, {}, {}});
      out.push_back(fw::Permission{permission_id("deny", cmd), {}, {cmd}, {}});
    }
    out.push_back(permission_set("default", kDefaultSet));
    out.push_back(permission_set("replica-lifecycle", kReplicaLifecycleSet));
    out.push_back(permission_set("v1-import", kV1ImportSet));
    return out;
  }

  void setup(const fw::AppHandle& app) override {
    const fw::Paths& paths = app.paths();
    if (paths.data_home.empty()) throw fw::Error{"the application data folder could not be found"};
    auto root = validate_data_root(paths.data_root);
    if (!root) throw fw::Error{fmt_db_error_display(root.error())};
    auto state = new_db_state(std::move(root).value(), paths.data_home + "/" + std::string(kV1FolderName),
                              private_temp_folder_path(paths.temp_dir, app.context().identifier));
    if (retry_journal_appends_) enable_retry_list(state->journal);
    // Progress events of imports leave from worker threads; the state must not keep the application alive.
    state->attachments.emit = [weak = fw::WeakAppHandle(app)](const std::string& event, const ojson& payload) {
      auto live = weak.lock();
      if (!live) throw fw::Error{"the application has ended", fw::ErrorKind::LoopStopped};
      live->emit(event, payload);
    };
    // The plug-in belongs to the application: it keeps only a weak link back, so that neither keeps the other alive.
    app_ = fw::WeakAppHandle(app);
    lanes_ = std::make_shared<CallLanes>([weak = app_](CallLanes::Job job) {
      auto live = weak.lock();
      if (!live) throw fw::Error{"the application has ended", fw::ErrorKind::LoopStopped};
      live->spawn_blocking(std::move(job));
    });
    state_ = state;
    // The exit drains the worker pool before any exit hook runs, so a statement that never ends on its own would
    // hold the exit forever: the databases close as soon as the exit begins, which interrupts what still runs
    // (its call answers that the database is not open). The registration ends with the plug-in.
    close_at_exit_.emplace(app.stop_token(), [weak = state_] {
      if (auto live = weak.lock()) close_all_connections(*live);
    });
    fw::AppHandle(app).manage<DbState>(std::move(state));
  }

  // The program ends: every database is closed (if the start of the exit has not closed it already), which folds
  // its write-ahead log back into the database file and removes the -wal and -shm files.
  void on_exit() override {
    if (auto state = state_.lock()) close_all_connections(*state);
  }

  bool invoke(fw::Invoke& inv) override {
    const CommandEntry* entry = command_table().find(inv.cmd);
    if (!entry) return false;
    auto live = app_.lock();
    std::shared_ptr<DbState> state = live ? live->try_state<DbState>() : nullptr;
    if (!state || !lanes_) {
      inv.answer(fw::Outcome::rejected(std::string("state not managed for command `") + inv.cmd +
                                       "` of plug-in nimbra-db"));
      return true;
    }
    auto read = entry->read(std::move(inv.args), *state);
    if (!read) {
      inv.answer(std::move(read).error());
      return true;
    }
    PreparedCall call = std::move(read).value();
    auto pending = std::make_shared<PendingAnswer>(inv.resolver, inv.cmd);
    try {
      lanes_->submit(call.lane, [state, pending, body = std::move(call.body), text_body = std::move(call.text_body)] {
        answer(pending->resolver, pending->cmd,
               text_body ? command_outcome(run_command_body(pending->cmd, *state, text_body))
                         : command_outcome(run_command_body(pending->cmd, *state, body)));
      });
    } catch (...) {
      // The pool is gone: the dropped job leaves `pending` to answer "<cmd> did not finish".
    }
    return true;
  }

 private:
  bool retry_journal_appends_;
  fw::WeakAppHandle app_;
  std::weak_ptr<DbState> state_;
  std::shared_ptr<CallLanes> lanes_;
  std::optional<std::stop_callback<std::function<void()>>> close_at_exit_;
};

}  // namespace

std::shared_ptr<fw::Plugin> db_plugin_init(bool retry_journal_appends) {
  return std::make_shared<DbPlugin>(retry_journal_appends);
}

}  // namespace nimbra::db
