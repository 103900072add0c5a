#include <exception>
#include <system_error>
#include <thread>

#include "runtime.h"
#include "zel/logger.h"

namespace zel::internal {

ExceptionManager::ExceptionManager() : state_(std::make_shared<State>()) {}

Error ExceptionManager::StartTask(std::function<void()> task) {
  if (!task) return Error("exception manager: empty task");
  {
    std::lock_guard lock(state_->mu);
    if (state_->closed) return Error("exception manager is stopped");
    ++state_->running;
  }
  // The thread holds the shared state, not the manager: a task may outlive it.
  auto state = state_;
  try {
    std::thread([state, task = std::move(task)]() mutable {
      try {
        task();
      } catch (const std::exception& e) {
        DefaultLogger().Error("exception manager: task ended by exception: %s", e.what());
      } catch (...) {
        DefaultLogger().Error("exception manager: task ended by unknown exception");
      }
      task = nullptr;  // release what the task held before counting it ended
      std::lock_guard lock(state->mu);
      if (--state->running == 0) state->idle.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    std::lock_guard lock(state_->mu);
    if (--state_->running == 0) state_->idle.notify_all();
    return Errorf("exception manager: start task: %s", e.what());
  }
  return {};
}

void ExceptionManager::Close() {
  std::lock_guard lock(state_->mu);
  state_->closed = true;
}

bool ExceptionManager::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mu);
  return state_->idle.wait_for(lock, timeout, [this] { return state_->running == 0; });
}

int ExceptionManager::Running() const {
  std::lock_guard lock(state_->mu);
  return state_->running;
}

}  // namespace zel::internal
