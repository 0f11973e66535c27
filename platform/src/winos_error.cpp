/*
 * Gives errors their stable code, their JSON and text forms and their log line; all of these take
 * the code from winos_code().
 */
#include "nimbra/platform/winos_error.hpp"

#include <cstdio>

namespace nimbra::platform {

const char* winos_code(WinosErrorKind kind) {
  switch (kind) {
    case WinosErrorKind::TooManyActions: return "too_many_actions";
    case WinosErrorKind::BadUri: return "bad_uri";
    case WinosErrorKind::InvalidModel: return "invalid_model";
    case WinosErrorKind::Unavailable: return "unavailable";
    case WinosErrorKind::IoError: return "io_error";
    case WinosErrorKind::Internal: return "internal";
  }
  // Reached only by a value outside the enum.
  return "internal";
}

fw::ojson winos_error_json(const WinosError& e) {
  fw::ojson j = fw::ojson::object();
  j["code"] = winos_code(e.kind);
  j["message"] = e.message;
  return j;
}

std::string winos_error_text(const WinosError& e) { return std::string(winos_code(e.kind)) + ": " + e.message; }

// Trims white space at the end of the system text, so "Denied.\r\n" with the label "show" becomes
// "show: Denied."; leading white space stays.
WinosError winos_error_new(WinosErrorKind kind, const std::string& label, const std::string& system_text) {
  std::string text = system_text;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\v' ||
                           text.back() == '\f' || text.back() == '\r'))
    text.pop_back();
  return WinosError{kind, label + ": " + text};
}

// Logs the name and the code but not the message, which has no parameter here.
void winos_log_failure(const std::string& name, WinosErrorKind kind) {
  const std::string line = "[nimbra-winos] " + name + " failed: " + winos_code(kind) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace nimbra::platform
