#include "nimbra/fw/json.hpp"

namespace nimbra::fw {

namespace {
// Thrown from the parser's callback to stop at the first value that nests too deep.
struct TooDeep {};
}  // namespace

json parse_json_bounded(std::string_view text, int max_depth) {
  using Ev = json::parse_event_t;
  // The callback's depth counts the containers around the value, so a container at `depth` is level depth + 1.
  auto bound = [max_depth](int depth, Ev ev, json&) -> bool {
    if ((ev == Ev::object_start || ev == Ev::array_start) && depth >= max_depth) throw TooDeep{};
    return true;
  };
  try {
    return json::parse(text.begin(), text.end(), bound, false);
  } catch (const TooDeep&) {
    return json(json::value_t::discarded);
  }
}

}  // namespace nimbra::fw
