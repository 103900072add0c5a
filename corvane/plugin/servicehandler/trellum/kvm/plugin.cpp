#include "corvane/plugin/servicehandler/trellum/kvm/plugin.h"

#include "corvane/plugin/servicehandler/trellum/kvm/kvm.h"

namespace corvane::servicehandler::trellum::kvm {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = PluginID, .version = "1.0.0", .components = {Component}});
}

}  // namespace corvane::servicehandler::trellum::kvm
