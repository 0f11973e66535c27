#pragma once
// Deep links: registers the program as the handler of its URL schemes (a desktop entry
// "<data_home>/applications/<identifier>-url-handler.desktop") and delivers the links of a later start's arguments
// to pages as "deep-link://new-url" with the list of URLs. Only links that pass the host's checks are delivered, and
// only to the windows named in the options: a link is outside input, and raw it would reach every page.
// Command: get_current (the last delivered list or null).
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/app.hpp"
#include "nimbra/fw/plugin.hpp"
#include "nimbra/fw/plugins/desktop_entries.hpp"

namespace nimbra::fw::plugins {

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

struct DeepLinkOptions {
  // The links of a start's arguments that pages may see, in order. Unset: every UTF-8 argument that begins with a
  // registered scheme and "://". The host passes its launch-argument checks here.
  std::function<std::vector<std::string>(const std::vector<std::string>& args)> accept;
  // The windows that receive "deep-link://new-url".
  std::vector<std::string> windows = {"main"};
  DesktopEntries desktop_entries = DesktopEntries::Write;
};

class DeepLinkPlugin final : public fw::Plugin {
 public:
  // Empty `schemes`: the schemes of the application's context.
  DeepLinkPlugin(std::vector<std::string> schemes, DeepLinkOptions options);
  std::string name() const override { return "deep-link"; }
  std::vector<fw::Permission> permissions() const override;
  void setup(const fw::AppHandle& app) override;
  bool invoke(fw::Invoke& inv) override;

  // Delivers the links among `args` that the options accept to the options' windows; returns the delivered list
  // (empty: nothing delivered). Any thread.
  std::vector<std::string> handle_args(fw::AppHandle app, const std::vector<std::string>& args);
  std::optional<std::vector<std::string>> current() const;
  const std::vector<std::string>& schemes() const { return schemes_; }
  // The desktop entry's path, once set up.
  std::string desktop_entry_path() const;

 private:
  std::vector<std::string> schemes_;
  DeepLinkOptions options_;
  mutable std::mutex mu_;
  std::optional<std::vector<std::string>> current_;
  std::string entry_path_;
};

std::shared_ptr<DeepLinkPlugin> deep_link_plugin(std::vector<std::string> schemes, DeepLinkOptions options = {});

}  // namespace nimbra::fw::plugins
