#include "session_bus.hpp"

#include <atomic>
#include <mutex>

namespace nimbra::platform {

GDBusConnection* session_bus_ref() {
  static std::once_flag looked;
  static std::atomic<bool> missing{false};
  GDBusConnection* first = nullptr;
  // Concurrent first lookups wait for the one that runs: none of them starts a second helper.
  std::call_once(looked, [&] {
    first = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    missing = first == nullptr;
  });
  if (first) return first;
  if (missing) return nullptr;
  return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

}  // namespace nimbra::platform
