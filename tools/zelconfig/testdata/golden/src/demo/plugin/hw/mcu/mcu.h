#pragma once

#include "demo/plugin/hw/udp/api/udp.h"

namespace demo::hw::mcu {

class Mcu final : public zel::Component {
  zel::Inject<demo::hw::udp::api::IUdp> udp{this, "hw.udp"};
  zel::Inject<demo::hw::fpga::api::IFpga> Fpga{this, "hw.fpga"};
};

extern const zel::ComponentRecord Component;

}  // namespace demo::hw::mcu
