#pragma once

#include "demo/plugin/hw/mcu/api/mcu.h"
#include "demo/plugin/store/api/store.h"
#include "demo/plugin/twin/x/api/x.h"

namespace demo::store {

class Store final : public zel::Component {
  // The text "zel::Inject<demo::hw::mcu::api::IMcu> Fake{this, "x"};" in a
  // comment is not an injection.
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<demo::hw::mcu::api::IMcu> Mcu{this, "mcu"};
  zel::Inject<demo::twin::x::api::IX> X{this, "twin.x"};
  const char* note_ = R"(ComponentID = "go.demo.fake";)";
};

extern const zel::ComponentRecord Component;

}  // namespace demo::store
