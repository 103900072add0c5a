#include "demo/plugin/hw/mcu/mcu.h"

namespace demo::hw {

void RegisterPlugin() {
  (void)zel::RegisterPlugin(
      {.ID = "go.demo.hw", .version = "1.0.0",
       .components = {udp::Component, demo::hw::mcu::Component, fpga::Component}});
}

}  // namespace demo::hw
