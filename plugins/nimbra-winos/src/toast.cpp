/*
 * Reads a notification model from JSON, checks it and renders it as toast XML for the platform.
 * validate_toast looks at the full texts and requires the launch link and each action's uri to be
 * an action link of the given scheme; toast_of checks nothing itself, so validation has to come
 * first. toast_of shortens the texts and builds both the plain fields and the XML from that one
 * copy, so the two agree. The text helpers step through UTF-8 by whole characters and also serve
 * the menu models.
 */
#include "nimbra/winos/toast.hpp"

#include "nimbra/base/desktop_text.hpp"

#include "nimbra/base/utf8.hpp"

namespace nimbra::winos {

namespace {

WinosError bad_uri(const char* message) { return WinosError{WinosErrorKind::BadUri, message}; }

// These are the unreserved URL characters. The percent sign is not among them, so an accepted
// value never needs decoding.
bool value_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// This is the Unicode White_Space set, so a label made only of no-break spaces (0xA0) counts as
// blank too.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// Splits a link into its action and parameters, with case-sensitive matching throughout. When
// "done?n=12&k=ab" follows the scheme and marker, the result is action "done", n "12", k "ab" and
// no task. Parameters may come in any order.
WinosResult<ActionLink> parse_action_link(const std::string& link, const std::string& scheme) {
  static const std::string marker = "://action/";
  // The length is tested first because compare throws when its start position lies past the end of
  // the text.
  if (link.size() < scheme.size() + marker.size() || link.compare(0, scheme.size(), scheme) != 0 ||
      link.compare(scheme.size(), marker.size(), marker) != 0)
    return bad_uri("not an action link of this identity");
  const std::string rest = link.substr(scheme.size() + marker.size());
  const size_t q = rest.find('?');
  if (q == std::string::npos) return bad_uri("no query");
  ActionLink out;
  // Everything before the question mark has to equal a known id, so an extra path segment makes
  // the action unknown.
  out.action = rest.substr(0, q);
  static const char* ids[] = {"open", "done", "keep", "test", "snooze", "discard", "keepGoing", "startBreak"};
  bool known = false;
  for (const char* id : ids) known = known || out.action == id;
  if (!known) return bad_uri("unknown action id");
  const std::string query = rest.substr(q + 1);
  bool have_n = false, have_k = false;
  size_t start = 0;
  for (;;) {
    const size_t amp = query.find('&', start);
    const std::string piece = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    const size_t eq = piece.find('=');
    // An empty query or a trailing ampersand ends up here, since "n=1&" leaves an empty last piece
    // without an equals sign.
    if (eq == std::string::npos) return bad_uri("bad parameter");
    // The split is at the first equals sign; a second one would land in the value, where
    // value_char refuses it.
    const std::string name = piece.substr(0, eq), value = piece.substr(eq + 1);
    if (value.empty()) return bad_uri("bad parameter value");
    for (char c : value)
      if (!value_char(c)) return bad_uri("bad parameter value");
    bool digits = true;
    for (char c : value) digits = digits && c >= '0' && c <= '9';
    // A repeated name, or an n with other characters than digits, matches no branch and falls
    // through to the refusal. The digits stay text, so a long number cannot overflow.
    if (name == "n" && !have_n && digits) {
      out.n = value;
      have_n = true;
    } else if (name == "k" && !have_k) {
      out.k = value;
      have_k = true;
    } else if (name == "task" && !out.task) {
      out.task = value;
    } else {
      return bad_uri("unexpected parameter");
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  if (!have_n || !have_k) return bad_uri("n and k are required");
  return out;
}

decode::Read<ToastModel> read_toast_model(const fw::json& j) {
  using decode::Field;
  ToastModel m;
  // The returned lambda writes through a reference, so the target must live until decoding is
  // done.
  auto text_into = [](std::string& out) {
    return [&out](const fw::json& v) { return decode::text(v, out); };
  };
  auto read_action = [&](const fw::json& v) -> std::optional<std::string> {
    ToastAction a;
    if (auto e = decode::record(v, {{"label", text_into(a.label)}, {"uri", text_into(a.uri)}}, "struct ToastAction",
                                "struct ToastAction with 2 elements", 2))
      return e;
    // Added only after both fields were read, so a failed action leaves no half-filled entry.
    m.actions.push_back(std::move(a));
    return std::nullopt;
  };
  std::vector<Field> fields = {
      {"tag", text_into(m.tag)},
      {"group",
       [&](const fw::json& v) -> std::optional<std::string> {
         auto r = decode::variant(v, kToastGroups);
         if (!r.ok()) return r.error();
         m.group = kToastGroups[r.value()];
         return std::nullopt;
       }},
      {"title", text_into(m.title)},
      {"body", text_into(m.body)},
      {"launch", text_into(m.launch)},
      {"actions", [&](const fw::json& v) { return decode::sequence(v, read_action); }},
  };
  if (auto e = decode::record(j, fields, "struct ToastModel", "struct ToastModel with 6 elements", 6)) return *e;
  return m;
}

// Counts characters, not bytes: the three bytes 61 C3 A9 are "a" and "é" and count as 2.
size_t char_count(const std::string& text) {
  size_t n = 0;
  for (size_t i = 0, len = 0; i < text.size(); i += len) {
    (void)base::decode_utf8_at(text, i, len);
    ++n;
  }
  return n;
}

std::string trim_white(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end) {
    size_t len = 0;
    if (!is_white_space(base::decode_utf8_at(text, begin, len))) break;
    begin += len;
  }
  // Walk forwards, remembering where the last non-white character ended.
  size_t last_end = begin;
  for (size_t i = begin, len = 0; i < end; i += len)
    if (!is_white_space(base::decode_utf8_at(text, i, len))) last_end = i + len;
  // For " a b " begin is 1 and last_end is 4, so the inner space stays. Text of white space alone
  // leaves both equal, and the result is empty.
  return text.substr(begin, last_end - begin);
}

bool is_blank(const std::string& text) { return trim_white(text).empty(); }

// Prefixes the fault found by desktop_text_fault with the name of the field. An empty fault means
// that the text is accepted.
WinosStatus refuse_nul(const std::string& text, const std::string& what) {
  if (auto fault = base::desktop_text_fault(text); !fault.empty())
    return WinosError{WinosErrorKind::InvalidModel, what + " " + fault};
  return {};
}

// The first broken rule decides the error: tag and texts, then the number of actions, then the
// launch link, then each action in turn.
WinosStatus validate_toast(const ToastModel& m, const std::string& scheme) {
  const size_t tag_chars = char_count(m.tag);
  if (tag_chars < 1 || tag_chars > 64) return WinosError{WinosErrorKind::InvalidModel, "tag must be 1..=64 characters"};
  TRY(refuse_nul(m.tag, "the tag"));
  TRY(refuse_nul(m.title, "the title"));
  TRY(refuse_nul(m.body, "the body"));
  constexpr size_t kMaxActions = 2;
  if (m.actions.size() > kMaxActions)
    return WinosError{WinosErrorKind::TooManyActions, "at most " + std::to_string(kMaxActions) + " actions"};
  if (auto r = parse_action_link(m.launch, scheme); !r.ok()) return r.error();
  for (const auto& a : m.actions) {
    if (is_blank(a.label)) return WinosError{WinosErrorKind::InvalidModel, "an action label must not be empty"};
    TRY(refuse_nul(a.label, "an action label"));
    if (auto r = parse_action_link(a.uri, scheme); !r.ok()) return r.error();
  }
  return {};
}

// Handles both quote characters as well, so the result fits into element text and attribute values
// alike.
std::string xml_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0, len = 0; i < text.size(); i += len) {
    char32_t c = base::decode_utf8_at(text, i, len);
    switch (c) {
      // Inside the switch, continue goes on with the for loop, so the raw character is not
      // appended after its entity.
      case '"': out += "&quot;"; continue;
      case '&': out += "&amp;"; continue;
      case '\'': out += "&apos;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      default: break;
    }
    // XML 1.0 does not permit these characters even in escaped form, and a single one would make
    // the whole document ill-formed.
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) c = base::kReplacementCharacter;
    base::append_utf8(out, c);
  }
  return out;
}

// Expects raw text, because escaping happens here; text escaped beforehand would show its entities
// to the user.
std::string build_toast_xml(const ToastModel& m) {
  std::string x = "<toast launch=\"" + xml_escape(m.launch) +
                  "\" activationType=\"protocol\"><visual><binding template=\"ToastGeneric\"><text hint-maxLines=\"1\">" +
                  xml_escape(m.title) + "</text><text>" + xml_escape(m.body) + "</text></binding></visual>";
  if (!m.actions.empty()) {
    x += "<actions>";
    for (const auto& a : m.actions)
      x += "<action content=\"" + xml_escape(a.label) + "\" arguments=\"" + xml_escape(a.uri) +
           "\" activationType=\"protocol\"/>";
    x += "</actions>";
  }
  return x + "</toast>";
}

// Works on its own copy, so the caller's model keeps its full texts. Links are not cut, since a
// shortened one might no longer parse. Cutting has to happen before escaping, or it could split an
// entity in the middle.
ToastModel shown_toast(ToastModel m) {
  m.title = base::cut_to_chars(m.title, base::kMaxNotificationTitleChars);
  m.body = base::cut_to_chars(m.body, base::kMaxNotificationBodyChars);
  for (auto& a : m.actions) a.label = base::cut_to_chars(a.label, base::kMaxMenuLabelChars);
  return m;
}

platform::Toast toast_of(const ToastModel& model) {
  const ToastModel m = shown_toast(model);
  platform::Toast t{m.tag, m.group, m.title, m.body, m.launch, {}, build_toast_xml(m)};
  for (const auto& a : m.actions) t.actions.push_back({a.label, a.uri});
  return t;
}

const char* notification_setting_text(platform::NotificationSetting s) {
  switch (s) {
    case platform::NotificationSetting::Enabled: return "enabled";
    case platform::NotificationSetting::DisabledForApplication: return "disabledForApplication";
    case platform::NotificationSetting::DisabledForUser: return "disabledForUser";
    case platform::NotificationSetting::DisabledByGroupPolicy: return "disabledByGroupPolicy";
    case platform::NotificationSetting::DisabledByManifest: return "disabledByManifest";
    case platform::NotificationSetting::Unavailable: return "unavailable";
  }
  // Reached only by a value outside the listed enumerators.
  return "unavailable";
}

}  // namespace nimbra::winos
