// The object manager of the running application: finds objects by name,
// tells an object its own name, and broadcasts a message to every object.
//
//   auto dc = zel::FindObjectAs<corvane::datacenter::api::DataCenter>("datacenter");
//   if (!dc.ok()) return dc.error();
//   (*dc)->GetData(...);
//
//   auto name = zel::GetObjectName(this);        // the own object name
//
// These free functions work on the application that is currently started;
// with none started they fail with "no component runtime is running".
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "zel/dispatcher.h"
#include "zel/format.h"
#include "zel/message.h"

namespace zel {

class IObjectManager {
 public:
  virtual ~IObjectManager() = default;

  virtual Result<std::shared_ptr<IMessageHandler>> FindObject(std::string_view name) const = 0;
  // The name under which `object` was created (the first one, for a single
  // instance listed twice).
  virtual Result<std::string> GetObjectName(const IMessageHandler* object) const = 0;
  // Every object name, in creation order (the runtime's own objects first).
  virtual std::vector<std::string> ObjectNames() const = 0;

  // Hands `message` to every object created from zel.toml, in file order.
  // Timeout 0 delivers on the calling thread; a positive timeout delivers on
  // a runtime thread and gives up waiting after that time with an error.
  // With AttentionErrorMsg the first object error comes back.
  virtual Error LocalBroadcast(
      const MessagePtr& message, DeliveryPolicy policy = DeliveryPolicy::Default,
      std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) = 0;
};

// The running application's object manager, or an error.
Result<IObjectManager*> ObjManager();

Result<std::shared_ptr<IMessageHandler>> FindObject(std::string_view name);
Result<std::string> GetObjectName(const IMessageHandler* object);
Error LocalBroadcast(const MessagePtr& message, DeliveryPolicy policy = DeliveryPolicy::Default,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

namespace internal {
std::string TypeName(const std::type_info& type);
}

// The object `name` as a T (cross-cast), or an error naming the object and T.
template <class T>
Result<std::shared_ptr<T>> FindObjectAs(std::string_view name) {
  auto found = FindObject(name);
  if (!found.ok()) return found.error();
  auto typed = std::dynamic_pointer_cast<T>(found.value());
  if (!typed) {
    return Errorf("object %s does not implement %s", name, internal::TypeName(typeid(T)));
  }
  return typed;
}

}  // namespace zel
