#include "corvane/plugin/hwcontroller/trellum/plugin.h"

#include "corvane/plugin/hwcontroller/trellum/fpga/fpga.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/mcu.h"
#include "corvane/plugin/hwcontroller/trellum/media/media.h"
#include "corvane/plugin/hwcontroller/trellum/ostrand/ostrand.h"
#include "corvane/plugin/hwcontroller/trellum/serial/serial.h"
#include "corvane/plugin/hwcontroller/trellum/udp/udp.h"

namespace corvane::hwcontroller::trellum {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = PluginID,
                             .version = "1.0.0",
                             .components = {mcu::Component, udp::Component, ostrand::Component,
                                            fpga::Component, serial::Component, media::Component}});
}

}  // namespace corvane::hwcontroller::trellum
