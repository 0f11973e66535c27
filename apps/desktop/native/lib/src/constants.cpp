#include "nimbra/host/constants.hpp"

#include <cstdio>
#include <cstdlib>

extern const char kNimbraKJson[];

namespace nimbra::host {

const char* k_json_text() { return kNimbraKJson; }

const fw::json& k_json_init() {
  static const fw::json doc = [] {
    fw::json j = fw::json::parse(kNimbraKJson, nullptr, false);
    return j.is_discarded() ? fw::json() : j;
  }();
  return doc;
}

namespace {
[[noreturn]] void missing(const std::string& what) {
  std::fprintf(stderr, "K.%s is missing from k.json\n", what.c_str());
  std::fflush(stderr);
  // A missing constant is a programming error: end the process as a failed assertion would.
  std::abort();
}

const fw::json* step(const fw::json* j, const char* key) {
  if (!j || !j->is_object()) return nullptr;
  auto it = j->find(key);
  return it == j->end() ? nullptr : &*it;
}
}  // namespace

double k_number(const char* name) {
  const fw::json* v = step(step(&k_json_init(), name), "value");
  if (!v || !v->is_number()) missing(name);
  return v->get<double>();
}

double k_number_at(const char* name, std::initializer_list<const char*> path) {
  const fw::json* v = step(step(&k_json_init(), name), "value");
  std::string what = name;
  for (const char* p : path) {
    v = step(v, p);
    what += ".";
    what += p;
  }
  if (!v || !v->is_number()) missing(what);
  return v->get<double>();
}

}  // namespace nimbra::host
