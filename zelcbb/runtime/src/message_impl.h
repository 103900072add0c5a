// The one concrete message record of the runtime.
#pragma once

#include <typeinfo>

#include "zel/message.h"

namespace zel::internal {

class Message final : public IFastMessage, public ICommand, public IEvent {
 public:
  Message() = default;
  Message(uint32_t type, uint32_t code, Any data, std::string source)
      : type_(type), code_(code), data_(std::move(data)), source_(std::move(source)) {}

  uint32_t GetType() const override { return type_; }
  uint32_t GetCode() const override { return code_; }
  const Any& GetData() const override { return data_; }
  const std::string& GetSource() const override { return source_; }
  uint32_t GetSrcNodeID() const override { return srcNode_; }
  uint32_t GetDstNodeID() const override { return dstNode_; }
  const std::vector<std::string>& GetTargets() const override { return targets_; }

  void SetType(uint32_t type) override { type_ = type; }
  void SetCode(uint32_t code) override { code_ = code; }
  void SetData(Any data) override { data_ = std::move(data); }
  void SetSource(std::string source) override { source_ = std::move(source); }
  void SetSrcNodeID(uint32_t id) override { srcNode_ = id; }
  void SetDstNodeID(uint32_t id) override { dstNode_ = id; }
  void SetTargets(std::vector<std::string> targets) override { targets_ = std::move(targets); }

  // Made by the dispatcher in place of a reply the receiver never gave.
  bool standIn = false;

 private:
  uint32_t type_ = 0;
  uint32_t code_ = 0;
  Any data_;
  std::string source_;
  uint32_t srcNode_ = 0;
  uint32_t dstNode_ = 0;
  std::vector<std::string> targets_;
};

// The runtime's own record behind a handle, or nullptr. The record class is
// final, so comparing the dynamic type is enough: no search of the class
// graph as a cross cast does.
template <class Handle>
const Message* AsRecord(const Handle* handle) {
  if (handle == nullptr || typeid(*handle) != typeid(Message)) return nullptr;
  return static_cast<const Message*>(handle);
}

// The message behind a command or event handle. Handles made by the runtime
// are messages already; any other implementation is copied into one.
std::shared_ptr<const IMessage> AsMessage(const std::shared_ptr<const ICommand>& command);
std::shared_ptr<const IMessage> AsMessage(const std::shared_ptr<const IEvent>& event);

}  // namespace zel::internal
