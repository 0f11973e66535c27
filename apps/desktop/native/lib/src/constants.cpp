/*
 * Reads numeric constants from a JSON document compiled into the program. The document is parsed
 * once; k_lookup walks it by name and path and returns a number or a message, while k_number and
 * k_number_at end the process on that message.
 */
#include "nimbra/host/constants.hpp"

#include <cstdio>
#include <cstdlib>

extern const char kNimbraKJson[];

namespace nimbra::host {

const char* k_json_text() { return kNimbraKJson; }

const fw::json& k_json_init() {
  static const fw::json doc = [] {
    // Parsing is told not to throw. Malformed text leaves a null document, in which each lookup
    // then reports its constant as missing.
    fw::json j = fw::json::parse(kNimbraKJson, nullptr, false);
    return j.is_discarded() ? fw::json() : j;
  }();
  return doc;
}

namespace {
// Null in gives null out, so a chain of steps needs only one check at its end.
const fw::json* step(const fw::json* j, const char* key) {
  if (!j || !j->is_object()) return nullptr;
  auto it = j->find(key);
  return it == j->end() ? nullptr : &*it;
}

[[noreturn]] void missing(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // A missing constant is a programming error: end the process as a failed assertion would.
  std::abort();
}
}  // namespace

// The path starts below the entry's "value" key: name "a" with path {"b"} reads a.value.b and, on
// failure, reports "K.a.b is missing from k.json". A value that is present but not a number gets
// the same message.
base::Result<double, std::string> k_lookup(const char* name, std::initializer_list<const char*> path) {
  const fw::json* v = step(step(&k_json_init(), name), "value");
  std::string what = name;
  for (const char* p : path) {
    v = step(v, p);
    what += ".";
    what += p;
  }
  if (!v || !v->is_number()) return "K." + what + " is missing from k.json";
  return v->get<double>();
}

double k_number(const char* name) {
  auto v = k_lookup(name, {});
  if (!v.ok()) missing(v.error());
  return v.value();
}

double k_number_at(const char* name, std::initializer_list<const char*> path) {
  auto v = k_lookup(name, path);
  if (!v.ok()) missing(v.error());
  return v.value();
}

}  // namespace nimbra::host
