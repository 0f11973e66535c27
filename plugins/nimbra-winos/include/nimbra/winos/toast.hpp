#pragma once
// Toast notifications: the page's model, its checks, the action links its buttons carry, and the document built
// from it.
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/json.hpp"
#include "nimbra/platform/shell.hpp"
#include "nimbra/platform/winos_error.hpp"
#include "nimbra/winos/decode.hpp"

namespace nimbra::winos {

using platform::WinosError;
using platform::WinosErrorKind;
using platform::WinosResult;
using platform::WinosStatus;

// ---- action links: scheme "://action/" id "?" n=digits & k=value [& task=value] ----

struct ActionLink {
  std::string action;
  std::string n;
  std::string k;
  std::optional<std::string> task;
};

// The link's parts, or a "bad_uri" error naming the first fault.
WinosResult<ActionLink> parse_action_link(const std::string& link, const std::string& scheme);

// ---- the model ----

inline const std::vector<std::string> kToastGroups = {"reminder", "focus", "idle", "capture", "test"};

struct ToastAction {
  std::string label;
  std::string uri;
};

struct ToastModel {
  std::string tag;
  std::string group;  // one of kToastGroups
  std::string title;
  std::string body;
  std::string launch;
  std::vector<ToastAction> actions;
};

decode::Read<ToastModel> read_toast_model(const fw::json& j);

// Tag length, no NUL in a text, at most 2 actions, the launch link, then each action's label and link.
WinosStatus validate_toast(const ToastModel& model, const std::string& scheme);
// The model as it is shown: the title, the body and the button labels cut to what a notification shows (see
// nimbra/base/desktop_text.hpp).
ToastModel shown_toast(ToastModel model);

// The five XML entities; a character that XML 1.0 does not admit (C0 controls other than tab, line feed and
// carriage return, U+FFFE, U+FFFF) becomes U+FFFD, so that the document always parses.
std::string xml_escape(const std::string& text);
std::string build_toast_xml(const ToastModel& model);

// The shown model (shown_toast) for the desktop, with its document.
platform::Toast toast_of(const ToastModel& model);

// The setting's text: "enabled", "disabledForApplication", ..., "unavailable".
const char* notification_setting_text(platform::NotificationSetting s);

// Characters (Unicode scalar values) in a UTF-8 text.
size_t char_count(const std::string& text);
// Nothing left after removing leading and trailing Unicode white space.
bool is_blank(const std::string& text);
std::string trim_white(const std::string& text);
// Refuses (invalid_model, "<what> holds a NUL character") a text that the desktop would cut short at a NUL.
WinosStatus refuse_nul(const std::string& text, const std::string& what);

}  // namespace nimbra::winos
