/*
 * Answers the window commands a page sends. window_invoke_handler compares the command name, and
 * the matching helper reads the arguments, calls the window code and turns what it returns into
 * one outcome. An argument that does not read ends the command with an argument error before the
 * window code is called. Where a command acts on the calling window, the label comes from the
 * invoke and not from the page's arguments. window_open and popup_surface_open pass the resolver
 * on instead of an outcome, so their answer can come after the handler has returned.
 */
#include "nimbra/windows/commands.hpp"

#include <optional>

#include "nimbra/first_frame/first_frame.hpp"
#include "nimbra/fw/page_text.hpp"
#include "nimbra/windows/capture.hpp"
#include "nimbra/windows/geometry.hpp"
#include "nimbra/windows/open_window.hpp"
#include "nimbra/windows/popup_surface.hpp"
#include "nimbra/windows/showing.hpp"
#include "nimbra/windows/snapping.hpp"

namespace nimbra::windows {

namespace {
// The argument is first read as plain JSON and then given to the reader, so a fault in its shape
// is reported under the argument's own name. TRY leaves early with the framework's error when the
// argument itself cannot be read.
template <class T>
fw::ArgResult<T> read_record(const fw::Invoke& inv, const std::string& name,
                             base::Result<T, ReadError> (*reader)(const fw::json&)) {
  auto value = TRY(inv.read<fw::json>(name));
  auto record = reader(value);
  if (!record.ok()) return fw::ArgumentError{name, record.error().message};
  return record.value();
}

// The calling window; a call from a window that is gone (its page is closing) is answered with the framework's
// error.
base::Result<fw::Window, host::CmdError> calling_window(const fw::Invoke& inv, const fw::AppHandle& app) {
  if (auto w = app.window(inv.window_label)) return *w;
  return host::cmd_error_from_framework(fw::Error{"window not found: " + inv.window_label, fw::ErrorKind::NotFound});
}

// The title is read before the window is looked up, so a bad title is an argument error even when
// the window is gone.
fw::Outcome set_title(const fw::Invoke& inv, const fw::AppHandle& app) {
  auto title = TRY(fw::read_desktop_text(inv, "title"));
  auto window = calling_window(inv, app);
  if (!window.ok()) return host::cmd_outcome(window.error());
  auto st = window.value().set_title(title);
  return host::cmd_outcome(host::host_status(st));
}

fw::Outcome highlight(const fw::Invoke& inv, const fw::AppHandle& app) {
  auto label = TRY(inv.read<std::string>("label"));
  return host::cmd_outcome(window_highlight(app, label));
}

// The old rectangle has to be taken before the resize, because afterwards the height needed to
// find the former centre is lost.
fw::Outcome fit_height(const fw::Invoke& inv, const fw::AppHandle& app) {
  auto req = TRY(read_record<FitHeight>(inv, "req", read_fit_height));
  auto window = calling_window(inv, app);
  if (!window.ok()) return host::cmd_outcome(window.error());
  // The capture window is centred on its monitor when it shows; a page that fits it afterwards keeps that centre.
  std::optional<fw::Rect> shown;
  if (inv.window_label == kCaptureLabel) {
    auto visible = window.value().is_visible();
    auto rect = window.value().outer_rect();
    auto scale = window.value().scale_factor();
    // If the window is hidden or one of these reads failed, shown stays empty and the window is
    // resized without being moved.
    if (visible.ok() && visible.value() && rect.ok() && scale.ok()) shown = rect.value();
  }
  auto status = window_fit_height(window.value(), req);
  if (status.ok() && shown) {
    double scale = window.value().scale_factor().value();
    // The requested height is in logical units and the rectangle in physical pixels, so the
    // request is scaled before the two are compared. A height below 1 counts as 1; 300 at scale
    // 1.5 gives 450.
    double height = (req.height >= 1 ? req.height : 1) * (scale > 0 ? scale : 1.0);
    double before = static_cast<double>(shown->height);
    // Half of the difference goes above the window: growing from 300 to 450 pixels adds (300 -
    // 450) / 2 = -75 to y. The result of the move is dropped, so the answer tells only whether the
    // resize worked.
    if (height != before) (void)move_window_to(window.value(), Point{static_cast<double>(shown->x), shown->y + (before - height) / 2});
  }
  return host::cmd_outcome(status);
}

// The mode is checked before follow is read, so with both wrong the page hears about the mode.
fw::Outcome snap(const fw::Invoke& inv, const fw::AppHandle& app) {
  auto mode_text = TRY(inv.read<std::string>("mode"));
  auto mode = snap_mode_from_text(mode_text);
  if (!mode) return fw::ArgumentError{"mode", "unknown variant `" + mode_text + "`, expected `snap` or `release`"};
  auto follow = TRY(inv.read<bool>("follow"));
  auto result = snap_to_edge(app, inv.window_label, *mode, follow);
  if (!result.ok()) return host::cmd_outcome(result.error());
  return fw::Outcome::ok(result.value());
}

fw::Outcome show_capture(const fw::AppHandle& app) {
  auto shown = capture_show(app);
  if (!shown.ok()) return host::cmd_outcome(shown.error());
  return fw::Outcome::ok(shown.value());
}

fw::Outcome popup_payload(const fw::Invoke& inv, const fw::AppHandle& app) {
  auto payload = popup_surface_payload(app, inv.window_label);
  if (!payload.ok()) return host::cmd_rejected(payload.error());
  return fw::Outcome::ok(fw::ojson(payload.value()));
}

// The request id travels with the caller's label, so the popup code is told both which window
// speaks and which request it means. popup_error and popup_close do the same.
fw::Outcome popup_ready(const fw::Invoke& inv, const fw::AppHandle& app) {
  auto request_id = TRY(inv.read<std::string>("requestId"));
  auto width = TRY(inv.read<double>("width"));
  auto height = TRY(inv.read<double>("height"));
  return host::cmd_outcome(popup_surface_ready(app, inv.window_label, request_id, width, height));
}

fw::Outcome popup_error(const fw::Invoke& inv, const fw::AppHandle& app) {
  auto request_id = TRY(inv.read<std::string>("requestId"));
  return host::cmd_outcome(popup_surface_error(app, inv.window_label, request_id));
}

fw::Outcome popup_close(const fw::Invoke& inv, const fw::AppHandle& app) {
  auto request_id = TRY(inv.read<std::string>("requestId"));
  auto reason = TRY(inv.read_opt<std::string>("reason"));
  std::optional<PopupSelection> selection;
  // The first read only finds out whether a selection was sent; the second goes through
  // read_record so that a malformed one is reported as "selection". Without one the popup is
  // closed with an empty optional.
  if (TRY(inv.read_opt<fw::json>("selection"))) selection = TRY(read_record<PopupSelection>(inv, "selection", read_popup_selection));
  return host::cmd_outcome(popup_surface_close(app, inv.window_label, request_id, reason, selection));
}

fw::Outcome first_frame_set(const fw::Invoke& inv, const fw::AppHandle& app) {
  auto frame = TRY(read_record<first_frame::FirstFrame>(inv, "frame", first_frame::read_first_frame));
  const std::string& root = app.paths().data_root;
  // With no data root there is no folder to save in, so this ends as an io error before
  // save_first_frame is called.
  if (root.empty()) return host::cmd_outcome(host::cmd_error("io", "no data root"));
  return host::cmd_outcome(first_frame::save_first_frame(root, frame));
}
}  // namespace

// Returns false for a command it does not know and leaves the invoke unanswered, so the caller can
// still deal with it. On true the invoke has been answered or its resolver handed on; the caller
// must not answer it again.
bool window_invoke_handler(fw::Invoke& inv, const fw::AppHandle& app) {
  const std::string& c = inv.cmd;
  if (c == "window_open") {
    // Only a request that fails to read is answered here. Once window_open has the resolver,
    // answering here as well would settle the same call twice.
    auto req = read_record<WindowOpenRequest>(inv, "req", read_window_open_request);
    if (!req.ok())
      inv.answer(req.error());
    else
      window_open(app, req.value(), inv.resolver);
  } else if (c == "window_show_ready") {
    inv.answer(host::cmd_outcome(show_if_hidden(app, inv.window_label)));
  } else if (c == "window_set_title") {
    inv.answer(set_title(inv, app));
  } else if (c == "window_highlight") {
    inv.answer(highlight(inv, app));
  } else if (c == "window_fit_height") {
    inv.answer(fit_height(inv, app));
  } else if (c == "snap_to_edge") {
    inv.answer(snap(inv, app));
  } else if (c == "capture_show") {
    inv.answer(show_capture(app));
  } else if (c == "capture_hide") {
    inv.answer(host::cmd_outcome(capture_hide(app)));
  } else if (c == "popup_surface_open") {
    // Follows the same rule as window_open: one answer, either here for a bad request or through
    // the resolver.
    auto req = read_record<PopupSurfaceRequest>(inv, "req", read_popup_request);
    if (!req.ok())
      inv.answer(req.error());
    else
      popup_surface_open(app, inv.window_label, std::move(req).value(), inv.resolver);
  } else if (c == "popup_surface_payload") {
    inv.answer(popup_payload(inv, app));
  } else if (c == "popup_surface_ready") {
    inv.answer(popup_ready(inv, app));
  } else if (c == "popup_surface_error") {
    inv.answer(popup_error(inv, app));
  } else if (c == "popup_surface_close") {
    inv.answer(popup_close(inv, app));
  } else if (c == "first_frame_set") {
    inv.answer(first_frame_set(inv, app));
  } else {
    return false;
  }
  return true;
}

}  // namespace nimbra::windows
