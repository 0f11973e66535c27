#pragma once
// A handle to the app that does not keep it alive, for callbacks and threads that may outlive it.
#include <memory>
#include <optional>

#include "nimbra/fw/app.hpp"

namespace nimbra::host {

class WeakApp {
 public:
  explicit WeakApp(const fw::AppHandle& app) : core_(app.core()) {}
  // The app while it is alive, else nullopt.
  std::optional<fw::AppHandle> lock() const {
    if (auto core = core_.lock()) return fw::AppHandle(core);
    return std::nullopt;
  }

 private:
  std::weak_ptr<fw::AppCore> core_;
};

}  // namespace nimbra::host
