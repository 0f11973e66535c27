#pragma once
// The launch record of a start: identity, scheme, switches, opener, deep link.
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/app.hpp"
#include "nimbra/fw/json.hpp"

namespace nimbra::host {

enum class LaunchIdentity { Release, Dev, E2e };
enum class LaunchOpener { Capture, Compact, Timer };

struct LaunchArgs {
  LaunchIdentity identity = LaunchIdentity::Release;
  std::string scheme = "nimbra";
  bool hidden = false;
  std::optional<LaunchOpener> opener;
  bool quit = false;
  bool safe_mode = false;
  std::optional<std::string> url;
  bool link_rejected = false;
  std::string os_layout_dir = "ltr";
  // Never read from the arguments: the update manifest's address a test gave the program (see HostRuntime).
  std::optional<std::string> update_url;
  bool operator==(const LaunchArgs&) const = default;
};

// Managed state: the record of this start, stored once by setup.
struct LaunchState {
  LaunchArgs args;
  bool start_hidden = false;
};

inline constexpr size_t kDeepLinkMaxBytes = 2048;

const char* identity_text(LaunchIdentity id);
const char* opener_text(LaunchOpener o);
std::string scheme_of(LaunchIdentity id);
// The nine members in their fixed order, then "updateUrl" when a test set one.
fw::ojson launch_args_json(const LaunchArgs& a);
bool start_hidden_of(const LaunchArgs& a);

// Arguments are bytes: text that is not UTF-8 never reaches the record.
LaunchArgs parse_launch_args(const std::vector<std::string>& argv, bool dev, const std::string& os_layout_dir);
// This process's arguments, as bytes.
std::vector<std::string> process_argv();
bool is_dev_identifier(const std::string& identifier);
LaunchArgs launch_args_from_env(const fw::AppHandle& app);
void on_second_instance(const fw::AppHandle& app, const std::vector<std::string>& argv, const std::string& cwd);

}  // namespace nimbra::host
