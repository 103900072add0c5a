#include <future>

#include "message_impl.h"
#include "runtime.h"
#include "zel/format.h"

namespace zel::internal {

namespace {
// A failure that no receiver answered: the reply is the dispatcher's own.
Reply Undelivered(Error err) { return Reply(MakeStandInReply(kReplyFailed), std::move(err)); }
}  // namespace

Error CommandDispatcher::RegisterHandler(uint32_t code, std::string_view objectName) {
  auto found = objects_.FindObject(objectName);
  if (!found.ok()) return Errorf("register command %d: %v", code, found.error());
  std::unique_lock lock(mu_);
  auto it = handlers_.find(code);
  if (it != handlers_.end()) {
    if (it->second.name == objectName) return {};
    return Errorf("command %d is already registered by %s", code, it->second.name);
  }
  handlers_.emplace(code, Entry{std::string(objectName), found.value().get()});
  return {};
}

Error CommandDispatcher::UnregisterHandler(uint32_t code, std::string_view objectName) {
  std::unique_lock lock(mu_);
  auto it = handlers_.find(code);
  if (it == handlers_.end() || it->second.name != objectName) {
    return Errorf("command %d is not registered by %s", code, objectName);
  }
  handlers_.erase(it);
  return {};
}

CommandPtr CommandDispatcher::AllocCommand(uint32_t code, Any data, std::string source) {
  return std::make_shared<Message>(kMessageTypeCommand, code, std::move(data), std::move(source));
}

Reply CommandDispatcher::SendCommand(const CommandPtr& command, std::chrono::milliseconds timeout) {
  if (!command) return Undelivered(Error("send of no command"));
  IMessageHandler* handler = nullptr;
  {
    std::shared_lock lock(mu_);
    auto it = handlers_.find(command->GetCode());
    if (it != handlers_.end()) handler = it->second.handler;
  }
  if (handler == nullptr) {
    return Undelivered(Errorf("command %d is not registered", command->GetCode()));
  }
  MessagePtr message = AsMessage(command);
  auto call = [handler, message]() {
    Reply reply = SafeHandle(*handler, *message);
    // Callers read the reply's code and data; never hand them a null reply.
    if (!reply.value()) {
      reply = Reply(MakeStandInReply(reply.ok() ? kReplySuccess : kReplyFailed), reply.error());
    }
    return reply;
  };
  if (timeout.count() <= 0) return call();

  auto done = std::make_shared<std::promise<Reply>>();
  auto result = done->get_future();
  if (Error err = tasks_.StartTask([done, call]() { done->set_value(call()); })) {
    return Undelivered(err);
  }
  if (result.wait_for(timeout) != std::future_status::ready) {
    return Undelivered(Errorf("command %d timed out after %dms", command->GetCode(),
                             static_cast<long long>(timeout.count())));
  }
  return result.get();
}

}  // namespace zel::internal
