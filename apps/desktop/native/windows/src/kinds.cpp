/*
 * Holds the fixed facts about each kind of window: its name, label, page address, flags and sizes.
 * window_label_for builds a label from a kind and, where one is needed, an id;
 * window_kind_of_label goes the other way by fixed names and prefixes, so the two must change
 * together. The sizes are looked up by read_window_constants, and window_size_for then picks those
 * of one kind without any lookup of its own.
 */
#include "nimbra/windows/kinds.hpp"

#include <openssl/sha.h>

#include "nimbra/base/percent.hpp"
#include "nimbra/host/constants.hpp"

namespace nimbra::windows {

namespace {
// Longer ids are replaced by a hash, which bounds the length of a label.
constexpr size_t kSafeIdMaxBytes = 64;
// Eight bytes of the digest give 16 hex digits, so a hashed id is 17 characters long with its
// leading "h".
constexpr size_t kHashedIdBytes = 8;

bool is_ascii_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

struct KindPrefix {
  std::string_view prefix;
  WindowKind kind;
};
// Longer prefixes first: "sticky-task-" must not read as a sticky list window.
constexpr KindPrefix kPrefixes[] = {{"sticky-task-", WindowKind::StickyTask},
                                    {"sticky-smart-", WindowKind::StickySmart},
                                    {"sticky-", WindowKind::Sticky},
                                    {"task-", WindowKind::Task}};
}  // namespace

// The enum value is the index into kWindowKindNames, so the names must stand in the order of the
// enum. kind_from_name relies on the same order when it casts the index back.
std::string_view kind_name(WindowKind kind) { return kWindowKindNames[static_cast<size_t>(kind)]; }

std::optional<WindowKind> kind_from_name(std::string_view name) {
  for (size_t i = 0; i < kWindowKindNames.size(); ++i)
    if (kWindowKindNames[i] == name) return static_cast<WindowKind>(i);
  return std::nullopt;
}

// These kinds have one window for each id; the others have a single fixed label. window_label_for
// dereferences the id for exactly these kinds, so a kind added to its id cases must be added here
// too.
bool kind_needs_id(WindowKind kind) {
  return kind == WindowKind::Sticky || kind == WindowKind::StickyTask || kind == WindowKind::StickySmart ||
         kind == WindowKind::Task;
}

// Differs from kind_needs_id in two kinds: StickyNext belongs to the family without having an id,
// and Task has an id without belonging to it.
bool is_sticky_family(WindowKind kind) {
  return kind == WindowKind::Sticky || kind == WindowKind::StickyTask || kind == WindowKind::StickyNext ||
         kind == WindowKind::StickySmart;
}

bool kind_paints_composited(WindowKind kind) { return kind != WindowKind::Task; }

// An id of 1 to 64 ASCII letters, digits, "_" and "-" is kept as it is; any other is replaced by
// "h" and the start of its SHA-256. So "list_7" stays, while "a/b" is hashed. The same id gives
// the same text each time, which lets a later request find the open window by its label.
std::string label_safe_id(std::string_view id) {
  bool plain = !id.empty() && id.size() <= kSafeIdMaxBytes;
  // Read as unsigned char, so the bytes of a non-ASCII character are 128 or more and fail the
  // test.
  for (unsigned char c : id)
    if (!(is_ascii_alnum(c) || c == '_' || c == '-')) plain = false;
  if (plain) return std::string(id);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(id.data()), id.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "h";
  for (size_t i = 0; i < kHashedIdBytes; ++i) {
    // High half first: the byte 0xa3 is written as "a3".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

std::optional<std::string> window_label_for(WindowKind kind, const std::optional<std::string>& id) {
  // This check is what allows the cases below to use *id without looking again.
  if (kind_needs_id(kind) && (!id || id->empty())) return std::nullopt;
  switch (kind) {
    case WindowKind::Main: return "main";
    case WindowKind::Sticky: return "sticky-" + label_safe_id(*id);
    case WindowKind::StickyTask: return "sticky-task-" + label_safe_id(*id);
    case WindowKind::StickyNext: return "sticky-next";
    case WindowKind::StickySmart: return "sticky-smart-" + label_safe_id(*id);
    case WindowKind::Compact: return "compact";
    case WindowKind::Timer: return "timer";
    case WindowKind::Task: return "task-" + label_safe_id(*id);
    case WindowKind::Capture: return "capture";
  }
  return std::nullopt;
}

// The page gets the id itself, percent-encoded, and not the hashed form used in labels, so it can
// look the item up. The encoding keeps a "&" in an id from starting another parameter. Sticky
// passes its id as "list", the other kinds with an id as "id".
std::string window_url_for(WindowKind kind, const std::optional<std::string>& id) {
  std::string enc = base::percent_encode(id.value_or(""));
  switch (kind) {
    case WindowKind::Sticky: return "index.html?win=sticky&list=" + enc;
    case WindowKind::StickyTask: return "index.html?win=stickyTask&id=" + enc;
    case WindowKind::StickySmart: return "index.html?win=stickySmart&id=" + enc;
    case WindowKind::Task: return "index.html?win=task&id=" + enc;
    default: return "index.html?win=" + std::string(kind_name(kind));
  }
}

std::optional<WindowKind> window_kind_of_label(std::string_view label) {
  if (label == "main") return WindowKind::Main;
  if (label == "timer") return WindowKind::Timer;
  if (label == "compact") return WindowKind::Compact;
  if (label == "capture") return WindowKind::Capture;
  // Must come before the prefixes, where "sticky-next" would match "sticky-" and read as a list
  // window.
  if (label == "sticky-next") return WindowKind::StickyNext;
  for (const auto& p : kPrefixes)
    if (label.substr(0, p.prefix.size()) == p.prefix) return p.kind;
  return std::nullopt;
}

// The first constant that cannot be looked up ends the reading with its error, so a caller gets
// either a complete set or none.
base::Result<WindowConstants, std::string> read_window_constants() {
  using host::k_lookup;
  WindowConstants k;
  k.main_default = {TRY(k_lookup("desktopDefaultW")), TRY(k_lookup("desktopDefaultH"))};
  k.main_min = {TRY(k_lookup("desktopMinW")), TRY(k_lookup("desktopMinH"))};
  k.sticky_default = {TRY(k_lookup("stickyWin", {"w"})), TRY(k_lookup("stickyWin", {"h"}))};
  k.sticky_min = {TRY(k_lookup("stickyWin", {"minW"})), TRY(k_lookup("stickyWin", {"minH"}))};
  k.compact_default = {TRY(k_lookup("compactWin", {"w"})), TRY(k_lookup("compactWin", {"h"}))};
  k.compact_min = {TRY(k_lookup("compactWin", {"minW"})), TRY(k_lookup("compactWin", {"minH"}))};
  k.timer_default_width = TRY(k_lookup("timerWinDefaultW"));
  k.timer_running_height = TRY(k_lookup("timerWin", {"heights", "running"}));
  k.timer_min = {TRY(k_lookup("timerWin", {"minW"})), TRY(k_lookup("timerWin", {"minH"}))};
  k.timer_max_width = TRY(k_lookup("timerWin", {"maxW"}));
  k.task_default = {TRY(k_lookup("taskWin", {"w"})), TRY(k_lookup("taskWin", {"h"}))};
  k.task_min = {TRY(k_lookup("taskWin", {"minW"})), TRY(k_lookup("taskWin", {"minH"}))};
  k.capture_width = TRY(k_lookup("captureWidthPx"));
  k.cascade_px = TRY(k_lookup("winCascadePx"));
  k.timer_edge_margin_px = TRY(k_lookup("timerWinEdgeMarginPx"));
  k.show_fallback_ms = TRY(k_lookup("windowShowFallbackMs"));
  return k;
}

// Each case sets only what differs from the defaults of WindowSizing.
WindowSizing window_size_for(WindowKind kind, const WindowConstants& k) {
  WindowSizing s;
  s.kind = kind;
  switch (kind) {
    case WindowKind::Main:
      s.default_size = k.main_default;
      s.min = k.main_min;
      s.maximizable = true;
      break;
    case WindowKind::Sticky:
    case WindowKind::StickyTask:
    case WindowKind::StickyNext:
    case WindowKind::StickySmart:
      s.default_size = k.sticky_default;
      s.min = k.sticky_min;
      break;
    case WindowKind::Compact:
      s.default_size = k.compact_default;
      s.min = k.compact_min;
      s.always_on_top = true;
      break;
    case WindowKind::Timer:
      // The timer opens at the height of its running state; its own minimum height is not used
      // while min_height_is_default is set.
      s.default_size = {k.timer_default_width, k.timer_running_height};
      s.min = k.timer_min;
      s.max_width = k.timer_max_width;
      s.minimizable = false;
      s.always_on_top = true;
      s.skip_taskbar = true;
      s.min_height_is_default = true;
      break;
    case WindowKind::Task:
      s.default_size = k.task_default;
      s.min = k.task_min;
      break;
    case WindowKind::Capture:
      // The capture window's height is fixed, not a constant of the document.
      s.default_size = {k.capture_width, 200};
      s.resizable = s.minimizable = false;
      s.always_on_top = true;
      // With this false, config_for ignores the request's keepOnTop and uses always_on_top.
      s.keep_on_top_allowed = false;
      s.skip_taskbar = true;
      break;
  }
  return s;
}

}  // namespace nimbra::windows
