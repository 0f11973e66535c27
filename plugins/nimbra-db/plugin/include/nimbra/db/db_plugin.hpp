#pragma once
// The store as a framework plug-in named "nimbra-db".
#include <memory>

namespace nimbra::fw {
class Plugin;
}

namespace nimbra::db {

// `retry_journal_appends`: keep entries whose journal append failed in memory until the next read writes them
// (the host always passes true).
std::shared_ptr<fw::Plugin> db_plugin_init(bool retry_journal_appends);

}  // namespace nimbra::db
