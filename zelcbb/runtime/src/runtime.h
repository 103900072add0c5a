// The parts of one running application: the object table, the dispatchers,
// the exception manager and the redirector.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zel/component.h"
#include "zel/dispatcher.h"
#include "zel/exception.h"
#include "zel/object_manager.h"
#include "zel/redirect.h"

namespace zel::internal {

// Calls the handler; an escaping exception becomes a failure reply with its text.
Reply SafeHandle(IMessageHandler& handler, const IMessage& message);

// True when `name` is among the message's targets (or it has none).
bool IsTarget(const IMessage& message, std::string_view name);

struct Receiver {
  std::string name;
  IMessageHandler* handler = nullptr;
};
// Hands the message to each receiver it targets, in order, on this thread.
// With AttentionErrorMsg the first receiver error is returned.
Error DeliverEach(const std::vector<Receiver>& receivers, const IMessage& message,
                  DeliveryPolicy policy);

// Base of the runtime's own objects: they accept system messages and answer
// every other message "message type is not defined".
class BuiltinObject : public IMessageHandler {
 public:
  Reply HandleMessage(const IMessage& message) override;
};

class ExceptionManager final : public BuiltinObject, public IExceptionManager {
 public:
  ExceptionManager();
  Error StartTask(std::function<void()> task) override;
  // Refuses new tasks from now on.
  void Close();
  // Waits until no task runs; false after `timeout`.
  bool WaitIdle(std::chrono::milliseconds timeout);
  int Running() const;

 private:
  struct State {
    std::mutex mu;
    std::condition_variable idle;
    int running = 0;
    bool closed = false;
  };
  std::shared_ptr<State> state_;
};

class ObjectTable;

class CommandDispatcher final : public BuiltinObject, public ICommandDispatcher {
 public:
  CommandDispatcher(ObjectTable& objects, ExceptionManager& tasks)
      : objects_(objects), tasks_(tasks) {}
  Error RegisterHandler(uint32_t code, std::string_view objectName) override;
  Error UnregisterHandler(uint32_t code, std::string_view objectName) override;
  CommandPtr AllocCommand(uint32_t code, Any data, std::string source) override;
  Reply SendCommand(const CommandPtr& command, std::chrono::milliseconds timeout) override;

 private:
  struct Entry {
    std::string name;
    IMessageHandler* handler = nullptr;
  };
  ObjectTable& objects_;
  ExceptionManager& tasks_;
  mutable std::shared_mutex mu_;
  std::unordered_map<uint32_t, Entry> handlers_;
  // Codes whose handler once overran its time-out in place.
  std::unordered_set<uint32_t> slow_;
};

class EventDispatcher final : public BuiltinObject, public IEventDispatcher {
 public:
  EventDispatcher(ObjectTable& objects) : objects_(objects) {}
  ~EventDispatcher() override;
  Error RegisterHandler(uint32_t code, std::string_view objectName) override;
  Error UnregisterHandler(uint32_t code, std::string_view objectName) override;
  EventPtr AllocEvent(uint32_t code, Any data, std::string source) override;
  Error PostEvent(const EventPtr& event) override;
  Error SendEvent(const EventPtr& event, DeliveryPolicy policy) override;

  // Delivers what is queued, ends the receiver threads and refuses new posts.
  // False when a receiver was still busy after `timeout`.
  bool Close(std::chrono::milliseconds timeout);

 private:
  struct Queue;
  struct QueuedReceiver : Receiver {
    std::shared_ptr<Queue> queue;
  };
  std::shared_ptr<Queue> QueueFor(const std::string& name, IMessageHandler* handler);

  ObjectTable& objects_;
  mutable std::shared_mutex mu_;
  std::unordered_map<uint32_t, std::vector<QueuedReceiver>> receivers_;
  std::unordered_map<std::string, std::shared_ptr<Queue>> queues_;
  bool closed_ = false;
};

class Redirector final : public BuiltinObject, public IRedirector {
 public:
  Error RedirectStderr(int fd) override;
  Error RedirectStdoutput(int fd) override;
};

struct ObjectEntry {
  std::string name;
  std::string componentID;
  std::shared_ptr<IMessageHandler> object;
  bool receivesSystem = false;  // created from zel.toml (or the WebSocket server)
};

class ObjectTable final : public IObjectManager {
 public:
  explicit ObjectTable(ExceptionManager& tasks) : tasks_(tasks) {}

  Error Add(ObjectEntry entry);
  const ObjectEntry* Entry(std::string_view name) const;
  // The objects that receive system messages, in creation order.
  std::vector<ObjectEntry> SystemObjects() const;

  Result<std::shared_ptr<IMessageHandler>> FindObject(std::string_view name) const override;
  Result<std::string> GetObjectName(const IMessageHandler* object) const override;
  std::vector<std::string> ObjectNames() const override;
  Error LocalBroadcast(const MessagePtr& message, DeliveryPolicy policy,
                       std::chrono::milliseconds timeout) override;

 private:
  ExceptionManager& tasks_;
  mutable std::shared_mutex mu_;
  std::vector<ObjectEntry> entries_;
};

class Runtime {
 public:
  Runtime();
  ~Runtime();

  std::shared_ptr<ExceptionManager> exceptions;
  ObjectTable objects;
  std::shared_ptr<CommandDispatcher> commands;
  std::shared_ptr<EventDispatcher> events;
  std::shared_ptr<Redirector> redirector;
};

// The runtime of the application that is started, or null.
std::shared_ptr<Runtime> CurrentRuntime();
// Makes `runtime` current; fails when another one is.
Error SetCurrentRuntime(std::shared_ptr<Runtime> runtime);
void ClearCurrentRuntime(const Runtime* runtime);

// Access to the runtime-set fields of zel::Component.
class ComponentAccess {
 public:
  static void Bind(Component& component, const std::string& name, Runtime& runtime);
};

}  // namespace zel::internal
