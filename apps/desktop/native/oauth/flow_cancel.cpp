/*
 * Keeps the cancel flag of the newest sign-in flow: registering a flow cancels the one before it,
 * and a cancel request reaches only the flow registered now.
 */
#include "oauth/flow_cancel.hpp"

#include <mutex>

namespace nimbra::oauth {

namespace {
std::mutex g_slot_mutex;
CancelFlag g_active_flow_cancel;  // the newest registered flow's flag, guarded by g_slot_mutex
}  // namespace

CancelFlag register_flow_cancel() {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(g_slot_mutex);
  if (g_active_flow_cancel) g_active_flow_cancel->store(true);
  g_active_flow_cancel = flag;
  return flag;
}

void clear_flow_cancel(const CancelFlag& flag) {
  std::lock_guard lock(g_slot_mutex);
  // A flow that was already replaced must not clear its successor's flag.
  if (g_active_flow_cancel == flag) g_active_flow_cancel.reset();
}

void cancel_oauth_flow() {
  std::lock_guard lock(g_slot_mutex);
  if (g_active_flow_cancel) g_active_flow_cancel->store(true);
}

}  // namespace nimbra::oauth
