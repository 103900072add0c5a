// The key routes: command routes to the keyboard command service and event
// routes that post key actions (1001) and key-state bitmaps (0x60000) and
// answer at once.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "corvane/common/protocol/udp/frame.h"
#include "corvane/plugin/protocolhandler/http/route/route.h"

namespace corvane::protocolhandler::http::trellum::key::internal::manager {

// The key-state bitmap of keys 0 to 255: bit (k mod 8) of byte (k div 8) is 0
// for a listed key (pressed) and 1 for every other key; entries outside 0 to
// 255 are ignored.
std::array<uint8_t, 32> PressKeys(const std::vector<int64_t>& pressed);
// The frame the key trigger takes: one request body with the bitmap.
corvane::protocol::udp::Frame KeyStateFrame(const std::array<uint8_t, 32>& bitmap);

class Manager final : public corvane::protocolhandler::http::route::RouteComponent {
 public:
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};

  Manager();

 protected:
  zel::Error Routes() override;

 private:
  zel::Error TestKeyPress(platform::web::Ctx& c);
  zel::Error TestKeyUp(platform::web::Ctx& c);
  zel::Error TestKey(platform::web::Ctx& c);
  zel::Error KeyAction(platform::web::Ctx& c);
  // Posts the bitmap as event 0x60000 under the own name.
  zel::Error PostKeyStates(const std::array<uint8_t, 32>& bitmap);
  zel::Error Post(uint32_t code, zel::Any data);
  zel::Error Ok(platform::web::Ctx& c);
  zel::Error FailNull(platform::web::Ctx& c);
};

}  // namespace corvane::protocolhandler::http::trellum::key::internal::manager
