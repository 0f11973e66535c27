#pragma once
// One running instance per user. The first instance listens on a Unix socket "<runtime_dir>/<identifier>.sock"
// in a private (0700, ours, not a link) folder; a later start sends it its arguments and working directory,
// waits for the acknowledgement and exits with code 0.
//
// Message (native byte order, every length a uint32): total length of what follows, the number of arguments,
// each argument as length + bytes, the working directory as length + bytes. The answer is one byte: 'A' when the
// message was taken, 'R' when it was refused (too long or malformed). Messages longer than
// kSingleInstanceMaxMessage are refused; peers with another user id are dropped.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nimbra/fw/app.hpp"
#include "nimbra/fw/plugin.hpp"

namespace nimbra::fw::plugins {

inline constexpr size_t kSingleInstanceMaxMessage = 1u << 20;  // 1 MiB

// Called on the event-loop thread with the second start's arguments (argv[0] first, bytes as given, not
// necessarily UTF-8) and its working directory.
using SecondInstanceFn = std::function<void(fw::AppHandle, std::vector<std::string> args, std::string cwd)>;

// Plug-in "single-instance". Setup throws (failing the build) when the runtime folder is unsafe or the running
// instance does not take the message; it exits the process with code 0 after handing over.
std::shared_ptr<fw::Plugin> single_instance_plugin(SecondInstanceFn on_second);

// In the managed state once the plug-in is set up.
class SingleInstance {
 public:
  struct Impl;
  explicit SingleInstance(std::shared_ptr<Impl> impl);
  // Stops listening and removes the socket, so that a new process can become the single instance.
  void release();
  // Listens again unless another instance has taken over meanwhile; true when this process listens.
  bool reacquire();
  bool listening() const;
  std::string socket_path() const;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace nimbra::fw::plugins
