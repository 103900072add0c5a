// The reply envelope of every REST answer: {"code","data","message"}, sent
// with HTTP status 200 whatever the outcome; code 0 means success.
//
//   body = response::SuccessBody(devices);                  //
//   {"code":0,"data":[...],"message":"ok"} body = response::FailedBody(err); //
//   {"code":500,"data":null,"message":...} body = response::FailedWithCodeBody(4, ErrInvalidParam);
//   // {"code":4,"data":{},"message":...}
//
// The web layer writes the body with the JSON content type and status 200.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "corvane/common/protocol/response/code.h"
#include "zel/json.h"
#include "zel/record.h"
#include "zel/result.h"

namespace corvane::protocol::response {

// One answer: the reply code, the data and the message.
template <class T = zel::json::Value>
struct Envelope {
  int64_t Code = 0;
  T Data{};
  std::string Message;

  bool operator==(const Envelope&) const = default;
  static constexpr std::string_view TypeName = "response.Response";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Code", &Envelope::Code, "code"),
        zel::Field("Data", &Envelope::Data, "data"),
        zel::Field("Message", &Envelope::Message, "message"),
    };
  }
};

// A record without members: written as {}, the "data" of answers that have
// none.
struct EmptyData {
  bool operator==(const EmptyData&) const = default;
  static constexpr std::string_view TypeName = "struct {}";
  static constexpr auto Fields() { return std::tuple<>{}; }
};

// The success answer: code 0, the reply's data and the message "ok".
template <class T>
std::string SuccessBody(const T& data) {
  return zel::json::Marshal(
      Envelope<T>{static_cast<int64_t>(SUCCESS), data, std::string(String(SUCCESS))});
}

// The failure answer: code 500, the data value and the error's text.
template <class T>
std::string FailedBody(const T& data, const zel::Error& err) {
  return zel::json::Marshal(Envelope<T>{static_cast<int64_t>(FAILED), data, err.Text()});
}
// As above without data: "data" is null.
std::string FailedBody(const zel::Error& err);

// The failure answer with its own code: "data" is an empty object.
std::string FailedWithCodeBody(int64_t code, const zel::Error& err);

}  // namespace corvane::protocol::response
