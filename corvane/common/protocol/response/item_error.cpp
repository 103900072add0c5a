#include "corvane/common/protocol/response/item_error.h"

#include <utility>

namespace corvane::protocol::response {
namespace {

const ItemError* const kItems[] = {
    &ErrFail,
    &ErrInvalidParam,
    &ErrDB,
    &ErrTypeAssertion,
    &ErrStructIsNil,
    &ErrWebsocketBroadcastError,
    &ErrEncodeFrameRequestBody,
    &ErrIPExists,
    &ErrSignalNameExists,
    &ErrIPIsUsed,
    &ErrPtzNotSupport,
    &ErrPtzNetworkError,
    &ErrPtzAuthorizeError,
    &ErrPtzPortError,
    &ErrMVRSourceEmpty,
};

}  // namespace

ItemError::ItemError(int64_t code, std::string message)
    : Code(code), Message(std::move(message)), err_(Message) {}

ItemError::ItemError(int64_t code, std::string message, const zel::Error& original)
    : Code(code), Message(std::move(message)), err_(Message, original) {}

std::span<const ItemError* const> AllItems() { return kItems; }

const ItemError* FindItem(const zel::Error& err) {
  if (!err) return nullptr;
  for (const ItemError* item : kItems) {
    if (err.Is(item->AsError())) return item;
  }
  return nullptr;
}

}  // namespace corvane::protocol::response
