#pragma once
// What a page asks of window_open, and what the sticky-window family file stores per window.
#include <optional>
#include <string>

#include "nimbra/base/result.hpp"
#include "nimbra/fw/json.hpp"
#include "nimbra/windows/kinds.hpp"

namespace nimbra::windows {

// What the JSON reader says about a value it cannot take.
struct ReadError {
  std::string message;
};

// The text direction of a piece of interface: "ltr" or "rtl".
enum class UiDir { Ltr, Rtl };

const char* ui_dir_as_str(UiDir dir);
// "ltr" or "rtl" exactly, or the one-member object form {"rtl": null}; the error is the reader's message.
base::Result<UiDir, ReadError> ui_dir_from_json(const fw::json& j);

struct WindowOpenRequest {
  WindowKind role = WindowKind::Main;
  std::optional<std::string> id;
  std::string title;
  bool focus = true;
  std::optional<bool> keep_on_top;
  UiDir ui_dir = UiDir::Ltr;
  bool operator==(const WindowOpenRequest&) const = default;
};

// An object (other members ignored) or an array of exactly six elements in the order role, id, title, focus,
// keepOnTop, uiDir. The error is the reader's message ("missing field `uiDir`", "unknown variant `x`, expected
// one of `main`, ...").
base::Result<WindowOpenRequest, ReadError> read_window_open_request(const fw::json& j);
// The six members in their order; id and keepOnTop null when absent.
fw::ojson window_open_request_json(const WindowOpenRequest& req);

// {label, created}.
struct WindowOpenResult {
  std::string label;
  bool created = false;
};
fw::ojson window_open_result_json(const WindowOpenResult& r);

// "invalid type: integer `5`" and the like: how the reader names a value it did not expect.
std::string unexpected_value_text(const fw::json& j);
// "invalid type: <that text>, expected <expected>".
ReadError invalid_type(const fw::json& j, const std::string& expected);

}  // namespace nimbra::windows
