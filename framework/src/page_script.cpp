/*
 * Builds JavaScript for pages: the bridge, the window's frozen label data and the call that hands
 * over an event.
 */
#include "nimbra/fw/page_script.hpp"

#include "nimbra/fw/json.hpp"

extern const char kNimbraBridgeJs[];

namespace nimbra::fw {

const std::string& bridge_script() {
  static const std::string s(kNimbraBridgeJs);
  return s;
}

std::string meta_script(const std::string& label) {
  return "Object.defineProperty(window,'__NIMBRA_META__',{value:Object.freeze({windowLabel:" + json(label).dump() +
         "}),writable:false,configurable:false});";
}

std::string event_script(const std::string& event, const std::string& payload_json) {
  // The payload goes in as it is, so it must already be JSON text; the && skips pages without the
  // dispatch function.
  return "window.__NIMBRA_IPC_DISPATCH__&&window.__NIMBRA_IPC_DISPATCH__(" + json(event).dump() + "," +
         payload_json + ");";
}

}  // namespace nimbra::fw
