#include "zel/component.h"

#include <mutex>

#include "zel/dispatcher.h"
#include "zel/format.h"

namespace zel {

InjectBase::InjectBase(Component* owner, std::string_view target) : target_(target) {
  if (owner != nullptr) owner->injections_.push_back(this);
}

Component::Component() = default;
Component::~Component() = default;

Error Component::OnInit(const std::string&) { return {}; }
Error Component::OnReady() { return {}; }
Error Component::OnRun() { return {}; }
Error Component::OnStop() { return {}; }
Error Component::OnShutdown() { return {}; }

Reply Component::HandleMessage(const IMessage& message) {
  switch (message.GetType()) {
    case kMessageTypeSystem:
      return SystemMessage(message);
    case kMessageTypeCommand:
      return Dispatch(commandsMu_, commands_, message, "commandMessage code is not defined");
    case kMessageTypeEvent:
      return Dispatch(eventsMu_, events_, message, "eventMessage code is not defined");
    default:
      return NoReply(Error("message type is not defined"));
  }
}

Reply Component::SystemMessage(const IMessage& message) {
  switch (message.GetCode()) {
    case kSystemInit: {
      const std::string* text = AnyCast<std::string>(message.GetData());
      return NoReply(OnInit(text != nullptr ? *text : std::string("{}")));
    }
    case kSystemReady:
      readied_ = true;
      return NoReply(OnReady());
    case kSystemRun: {
      if (Error err = RegisterCodes()) return NoReply(err);
      Error err = OnRun();
      // Codes added while running are registered too.
      if (!err) err = RegisterCodes();
      return NoReply(err);
    }
    case kSystemStop:
      return NoReply(readied_ ? OnStop() : Error());
    case kSystemShutdown:
      return NoReply(readied_ ? OnShutdown() : Error());
    default:
      return NoReply();
  }
}

Reply Component::Dispatch(std::shared_mutex& mu, const std::unordered_map<uint32_t, Handler>& table,
                          const IMessage& message, const char* undefined) const {
  std::shared_lock lock(mu);
  auto it = table.find(message.GetCode());
  if (it == table.end()) return NoReply(Error(undefined));
  return it->second(message);
}

void Component::HandleCommand(uint32_t code, Handler handler) {
  std::unique_lock lock(commandsMu_);
  commands_[code] = std::move(handler);
}

void Component::HandleEvent(uint32_t code, Handler handler) {
  std::unique_lock lock(eventsMu_);
  events_[code] = std::move(handler);
}

void Component::ClearHandlers() {
  {
    std::unique_lock lock(commandsMu_);
    commands_.clear();
  }
  std::unique_lock lock(eventsMu_);
  events_.clear();
}

std::vector<uint32_t> Component::CommandCodes() const {
  std::shared_lock lock(commandsMu_);
  std::vector<uint32_t> out;
  for (const auto& [code, h] : commands_) out.push_back(code);
  return out;
}

std::vector<uint32_t> Component::EventCodes() const {
  std::shared_lock lock(eventsMu_);
  std::vector<uint32_t> out;
  for (const auto& [code, h] : events_) out.push_back(code);
  return out;
}

Error Component::RegisterCodes() {
  if (objectName_.empty()) return {};  // made outside a runtime
  if (commandDispatcher_ != nullptr) {
    for (uint32_t code : CommandCodes()) {
      if (Error err = commandDispatcher_->RegisterHandler(code, objectName_)) return err;
    }
  }
  if (eventDispatcher_ != nullptr) {
    for (uint32_t code : EventCodes()) {
      if (Error err = eventDispatcher_->RegisterHandler(code, objectName_)) return err;
    }
  }
  return {};
}

}  // namespace zel
