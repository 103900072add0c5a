// The runtime's command dispatcher (object "commandDispatcher") and event
// dispatcher (object "eventDispatcher").
//
// A component normally never calls RegisterHandler itself: at run,
// zel::Component registers every code of its handler tables under its own
// object name. Senders inject the dispatchers:
//
//   zel::Inject<zel::ICommandDispatcher> CommandDispatcher{this, "commandDispatcher"};
//   zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
//
//   auto cmd = CommandDispatcher->AllocCommand(1014, lights, ObjectName());
//   zel::Reply reply = CommandDispatcher->SendCommand(cmd);   // waits
//   if (!reply.ok()) ...reply.error()...; else ...reply.value()->GetData()...
//
//   auto ev = EventDispatcher->AllocEvent(1011, adapters, ObjectName());
//   EventDispatcher->PostEvent(ev);                                   // queued
//   zel::Error err = EventDispatcher->SendEvent(ev, zel::AttentionErrorMsg);  // delivered now
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "zel/message.h"

namespace zel {

inline constexpr std::string_view kCommandDispatcherName = "commandDispatcher";
inline constexpr std::string_view kEventDispatcherName = "eventDispatcher";

// How a sent event or a local broadcast treats the receivers' answers.
enum class DeliveryPolicy : int {
  Default = 0,            // deliver; the receivers' errors are not passed on
  AttentionErrorMsg = 2,  // deliver; the first receiver error comes back to the sender
};
inline constexpr DeliveryPolicy AttentionErrorMsg = DeliveryPolicy::AttentionErrorMsg;

class ICommandDispatcher {
 public:
  virtual ~ICommandDispatcher() = default;

  // Makes `objectName` the one receiver of command `code`. Registering the
  // same pair again is harmless; a code held by another object is an error.
  virtual Error RegisterHandler(uint32_t code, std::string_view objectName) = 0;
  virtual Error UnregisterHandler(uint32_t code, std::string_view objectName) = 0;

  virtual CommandPtr AllocCommand(uint32_t code, Any data, std::string source) = 0;

  // Hands the command to its receiver and returns the receiver's reply and
  // error. With timeout 0 the handler runs on the calling thread and the call
  // returns when it has answered; with a positive timeout the handler runs on
  // a runtime thread and the call gives up after that time with an error.
  // An unregistered code, or a handler that throws, is an error (reply code 500).
  // The reply is never null: where the receiver gave no reply message (or
  // there is no receiver), it is the dispatcher's stand-in (IsStandInReply).
  virtual Reply SendCommand(const CommandPtr& command,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) = 0;
};

class IEventDispatcher {
 public:
  virtual ~IEventDispatcher() = default;

  // Adds `objectName` to the receivers of event `code` (once per pair).
  virtual Error RegisterHandler(uint32_t code, std::string_view objectName) = 0;
  virtual Error UnregisterHandler(uint32_t code, std::string_view objectName) = 0;

  virtual EventPtr AllocEvent(uint32_t code, Any data, std::string source) = 0;

  // Queues the event for every receiver and returns at once. Each receiver
  // gets its events in posting order on its own runtime thread, so a slow
  // receiver never holds up the sender or the other receivers. Receiver
  // errors are logged.
  virtual Error PostEvent(const EventPtr& event) = 0;

  // Delivers the event to every receiver on the calling thread before
  // returning. With AttentionErrorMsg the first receiver error is returned.
  virtual Error SendEvent(const EventPtr& event,
                          DeliveryPolicy policy = DeliveryPolicy::Default) = 0;
};

}  // namespace zel
