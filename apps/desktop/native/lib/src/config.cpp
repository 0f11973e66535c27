#include "nimbra/host/config.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "nimbra/host/launch_args.hpp"

extern const char kNimbraCapabilities[];
const nimbra::fw::Assets& nimbra_embedded_assets();

namespace nimbra::host {

const char* app_identifier() {
#ifdef NIMBRA_DEV_IDENTITY
  return "zuzi.ulvo.nimbra2.dev";
#else
  return "zuzi.ulvo.nimbra2";
#endif
}

fw::Context build_app_context() {
  fw::Context c;
  c.identifier = app_identifier();
  c.product_name = kProductName;
  c.version = kVersion;
  c.deep_link_schemes = {is_dev_identifier(c.identifier) ? "nimbra-dev" : "nimbra"};
  c.csp = kReleaseCsp;
  c.assets = &nimbra_embedded_assets();
  c.plugin_config = {{"deep-link", {{"desktop", {{"schemes", c.deep_link_schemes}}}}}};
  // Capabilities and the app's own permissions are compiled in as one JSON document.
  fw::json doc = fw::json::parse(kNimbraCapabilities);
  for (const auto& p : doc.at("permissions")) c.acl.add_permissions_json(p);
  for (const auto& cap : doc.at("capabilities")) c.acl.add_capability_json(cap);
  return c;
}

fw::Context app_context_on_thread() {
  struct Job {
    std::optional<fw::Context> ctx;
    bool failed = false;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t t;
  int rc = pthread_create(
      &t, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        pthread_setname_np(pthread_self(), "nimbra-context");
        try {
          j->ctx = build_app_context();
        } catch (...) {
          j->failed = true;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::abort();
  }
  pthread_join(t, nullptr);
  if (job.failed || !job.ctx) {
    std::fprintf(stderr, "nimbra: the generated application context panicked during creation\n");
    std::exit(101);
  }
  return std::move(*job.ctx);
}

}  // namespace nimbra::host
