/*
 * Keeps secrets in the keyring when it is available and accepts the write, and in a memory map
 * otherwise. Reads try the map first, so a value that the keyring did not take hides an older one
 * kept there. Each store method holds one mutex for its whole run, keyring calls included, so a
 * slow keyring holds up other callers too.
 */
#include "nimbra/secrets/store.hpp"

#include <algorithm>
#include <set>

namespace nimbra::secrets {

const char* state_name(KeyringState s) {
  switch (s) {
    case KeyringState::Available: return "available";
    case KeyringState::Locked: return "locked";
    case KeyringState::Unavailable: break;
  }
  return "unavailable";
}

namespace {
bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
// Printable ASCII other than space and ".": part characters. Names are built from URL-encoded ids, so nothing
// else is needed, and no control or look-alike character reaches the keyring's attributes.
bool part_char(char c) { return c > ' ' && c < 0x7f && c != '.'; }
}  // namespace

bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > kNameMaxBytes || !letter(name[0])) return false;
  std::size_t i = 1;
  while (i < name.size() && (letter(name[i]) || digit(name[i]) || name[i] == '_' || name[i] == '-')) ++i;
  while (i < name.size()) {
    if (name[i] != '.') return false;
    const std::size_t start = ++i;
    while (i < name.size() && part_char(name[i])) ++i;
    // An empty part: in "source..tokens" start is 7 and name[7] is again a dot, so i does not
    // move.
    if (i == start) return false;
  }
  return true;
}

std::optional<std::string> SecretsStore::get(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (auto it = memory_.find(name); it != memory_.end()) return it->second;
  if (keyring_->state() != KeyringState::Available) return std::nullopt;
  return keyring_->get(name);
}

SetResult SecretsStore::set(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  if (keyring_->state() == KeyringState::Available && keyring_->set(name, value)) {
    // Without this, get() would go on returning the older memory value.
    memory_.erase(name);
    return {true};
  }
  memory_[name] = value;
  return {false};
}

void SecretsStore::remove(const std::string& name) {
  std::lock_guard lock(mutex_);
  memory_.erase(name);
  if (keyring_->state() == KeyringState::Available) keyring_->remove(name);
}

std::vector<std::string> SecretsStore::names(const std::string& prefix) {
  std::lock_guard lock(mutex_);
  // The set sorts the names and merges one found in both places.
  std::set<std::string> out;
  for (const auto& [name, value] : memory_) out.insert(name);
  if (keyring_->state() == KeyringState::Available) {
    // A failed listing (nullopt) leaves just the memory names.
    if (auto kept = keyring_->names()) out.insert(kept->begin(), kept->end());
  }
  std::vector<std::string> sorted;
  for (const auto& name : out) {
    // A name shorter than the prefix compares unequal; an empty prefix matches every name.
    if (name.compare(0, prefix.size(), prefix) == 0) sorted.push_back(name);
  }
  return sorted;
}

KeyringState SecretsStore::state() {
  std::lock_guard lock(mutex_);
  return keyring_->state();
}

}  // namespace nimbra::secrets
