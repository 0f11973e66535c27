#pragma once
// Named secrets of one profile (the data folder) in the desktop's keyring, with a memory fallback for this run.
//
// The keyring is reached through a `Keyring` (the Secret Service over D-Bus in the program, a map in tests). A
// value that the keyring cannot take (no Secret Service, the default collection locked, a failed write) stays in
// this process's memory, and the caller is told that it did not persist.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra::secrets {

enum class KeyringState { Available, Locked, Unavailable };
const char* state_name(KeyringState s);

// What the store needs of a keyring. Every call may wait on the system; it answers within a bounded time.
class Keyring {
 public:
  virtual ~Keyring() = default;
  virtual KeyringState state() = 0;
  // nullopt: not found or not readable.
  virtual std::optional<std::string> get(const std::string& name) = 0;
  // false: not written.
  virtual bool set(const std::string& name, const std::string& value) = 0;
  virtual bool remove(const std::string& name) = 0;
  // nullopt: the listing failed.
  virtual std::optional<std::vector<std::string>> names() = 0;
};

// The Secret Service over D-Bus (libsecret): items in the default collection with the attributes "application",
// "profile" and "name". Never unlocks: a locked collection reads as Locked and takes nothing.
std::unique_ptr<Keyring> secret_service_keyring(std::string application, std::string profile, int wait_ms);

// A name is a letter, then letters, digits, "_" or "-", then any number of "." + parts of printable characters
// other than "." (no spaces); at most kNameMaxBytes long.
constexpr std::size_t kNameMaxBytes = 512;
constexpr std::size_t kValueMaxBytes = 64 * 1024;
bool valid_name(std::string_view name);

struct SetResult {
  bool persisted;
};

class SecretsStore {
 public:
  explicit SecretsStore(std::unique_ptr<Keyring> keyring) : keyring_(std::move(keyring)) {}
  // The memory value when there is one, else the keyring's.
  std::optional<std::string> get(const std::string& name);
  SetResult set(const std::string& name, const std::string& value);
  void remove(const std::string& name);
  // Every known name (kept or in memory) that starts with `prefix`, sorted.
  std::vector<std::string> names(const std::string& prefix);
  KeyringState state();

 private:
  std::mutex mutex_;  // one keyring operation at a time, so that a set and a get of one name keep their order
  std::unique_ptr<Keyring> keyring_;
  std::map<std::string, std::string> memory_;
};

}  // namespace nimbra::secrets
