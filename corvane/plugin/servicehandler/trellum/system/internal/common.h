// Helpers shared by the system service's handlers.
#pragma once

#include <string>
#include <utility>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/response/envelope.h"
#include "zel/any.h"
#include "zel/format.h"
#include "zel/message.h"

namespace corvane::servicehandler::trellum::system::internal {

// The message data as a T, given by value or as a pointer to one; nullptr
// when it is neither.
template <class T>
const T* DataAs(const zel::IMessage& message) {
  const zel::Any& data = message.GetData();
  if (const T* v = zel::AnyCast<T>(data)) return v;
  if (const auto* p = zel::AnyCast<T*>(data)) return *p;
  if (const auto* p = zel::AnyCast<const T*>(data)) return *p;
  return nullptr;
}

// Code 0 with the data, an empty record when there is none.
inline zel::Reply Ok() { return zel::ReplyOk(corvane::protocol::response::EmptyData{}); }
template <class T>
zel::Reply Ok(T data) {
  return zel::ReplyOk(zel::Any(std::move(data)));
}
// Code 500 with an empty record and the error.
inline zel::Reply Fail(zel::Error err) {
  return zel::ReplyError(std::move(err), corvane::protocol::response::EmptyData{});
}
// Code 500 whose data is `shown` and whose error is `err`.
inline zel::Reply FailWithData(zel::Any shown, zel::Error err) {
  return zel::Reply(zel::MakeReply(zel::kReplyFailed, std::move(shown)), std::move(err));
}

// Texts of configuration records in the %+v form.
inline std::string Text(const corvane::protocol::config::SupportInfo& s) {
  return zel::Format("{Support:%d Editable:%d}", s.Support, s.Editable);
}
inline std::string Text(const corvane::protocol::config::Monitor& m) {
  return zel::Format("{Type:%d Min:%v Max:%v}", m.Type, m.Min, m.Max);
}
std::string Text(const corvane::protocol::config::Monitors& m);
std::string Text(const corvane::protocol::config::Timezones& t);

}  // namespace corvane::servicehandler::trellum::system::internal
