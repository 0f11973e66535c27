#pragma once
// Schedules calls on a worker pool. Calls that share a lane (one database) run one after another on one worker,
// in the order they were submitted; calls on different lanes, and calls without a lane, run side by side. So a
// long batch on one database occupies one worker, however many calls wait for that database, and calls on other
// databases still find free workers.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace nimbra::db {

class CallLanes {
 public:
  using Job = std::function<void()>;
  using Spawner = std::function<void(Job)>;

  explicit CallLanes(Spawner spawn);
  // Runs `job` through the spawner. If the spawner throws, the job (and any jobs queued behind it on its lane) is
  // dropped unrun; owners learn of that through their jobs' destructors.
  void submit(const std::string& lane, Job job);
  // Lanes with queued or running jobs.
  std::size_t busy_lanes() const;

 private:
  struct Shared {
    std::mutex m;
    std::unordered_map<std::string, std::deque<Job>> lanes;  // front = the job running or next to run
  };
  static void drain(const std::shared_ptr<Shared>& shared, const std::string& lane);
  Spawner spawn_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace nimbra::db
