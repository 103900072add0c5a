#include "corvane/plugin/protocolhandler/http/trellum/plugin.h"

#include "corvane/plugin/protocolhandler/http/trellum/agingtest/agingtest.h"
#include "corvane/plugin/protocolhandler/http/trellum/key/key.h"
#include "corvane/plugin/protocolhandler/http/trellum/kvm/kvm.h"
#include "corvane/plugin/protocolhandler/http/trellum/light/light.h"
#include "corvane/plugin/protocolhandler/http/trellum/media/media.h"
#include "corvane/plugin/protocolhandler/http/trellum/smartscreen/smartscreen.h"
#include "corvane/plugin/protocolhandler/http/trellum/system/system.h"
#include "corvane/plugin/protocolhandler/http/trellum/upgrade/upgrade.h"

namespace corvane::protocolhandler::http::trellum {

void RegisterPlugin() {
  // In this order: upgrade, system, light, smart screen, key, media, aging
  // test, KVM.
  (void)zel::RegisterPlugin({.ID = "go.corvane.protocolhandler.trellum",
                             .version = "1.0.0",
                             .components = {upgrade::Component, system::Component, light::Component,
                                            smartscreen::Component, key::Component, media::Component,
                                            agingtest::Component, kvm::Component}});
}

}  // namespace corvane::protocolhandler::http::trellum
