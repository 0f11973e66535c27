// The attachment commands: each route reads its arguments on the calling thread and binds them to the worker
// that runs on the pool.
#include "attachments.hpp"
#include "nimbra/db/attachments_import.hpp"
#include "nimbra/db/commands.hpp"

namespace nimbra::db {

namespace {

// Releases a JSON array through its plain vector (see attachment_write_bytes).
void release_json_array(json& value) {
  if (!value.is_array()) return;
  json::array_t spent;
  spent.swap(value.get_ref<json::array_t&>());
}

void add_file_commands(CommandTable& t) {
  t.add("attachment_stat", route([](ArgReader& a, DbState&) -> ReadResult {
    auto path = TRY(a.required_string("localPath"));
    return PreparedCall{[path = std::move(path)](DbState& s) -> Result<ojson> {
                          const auto size = TRY(stat_attachment(s.attachments.folder, path));
                          if (!size) return ojson(nullptr);
                          return ojson(*size);
                        },
                        {}};
  }));
  t.add("attachment_remove", route([](ArgReader& a, DbState&) -> ReadResult {
    auto path = TRY(a.required_string("localPath"));
    return PreparedCall{[path = std::move(path)](DbState& s) {
                          return as_null(remove_attachment(s.attachments.folder, path));
                        },
                        {}};
  }));
  t.add("attachment_sweep", route([](ArgReader& a, DbState&) -> ReadResult {
    auto ids = TRY(a.required_string_list("liveIds"));
    return PreparedCall{[ids = std::move(ids)](DbState& s) { return as_null(sweep_attachments(s.attachments, ids)); },
                        {}};
  }));
}

void add_import_commands(CommandTable& t) {
  t.add("attachment_import", route([](ArgReader& a, DbState& state) -> ReadResult {
    auto source = TRY(a.required_string("sourcePath"));
    auto id = TRY(a.required_string("attachmentId"));
    auto name = TRY(a.required_string("originalName"));
    auto max_bytes = TRY(a.required_u64("maxBytes"));
    ProgressReporter progress = attach_progress_reporter(state.attachments, id);
    return PreparedCall{[source = std::move(source), id = std::move(id), name = std::move(name), max_bytes,
                         progress = std::move(progress)](DbState& s) {
                          return as_json(import_attachment(s.attachments, source, id, name, max_bytes, progress));
                        },
                        {}};
  }));
  t.add("attachment_cancel", route([](ArgReader& a, DbState&) -> ReadResult {
    auto id = TRY(a.required_string("attachmentId"));
    return PreparedCall{[id = std::move(id)](DbState& s) -> Result<ojson> {
                          cancel_attachment_import(s.attachments, id);
                          return ojson(nullptr);
                        },
                        {}};
  }));
  t.add("attachment_write_bytes", route([](ArgReader& a, DbState&) -> ReadResult {
    auto id = TRY(a.required_string("attachmentId"));
    auto name = TRY(a.required_string("name"));
    json* it = TRY(a.required_value("bytes"));
    // The array of JSON values is many times larger than its bytes, and a JSON value destroys a large array
    // slowly (it moves every element onto a stack first): the plain vector is taken out of the value and
    // released on the worker, where its elements, all numbers, go at once.
    auto values = std::make_shared<json>(json::array());
    if (it->is_array()) values->get_ref<json::array_t&>().swap(it->get_ref<json::array_t&>());
    else values->swap(*it);
    // One byte past the limit is enough for the worker to refuse the content.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    if (auto why = read_byte_array(*values, *bytes, kWriteBytesMax + 1)) {
      release_json_array(*values);
      return ArgumentError{"bytes", *why};
    }
    return PreparedCall{[id = std::move(id), name = std::move(name), bytes, values](DbState& s) {
                          release_json_array(*values);
                          return as_json(write_attachment_bytes(s.attachments, id, name, *bytes));
                        },
                        {}};
  }));
}

}  // namespace

void add_attachment_commands(CommandTable& table) {
  add_file_commands(table);
  add_import_commands(table);
}

}  // namespace nimbra::db
