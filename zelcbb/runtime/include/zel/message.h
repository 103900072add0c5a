// Messages carried between the objects of one runtime.
//
// Every message has a type (system, command, event), a 32-bit code, a data
// value (zel::Any), the sender's object name and routing fields. Commands and
// events are two separate code spaces: 1027 may be both.
//
// Messages are taken from the runtime (AllocMessage, MakeReply, AllocCommand,
// AllocEvent), filled and handed over; they are shared, never freed by hand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zel/any.h"
#include "zel/result.h"

namespace zel {

// Message types.
inline constexpr uint32_t kMessageTypeSystem = 0xF0000000;
inline constexpr uint32_t kMessageTypeCommand = 0xF0000001;
inline constexpr uint32_t kMessageTypeEvent = 0xF0000002;

// Codes of system messages, in the order the runtime delivers them.
inline constexpr uint32_t kSystemInit = 0xFFFF0002;  // data: the object's initParm text
inline constexpr uint32_t kSystemReady = 0xFFFF0000;
inline constexpr uint32_t kSystemRun = 0xFFFF0001;
inline constexpr uint32_t kSystemStop = 0xFFFFFFFE;
inline constexpr uint32_t kSystemShutdown = 0xFFFFFFFF;

// Reply codes used by the runtime itself.
inline constexpr uint32_t kReplySuccess = 0;
inline constexpr uint32_t kReplyFailed = 500;

class IMessage {
 public:
  virtual ~IMessage() = default;
  virtual uint32_t GetType() const = 0;
  virtual uint32_t GetCode() const = 0;
  virtual const Any& GetData() const = 0;
  // The sender's object name ("" when the sender gave none).
  virtual const std::string& GetSource() const = 0;
  virtual uint32_t GetSrcNodeID() const = 0;
  virtual uint32_t GetDstNodeID() const = 0;
  // Object names the message is meant for (empty: every receiver).
  virtual const std::vector<std::string>& GetTargets() const = 0;
};

class IFastMessage : public IMessage {
 public:
  virtual void SetType(uint32_t type) = 0;
  virtual void SetCode(uint32_t code) = 0;
  virtual void SetData(Any data) = 0;
  virtual void SetSource(std::string source) = 0;
  virtual void SetSrcNodeID(uint32_t id) = 0;
  virtual void SetDstNodeID(uint32_t id) = 0;
  virtual void SetTargets(std::vector<std::string> targets) = 0;
};

// The view of a message that command senders and handlers need.
class ICommand {
 public:
  virtual ~ICommand() = default;
  virtual uint32_t GetCode() const = 0;
  virtual const Any& GetData() const = 0;
  virtual const std::string& GetSource() const = 0;
};

class IEvent {
 public:
  virtual ~IEvent() = default;
  virtual uint32_t GetCode() const = 0;
  virtual const Any& GetData() const = 0;
  virtual const std::string& GetSource() const = 0;
};

using MessagePtr = std::shared_ptr<const IMessage>;
using FastMessagePtr = std::shared_ptr<IFastMessage>;
using CommandPtr = std::shared_ptr<const ICommand>;
using EventPtr = std::shared_ptr<const IEvent>;

// What a handler answers: a reply message (may be null) and an error value.
using Reply = Result<MessagePtr>;

class IMessageHandler {
 public:
  virtual ~IMessageHandler() = default;
  virtual Reply HandleMessage(const IMessage& message) = 0;
};

// A blank message (type, code 0, no data) to fill.
FastMessagePtr AllocMessage();
// A message of the given type and code with data and source.
FastMessagePtr AllocMessage(uint32_t type, uint32_t code, Any data = {}, std::string source = {});

// A reply message: code 0 for success, 500 for failure or the code of a shared
// error item; data the result or nothing.
MessagePtr MakeReply(uint32_t code, Any data = {});

// A reply the command dispatcher makes itself where the receiver gave none:
// the handler answered without a reply message, nothing handles the code, or
// the command could not be delivered or timed out. It carries the code (0 or
// 500) and no data, so callers can always read a reply; IsStandInReply tells
// it from a receiver's own reply, for callers that show reply messages.
MessagePtr MakeStandInReply(uint32_t code);
bool IsStandInReply(const MessagePtr& reply);

// The usual answers of a command handler.
inline Reply ReplyOk(Any data = {}) { return Reply(MakeReply(kReplySuccess, std::move(data))); }
inline Reply ReplyError(Error error, Any data = {}) {
  return Reply(MakeReply(kReplyFailed, std::move(data)), std::move(error));
}
inline Reply ReplyError(uint32_t code, Error error, Any data = {}) {
  return Reply(MakeReply(code, std::move(data)), std::move(error));
}
// The answer of a handler with nothing to reply (events, system messages).
inline Reply NoReply(Error error = {}) { return Reply(MessagePtr(), std::move(error)); }

}  // namespace zel
