#pragma once
// The one process-wide slot holding the cancel flag of the newest sign-in flow.
#include <atomic>
#include <memory>

namespace nimbra::oauth {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Puts a new flag in the slot and sets the flag it replaces (that older flow ends "canceled").
CancelFlag register_flow_cancel();
// Empties the slot only when it still holds this very flag.
void clear_flow_cancel(const CancelFlag& flag);
// Sets the slot's flag, if any; the slot keeps it.
void cancel_oauth_flow();

}  // namespace nimbra::oauth
