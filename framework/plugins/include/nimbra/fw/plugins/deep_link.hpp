#pragma once
// Deep links: registers the program as the handler of its URL schemes (a desktop entry
// "<data_home>/applications/<identifier>-url-handler.desktop") and delivers links found in launch arguments to
// pages as "deep-link://new-url" with the list of URLs. Command: get_current (the last delivered list or null).
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/app.hpp"
#include "nimbra/fw/plugin.hpp"

namespace nimbra::fw::plugins {

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

class DeepLinkPlugin final : public fw::Plugin {
 public:
  // Empty `schemes`: the schemes of the application's context.
  explicit DeepLinkPlugin(std::vector<std::string> schemes);
  std::string name() const override { return "deep-link"; }
  std::vector<fw::Permission> permissions() const override;
  void setup(const fw::AppHandle& app) override;
  bool invoke(fw::Invoke& inv) override;

  // Delivers the arguments that are links of a registered scheme ("<scheme>://...", UTF-8) to every window;
  // returns the delivered list (empty: nothing delivered). Any thread.
  std::vector<std::string> handle_args(fw::AppHandle app, const std::vector<std::string>& args);
  std::optional<std::vector<std::string>> current() const;
  const std::vector<std::string>& schemes() const { return schemes_; }
  // The desktop entry's path, once set up.
  std::string desktop_entry_path() const;

 private:
  std::vector<std::string> schemes_;
  mutable std::mutex mu_;
  std::optional<std::vector<std::string>> current_;
  std::string entry_path_;
};

std::shared_ptr<DeepLinkPlugin> deep_link_plugin(std::vector<std::string> schemes);

}  // namespace nimbra::fw::plugins
