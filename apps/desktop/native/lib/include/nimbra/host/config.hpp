#pragma once
// The compiled-in application context: who the program is, where its pages come from and under which content
// security policy, the plug-ins' settings, and which window may call which command. Nothing of it is read from
// a file or the environment; the build fixes all of it (the development identity is a build option,
// NIMBRA_DEV_BUILD).
#include <cstdint>
#include <optional>
#include <string>

#include "nimbra/fw/app.hpp"

namespace nimbra::host {

inline constexpr const char* kProductName = "Nimbra";
inline constexpr const char* kMainBinaryName = "nimbra";
inline constexpr const char* kVersion = "2.0.0";
// The trailing "2" keeps this program's folders apart from those of the earlier major version, which the store
// only ever reads.
inline constexpr const char* kReleaseIdentifier = "zuzi.ulvo.nimbra2";
inline constexpr const char* kDevIdentifier = "zuzi.ulvo.nimbra2.dev";

// Kept beside the configuration; nothing at run time depends on it.
struct PackageInfo {
  const char* name;
  const char* version;
  const char* authors;
  const char* description;
  const char* package_name;
};
inline constexpr PackageInfo kPackage{"Nimbra", kVersion, "Ulvo Zuzi", "Nimbra 2 for Windows", "nimbra"};

// Every page is served under this policy: only the app's own scripts, styles and fonts; the page may talk to any
// web server. The asset scheme adds the per-answer nonces and the build's script hashes (fw::respond_asset).
inline constexpr const char* kReleaseCsp =
    "default-src 'self'; script-src 'self'; connect-src 'self' http: https: ws: wss:; "
    "img-src 'self' data: blob:; style-src 'self'; font-src 'self'";
// The front end's development server, with its own policy (inline scripts and the server's reload channel).
// The program always loads the embedded front end; these describe the front end's development workflow only.
inline constexpr const char* kDevServerUrl = "http://localhost:1420/";
inline constexpr const char* kDevCsp =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; connect-src 'self' http: https: ws: wss: "
    "ws://localhost:1420; img-src 'self' data: blob:; style-src 'self'; font-src 'self'";

// A semantic version: major.minor.patch, an optional pre-release after "-" and build metadata after "+".
struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build;
  static std::optional<SemVer> parse(const std::string& text);
  std::string text() const;
  // Precedence: the numbers, then a pre-release below the release; build metadata is ignored.
  int compare(const SemVer& other) const;
};
// The program's version, parsed.
const SemVer& app_version();

const char* app_identifier();  // kReleaseIdentifier, or kDevIdentifier in development builds

// The front end that the build embedded in the program.
const fw::Assets& embedded_front_end();

// The whole context, the embedded front end and the compiled grants included.
fw::Context build_app_context(const fw::Assets& assets);
// Runs build_app_context on a thread with an 8 MiB stack and returns its result; a failure there ends the
// process (exit code 101).
fw::Context app_context_on_thread();

}  // namespace nimbra::host
