#include <chrono>
#include <future>

#include "message_impl.h"
#include "runtime.h"
#include "zel/blocking.h"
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
  bool slow = false;
  {
    std::shared_lock lock(mu_);
    auto it = handlers_.find(command->GetCode());
    if (it != handlers_.end()) handler = it->second.handler;
    slow = slow_.count(command->GetCode()) > 0;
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
  auto timedOut = [&] {
    return Undelivered(Errorf("command %d timed out after %dms", command->GetCode(),
                              static_cast<long long>(timeout.count())));
  };

  if (CurrentBlockingCover() != nullptr && !slow) {
    // The caller's thread is covered (a web handler: while it waits, its
    // other connections are taken over), so the command runs in place, with
    // no thread to start and wake and wait for. The answer stays the same: a
    // handler that overruns the time-out gives the time-out error, and its
    // code takes the waiting way from then on, where the caller gets that
    // answer as the time-out passes.
    auto start = std::chrono::steady_clock::now();
    Reply reply = call();
    if (std::chrono::steady_clock::now() - start <= timeout) return reply;
    {
      std::unique_lock lock(mu_);
      slow_.insert(command->GetCode());
    }
    return timedOut();
  }

  auto done = std::make_shared<std::promise<Reply>>();
  auto result = done->get_future();
  if (Error err = tasks_.StartTask([done, call]() { done->set_value(call()); })) {
    return Undelivered(err);
  }
  if (result.wait_for(timeout) != std::future_status::ready) return timedOut();
  return result.get();
}

}  // namespace zel::internal
