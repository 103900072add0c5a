#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/handlers/handlers.h"

#include "zel/format.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers {

std::optional<std::string> KeyHandler::SelectedSN() const {
  auto sn = common_->mixed.GetCurrentDeviceSN();
  if (!sn.ok() || sn->empty()) return std::nullopt;
  return *sn;
}

zel::List<model::PayloadItem> KeyHandler::PayloadOf(const model::KeyBinding& b) {
  return zel::List<model::PayloadItem>{{b.ObjectID, b.ObjectType, b.Content}};
}

void KeyHandler::Send(const model::TrellumCommand& command, const char* failureLog) {
  if (zel::Error err = common_->SendMessageToTessil(command)) {
    common_->Logger()->Error(failureLog, err);
  }
}

bool CreationMarks::TryMark(int64_t key) {
  std::lock_guard lock(mu_);
  const auto now = now_();
  auto it = until_.find(key);
  if (it != until_.end() && it->second > now) return false;
  until_[key] = now + kLifetime;
  return true;
}

void CreationMarks::Clear(int64_t key) {
  std::lock_guard lock(mu_);
  until_.erase(key);
}

bool CreationMarks::Marked(int64_t key) {
  std::lock_guard lock(mu_);
  auto it = until_.find(key);
  return it != until_.end() && it->second > now_();
}

void CreationMarks::SetClock(Clock clock) {
  std::lock_guard lock(mu_);
  now_ = std::move(clock);
}

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers
