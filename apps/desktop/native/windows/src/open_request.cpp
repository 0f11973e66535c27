/*
 * Reads the JSON of a window request into a WindowOpenRequest and writes requests and results back
 * as JSON. read_window_open_request takes an object or an array, brings both into one list of
 * member pointers and then checks the members in a fixed order. The small readers return a value
 * or a ReadError, and TRY passes the first error up, so only one fault is reported at a time.
 */
#include "nimbra/windows/open_request.hpp"

#include "nimbra/base/desktop_text.hpp"
#include "nimbra/winos/decode.hpp"

namespace nimbra::windows {

std::string unexpected_value_text(const fw::json& j) { return winos::decode::describe(j); }

ReadError invalid_type(const fw::json& j, const std::string& expected) {
  return ReadError{winos::decode::invalid_type(j, expected)};
}

namespace {
std::string variants_text() {
  std::string out;
  for (size_t i = 0; i < kWindowKindNames.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(kWindowKindNames[i]) + "`";
  }
  return out;
}

// An enumeration value: its name as a string, or an object with one member named by it whose value is null.
base::Result<std::string, ReadError> variant_name(const fw::json& j) {
  if (j.is_string()) return j.get<std::string>();
  // So {"ltr": null} reads as "ltr", while {"ltr": 1} or an object with two members is an error.
  if (j.is_object() && j.size() == 1 && j.begin().value().is_null()) return j.begin().key();
  return invalid_type(j, "enum");
}

base::Result<WindowKind, ReadError> kind_from_json(const fw::json& j) {
  auto name = TRY(variant_name(j));
  if (auto k = kind_from_name(name)) return *k;
  return ReadError{"unknown variant `" + name + "`, expected one of " + variants_text()};
}

// Null means not given. An empty string is kept as a value here; window_label_for refuses it later
// for the kinds that need an id.
base::Result<std::optional<std::string>, ReadError> optional_text(const fw::json& j) {
  if (j.is_null()) return std::optional<std::string>();
  if (!j.is_string()) return invalid_type(j, "a string");
  return std::optional<std::string>(j.get<std::string>());
}

base::Result<std::optional<bool>, ReadError> optional_flag(const fw::json& j) {
  if (j.is_null()) return std::optional<bool>();
  if (!j.is_boolean()) return invalid_type(j, "a boolean");
  return std::optional<bool>(j.get<bool>());
}

base::Result<std::string, ReadError> text(const fw::json& j) {
  if (!j.is_string()) return invalid_type(j, "a string");
  return j.get<std::string>();
}

base::Result<bool, ReadError> flag(const fw::json& j) {
  if (!j.is_boolean()) return invalid_type(j, "a boolean");
  return j.get<bool>();
}

// The order is that of the array form, and read_window_open_request picks members by these
// positions. A change here must be carried into its indexes and kMemberCount.
constexpr const char* kMembers[] = {"role", "id", "title", "focus", "keepOnTop", "uiDir"};
constexpr size_t kMemberCount = 6;
}  // namespace

const char* ui_dir_as_str(UiDir dir) { return dir == UiDir::Rtl ? "rtl" : "ltr"; }

base::Result<UiDir, ReadError> ui_dir_from_json(const fw::json& j) {
  auto name = TRY(variant_name(j));
  if (name == "ltr") return UiDir::Ltr;
  if (name == "rtl") return UiDir::Rtl;
  return ReadError{"unknown variant `" + name + "`, expected `ltr` or `rtl`"};
}

base::Result<WindowOpenRequest, ReadError> read_window_open_request(const fw::json& j) {
  // The members in their order, whichever form the request came in; a missing optional member reads as null.
  const fw::json* member[kMemberCount] = {};
  if (j.is_array()) {
    // The array form has no names to tell which value was left out, so all six must be there, with
    // null for an optional one.
    if (j.size() != kMemberCount)
      return ReadError{"invalid length " + std::to_string(j.size()) + ", expected struct WindowOpenRequest with 6 elements"};
    // The pointers lead into j and copy nothing, so they hold only as long as j does.
    for (size_t i = 0; i < kMemberCount; ++i) member[i] = &j[i];
  } else if (j.is_object()) {
    // Only the known names are looked up; other members of the object are ignored.
    for (size_t i = 0; i < kMemberCount; ++i)
      if (auto it = j.find(kMembers[i]); it != j.end()) member[i] = &*it;
    // These are role, title, focus and uiDir. Once they are found, their pointers can be used
    // below without a check; id and keepOnTop may still be null pointers.
    for (size_t i : {0, 2, 3, 5})
      if (!member[i]) return ReadError{std::string("missing field `") + kMembers[i] + "`"};
  } else {
    return invalid_type(j, "struct WindowOpenRequest");
  }
  // Stands in for a missing optional member, so the readers see the same null whether it was left
  // out or sent as null.
  static const fw::json kNull;
  WindowOpenRequest req;
  req.role = TRY(kind_from_json(*member[0]));
  req.id = TRY(optional_text(member[1] ? *member[1] : kNull));
  req.title = TRY(text(*member[2]));
  // The fault text continues the sentence begun with "the title"; an empty text means there is no
  // fault.
  if (auto fault = base::desktop_text_fault(req.title); !fault.empty()) return ReadError{"the title " + fault};
  req.focus = TRY(flag(*member[3]));
  req.keep_on_top = TRY(optional_flag(member[4] ? *member[4] : kNull));
  req.ui_dir = TRY(ui_dir_from_json(*member[5]));
  return req;
}

// Empty optionals are written as null and not left out, which gives the object form that
// read_window_open_request takes.
fw::ojson window_open_request_json(const WindowOpenRequest& req) {
  fw::ojson j = fw::ojson::object();
  j["role"] = std::string(kind_name(req.role));
  j["id"] = req.id ? fw::ojson(*req.id) : fw::ojson();
  j["title"] = req.title;
  j["focus"] = req.focus;
  j["keepOnTop"] = req.keep_on_top ? fw::ojson(*req.keep_on_top) : fw::ojson();
  j["uiDir"] = ui_dir_as_str(req.ui_dir);
  return j;
}

fw::ojson window_open_result_json(const WindowOpenResult& r) {
  fw::ojson j = fw::ojson::object();
  j["label"] = r.label;
  j["created"] = r.created;
  return j;
}

}  // namespace nimbra::windows
