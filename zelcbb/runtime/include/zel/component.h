// zel::Component: the base of every component.
//
// HandleMessage routes system messages to the steps below, commands and
// events to two handler tables (code -> handler), each behind a
// std::shared_mutex held for reading while a handler runs. Unknown codes get
// "commandMessage code is not defined" / "eventMessage code is not defined",
// other message types "message type is not defined".
//
// Steps, in the order the runtime delivers them (ready reaches every object
// before run reaches any):
//   OnInit(initParm)  the object's initParm JSON text from zel.toml
//   OnReady()         take loggers, fill the handler tables, build resources
//   OnRun()           start background tasks; just before it the base
//                     registers every code of its tables with the dispatchers
//                     under the own object name
//   OnStop(), OnShutdown()
//                     reach only an object that has been through ready: a
//                     start that fails before (an object's init failed) stops
//                     nothing that was never built
//
// Collaborators are zel::Inject members naming an object; the runtime sets
// them after every object is created and before ready, and start-up fails
// when the object is missing or lacks the interface:
//
//   class Light final : public zel::Component {
//    public:
//     zel::Inject<corvane::hwcontroller::trellum::mcu::api::IMcu> Mcu{this,
//     "hwcontroller.trellum.mcu"};
//    protected:
//     zel::Error OnReady() override {
//       HandleCommand(1014, &Light::SetLight);
//       return {};
//     }
//    private:
//     zel::Reply SetLight(const zel::IMessage& msg);
//   };
//
// A handler that throws is answered as a failure with the exception's text
// by the dispatcher that called it.
#pragma once

#include <atomic>

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "zel/message.h"
#include "zel/result.h"

namespace zel {

class Component;
class ICommandDispatcher;
class IEventDispatcher;
namespace internal {
class ComponentAccess;
}

// Type-independent part of zel::Inject.
class InjectBase {
 public:
  InjectBase(const InjectBase&) = delete;
  InjectBase& operator=(const InjectBase&) = delete;

  const std::string& TargetName() const { return target_; }
  // The interface the target must implement.
  virtual const std::type_info& Interface() const = 0;
  // Points at `target`; false when it lacks the interface.
  virtual bool Bind(IMessageHandler* target) = 0;

 protected:
  InjectBase(Component* owner, std::string_view target);
  ~InjectBase() = default;

 private:
  std::string target_;
};

// A collaborator found by object name. The runtime owns the target and keeps
// it alive as long as the owner.
template <class T>
class Inject final : public InjectBase {
 public:
  Inject(Component* owner, std::string_view target) : InjectBase(owner, target) {}

  T* get() const noexcept { return ptr_; }
  T* operator->() const noexcept { return ptr_; }
  T& operator*() const noexcept { return *ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }
  // Sets the collaborator directly (unit tests with fakes).
  void Set(T* target) noexcept { ptr_ = target; }

  const std::type_info& Interface() const override { return typeid(T); }
  bool Bind(IMessageHandler* target) override {
    ptr_ = dynamic_cast<T*>(target);
    return ptr_ != nullptr;
  }

 private:
  T* ptr_ = nullptr;
};

class Component : public IMessageHandler {
 public:
  using Handler = std::function<Reply(const IMessage&)>;

  Component();
  ~Component() override;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  Reply HandleMessage(const IMessage& message) override;

  // The own object name (set by the runtime when it creates the object;
  // empty for an object made outside the runtime).
  const std::string& ObjName() const noexcept { return objectName_; }
  // The collaborators declared by this object, in declaration order.
  const std::vector<InjectBase*>& Injections() const noexcept { return injections_; }

  std::vector<uint32_t> CommandCodes() const;
  std::vector<uint32_t> EventCodes() const;

 protected:
  virtual Error OnInit(const std::string& initParm);
  virtual Error OnReady();
  virtual Error OnRun();
  virtual Error OnStop();
  virtual Error OnShutdown();

  // Routes a system message to the steps; unknown system codes are accepted.
  virtual Reply SystemMessage(const IMessage& message);

  // Fill the handler tables (normally at ready). A later handler for the same
  // code replaces the earlier one.
  void HandleCommand(uint32_t code, Handler handler);
  void HandleEvent(uint32_t code, Handler handler);
  template <class C>
  void HandleCommand(uint32_t code, Reply (C::*method)(const IMessage&)) {
    C* self = static_cast<C*>(this);
    HandleCommand(code, [self, method](const IMessage& m) { return (self->*method)(m); });
  }
  template <class C>
  void HandleEvent(uint32_t code, Reply (C::*method)(const IMessage&)) {
    C* self = static_cast<C*>(this);
    HandleEvent(code, [self, method](const IMessage& m) { return (self->*method)(m); });
  }
  // Empties both tables.
  void ClearHandlers();

  // Registers every code of the tables with the dispatchers under the own
  // object name (the base does this at run).
  Error RegisterCodes();

 private:
  friend class InjectBase;
  friend class internal::ComponentAccess;

  Reply Dispatch(std::shared_mutex& mu, const std::unordered_map<uint32_t, Handler>& table,
                 const IMessage& message, const char* undefined) const;

  mutable std::shared_mutex commandsMu_;
  std::unordered_map<uint32_t, Handler> commands_;
  mutable std::shared_mutex eventsMu_;
  std::unordered_map<uint32_t, Handler> events_;
  std::vector<InjectBase*> injections_;
  std::string objectName_;
  std::atomic<bool> readied_{false};  // ready has been delivered
  ICommandDispatcher* commandDispatcher_ = nullptr;
  IEventDispatcher* eventDispatcher_ = nullptr;
};

}  // namespace zel
