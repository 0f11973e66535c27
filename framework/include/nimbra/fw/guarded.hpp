#pragma once
// Running code whose failure must not travel further (a job on the event loop, a job on a pool, a callback from
// the windowing system): an exception becomes one line on standard error.
#include <exception>
#include <iostream>

namespace nimbra::fw {

// Runs f; an exception from it is written as "nimbra: <what> failed: <why>" and goes no further.
template <class F>
void guarded(const char* what, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    std::cerr << "nimbra: " << what << " failed: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "nimbra: " << what << " failed" << std::endl;
  }
}

}  // namespace nimbra::fw
