#pragma once
// Helpers for tests that run an application on the GTK backend: a private folder, and running the event loop with
// a deadline so that a page that never reports cannot hang the test.
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "nimbra/fw/app.hpp"

namespace nimbra::fw::gtk::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "nimbra-gtk-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Points the web data of the apps a test builds (XDG data and cache) into `dir`.
inline void use_web_data_in(const TempDir& dir) {
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir.path() + "/cache").c_str(), 1);
}

// Runs the app's loop; after `limit` the app is asked to exit with code 3. Returns the exit code.
inline int run_with_deadline(App& app, std::chrono::seconds limit) {
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
  std::thread watchdog([&, h = app.handle()] {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, limit, [&] { return finished; })) h.request_exit(3);
  });
  int code = app.run();
  {
    std::lock_guard lock(mu);
    finished = true;
  }
  cv.notify_all();
  watchdog.join();
  return code;
}

}  // namespace nimbra::fw::gtk::testing
