/*
 * Keeps a queue per lane in a map, where the presence of an entry means that a worker has the
 * lane. submit spawns a worker only when it creates the entry, and drain erases the entry once the
 * queue is empty.
 */
#include "call_lanes.hpp"

namespace nimbra::db {

CallLanes::CallLanes(Spawner spawn) : spawn_(std::move(spawn)), shared_(std::make_shared<Shared>()) {}

void CallLanes::submit(const std::string& lane, Job job) {
  if (lane.empty()) {
    spawn_(std::move(job));
    return;
  }
  {
    std::lock_guard<std::mutex> g(shared_->m);
    auto [it, first] = shared_->lanes.try_emplace(lane);
    it->second.push_back(std::move(job));
    if (!first) return;  // the lane's worker picks it up
  }
  try {
    // The worker holds its own reference to the shared state, so it can finish the lane even after
    // the CallLanes object is gone.
    spawn_([shared = shared_, lane] { drain(shared, lane); });
  } catch (...) {
    // Declared outside the lock so that the jobs' destructors run after the mutex is released.
    std::deque<Job> dropped;
    {
      std::lock_guard<std::mutex> g(shared_->m);
      auto it = shared_->lanes.find(lane);
      if (it != shared_->lanes.end()) {
        dropped = std::move(it->second);
        shared_->lanes.erase(it);
      }
    }
    throw;
  }
}

void CallLanes::drain(const std::shared_ptr<Shared>& shared, const std::string& lane) {
  for (;;) {
    Job job;
    {
      std::lock_guard<std::mutex> g(shared->m);
      auto it = shared->lanes.find(lane);
      if (it == shared->lanes.end()) return;
      // The emptied slot stays at the front while the job runs, so a submit meanwhile finds the
      // lane taken and spawns no second worker.
      job = std::move(it->second.front());
    }
    try {
      job();
    } catch (...) {
      // Jobs answer their own failures; nothing may stop the lane.
    }
    // Destroys the job's captures before the mutex is taken; their destructors may run foreign
    // code.
    job = nullptr;
    std::lock_guard<std::mutex> g(shared->m);
    auto it = shared->lanes.find(lane);
    if (it == shared->lanes.end()) return;
    it->second.pop_front();
    if (it->second.empty()) {
      shared->lanes.erase(it);
      return;
    }
  }
}

std::size_t CallLanes::busy_lanes() const {
  std::lock_guard<std::mutex> g(shared_->m);
  return shared_->lanes.size();
}

}  // namespace nimbra::db
