// A probe component for the end-to-end run, loaded by corvane as a
// shared-object plugin (zel.toml soPlugins): it notes every KVM agent report
// that corvane's WebSocket server posts (events 1026 mouse and 1027
// keyboard) as a line "<code> <report JSON>" in kvm_probe.txt of corvane's
// working directory. Its runtime symbols come from corvane.
#include <fstream>
#include <mutex>

#include "zel/list.h"
#include "zel/zel.h"

namespace {

class Probe final : public zel::Component {
 protected:
  zel::Error OnReady() override {
    for (uint32_t code : {1026u, 1027u}) {
      HandleEvent(code, [code](const zel::IMessage& m) {
        static std::mutex mu;
        const auto* bytes = zel::AnyCast<zel::Bytes>(m.GetData());
        std::lock_guard lock(mu);
        std::ofstream out("kvm_probe.txt", std::ios::app);
        out << code << " " << (bytes ? std::string(bytes->begin(), bytes->end()) : std::string("?")) << "\n";
        return zel::NoReply();
      });
    }
    return {};
  }
};

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Probe>(); }

}  // namespace

extern "C" void ZelRegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = "tests/corvane_run/kvm_probe",
                             .version = "1.0.0",
                             .components = {{"go.corvanetest.kvmprobe", "1.0.0", &New}}});
}
