// The key-display push adapter (object "hwcontroller.trellum.ostrand"): the
// keyboard services hand it already encoded uniform frames, which it passes
// to every client of the main program's WebSocket endpoint (among them the
// key-display application).
//
//   zel::Inject<corvane::hwcontroller::trellum::ostrand::api::IOstrandHandler> Ostrand{
//       this, "hwcontroller.trellum.ostrand"};
//   Ostrand->SendData(uniform::Encode(frame));
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "zel/result.h"

namespace corvane::hwcontroller::trellum::ostrand::api {

constexpr std::string_view ComponentID = "go.corvane.hwcontroller.trellum.ostrand";
constexpr std::string_view ObjectName = "hwcontroller.trellum.ostrand";

class IOstrandHandler {
 public:
  virtual ~IOstrandHandler() = default;
  // Sends the bytes as one message to every connected client; never fails.
  virtual void SendData(const std::vector<uint8_t>& data) = 0;
};

}  // namespace corvane::hwcontroller::trellum::ostrand::api
