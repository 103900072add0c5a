// The object table, the runtime record and the process's current runtime.
#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <future>

#include "runtime.h"
#include "zel/format.h"

namespace zel {
namespace internal {

Reply SafeHandle(IMessageHandler& handler, const IMessage& message) {
  // A handler that throws gave no reply: the failed reply is the runtime's.
  try {
    return handler.HandleMessage(message);
  } catch (const std::exception& e) {
    return Reply(MakeStandInReply(kReplyFailed), Error(e.what()));
  } catch (...) {
    return Reply(MakeStandInReply(kReplyFailed), Error("unknown exception"));
  }
}

bool IsTarget(const IMessage& message, std::string_view name) {
  const auto& targets = message.GetTargets();
  return targets.empty() || std::find(targets.begin(), targets.end(), name) != targets.end();
}

Error DeliverEach(const std::vector<Receiver>& receivers, const IMessage& message,
                  DeliveryPolicy policy) {
  Error first;
  for (const auto& r : receivers) {
    if (!IsTarget(message, r.name)) continue;
    Reply reply = SafeHandle(*r.handler, message);
    if (policy == DeliveryPolicy::AttentionErrorMsg && !first && !reply.ok()) first = reply.error();
  }
  return first;
}

Reply BuiltinObject::HandleMessage(const IMessage& message) {
  if (message.GetType() == kMessageTypeSystem) return NoReply();
  return NoReply(Error("message type is not defined"));
}

std::string TypeName(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = (status == 0 && name != nullptr) ? name : type.name();
  std::free(name);
  return out;
}

// ---- ObjectTable

Error ObjectTable::Add(ObjectEntry entry) {
  std::unique_lock lock(mu_);
  for (const auto& e : entries_) {
    if (e.name == entry.name) {
      return Errorf("duplicate object name %s (components %s and %s)", entry.name, e.componentID,
                    entry.componentID);
    }
  }
  entries_.push_back(std::move(entry));
  return {};
}

const ObjectEntry* ObjectTable::Entry(std::string_view name) const {
  std::shared_lock lock(mu_);
  for (const auto& e : entries_) {
    if (e.name == name) return &e;  // entries are only appended while starting
  }
  return nullptr;
}

std::vector<ObjectEntry> ObjectTable::SystemObjects() const {
  std::shared_lock lock(mu_);
  std::vector<ObjectEntry> out;
  for (const auto& e : entries_) {
    if (e.receivesSystem) out.push_back(e);
  }
  return out;
}

Result<std::shared_ptr<IMessageHandler>> ObjectTable::FindObject(std::string_view name) const {
  std::shared_lock lock(mu_);
  for (const auto& e : entries_) {
    if (e.name == name) return e.object;
  }
  return Errorf("object %s not found", name);
}

Result<std::string> ObjectTable::GetObjectName(const IMessageHandler* object) const {
  std::shared_lock lock(mu_);
  for (const auto& e : entries_) {
    if (e.object.get() == object) return e.name;
  }
  return Error("object is not known to the runtime");
}

std::vector<std::string> ObjectTable::ObjectNames() const {
  std::shared_lock lock(mu_);
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.name);
  return out;
}

Error ObjectTable::LocalBroadcast(const MessagePtr& message, DeliveryPolicy policy,
                                  std::chrono::milliseconds timeout) {
  if (!message) return Error("local broadcast of no message");
  std::vector<Receiver> receivers;
  for (const auto& e : SystemObjects()) receivers.push_back({e.name, e.object.get()});
  auto deliver = [receivers = std::move(receivers), message, policy]() {
    return DeliverEach(receivers, *message, policy);
  };
  if (timeout.count() <= 0) return deliver();

  auto done = std::make_shared<std::promise<Error>>();
  auto result = done->get_future();
  Error started = tasks_.StartTask([done, deliver]() mutable { done->set_value(deliver()); });
  if (started) return started;
  if (result.wait_for(timeout) != std::future_status::ready) {
    return Errorf("local broadcast of message %d timed out after %dms", message->GetCode(),
                  static_cast<long long>(timeout.count()));
  }
  return result.get();
}

// ---- Runtime

Runtime::Runtime()
    : exceptions(std::make_shared<ExceptionManager>()),
      objects(*exceptions),
      commands(std::make_shared<CommandDispatcher>(objects, *exceptions)),
      events(std::make_shared<EventDispatcher>(objects)),
      redirector(std::make_shared<Redirector>()) {}

Runtime::~Runtime() = default;

namespace {
std::mutex currentMu;
std::shared_ptr<Runtime>& Current() {
  static auto* current = new std::shared_ptr<Runtime>();
  return *current;
}
}  // namespace

std::shared_ptr<Runtime> CurrentRuntime() {
  std::lock_guard lock(currentMu);
  return Current();
}

Error SetCurrentRuntime(std::shared_ptr<Runtime> runtime) {
  std::lock_guard lock(currentMu);
  if (Current() && Current() != runtime) {
    return Error("another application is already running in this process");
  }
  Current() = std::move(runtime);
  return {};
}

void ClearCurrentRuntime(const Runtime* runtime) {
  std::lock_guard lock(currentMu);
  if (Current().get() == runtime) Current().reset();
}

void ComponentAccess::Bind(Component& component, const std::string& name, Runtime& runtime) {
  component.objectName_ = name;
  component.commandDispatcher_ = runtime.commands.get();
  component.eventDispatcher_ = runtime.events.get();
}

}  // namespace internal

// ---- free functions on the current runtime

namespace {
const Error& NotRunning() {
  static const Error err("no component runtime is running");
  return err;
}
}  // namespace

Result<IObjectManager*> ObjManager() {
  auto rt = internal::CurrentRuntime();
  if (!rt) return NotRunning();
  return static_cast<IObjectManager*>(&rt->objects);
}

Result<std::shared_ptr<IMessageHandler>> FindObject(std::string_view name) {
  auto rt = internal::CurrentRuntime();
  if (!rt) return NotRunning();
  return rt->objects.FindObject(name);
}

Result<std::string> GetObjectName(const IMessageHandler* object) {
  auto rt = internal::CurrentRuntime();
  if (!rt) return NotRunning();
  return rt->objects.GetObjectName(object);
}

Error LocalBroadcast(const MessagePtr& message, DeliveryPolicy policy,
                     std::chrono::milliseconds timeout) {
  auto rt = internal::CurrentRuntime();
  if (!rt) return NotRunning();
  return rt->objects.LocalBroadcast(message, policy, timeout);
}

}  // namespace zel
