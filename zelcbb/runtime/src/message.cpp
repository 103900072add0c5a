#include "zel/message.h"

#include "message_impl.h"

namespace zel {

FastMessagePtr AllocMessage() { return std::make_shared<internal::Message>(); }

FastMessagePtr AllocMessage(uint32_t type, uint32_t code, Any data, std::string source) {
  return std::make_shared<internal::Message>(type, code, std::move(data), std::move(source));
}

MessagePtr MakeReply(uint32_t code, Any data) {
  return std::make_shared<internal::Message>(kMessageTypeCommand, code, std::move(data),
                                             std::string());
}

MessagePtr MakeStandInReply(uint32_t code) {
  auto reply = std::make_shared<internal::Message>(kMessageTypeCommand, code, Any(), std::string());
  reply->standIn = true;
  return reply;
}

bool IsStandInReply(const MessagePtr& reply) {
  const internal::Message* message = internal::AsRecord(reply.get());
  return message != nullptr && message->standIn;
}

namespace internal {
namespace {
template <class Handle>
std::shared_ptr<const IMessage> ToMessage(const std::shared_ptr<const Handle>& handle,
                                          uint32_t type) {
  if (!handle) return nullptr;
  if (const Message* record = AsRecord(handle.get())) {
    if (record->GetType() == type) return std::shared_ptr<const IMessage>(handle, record);
  } else if (auto msg = std::dynamic_pointer_cast<const IMessage>(handle)) {
    if (msg->GetType() == type) return msg;
  }
  return std::make_shared<Message>(type, handle->GetCode(), handle->GetData(), handle->GetSource());
}
}  // namespace

std::shared_ptr<const IMessage> AsMessage(const std::shared_ptr<const ICommand>& command) {
  return ToMessage(command, kMessageTypeCommand);
}
std::shared_ptr<const IMessage> AsMessage(const std::shared_ptr<const IEvent>& event) {
  return ToMessage(event, kMessageTypeEvent);
}
}  // namespace internal

}  // namespace zel
