// A plugin built as a shared object (zel.toml soPlugins). It links nothing:
// the runtime's symbols come from the program that loads it.
#include "zel/zel.h"

namespace {
class Shared final : public zel::Component {
 protected:
  zel::Error OnReady() override {
    HandleCommand(900, [](const zel::IMessage&) { return zel::ReplyOk(std::string("from so")); });
    return {};
  }
};
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Shared>(); }
}  // namespace

extern "C" void ZelRegisterPlugin() {
  zel::RegisterPlugin({.ID = "zeltest/soplugin",
                       .version = "1.0.0",
                       .components = {{"go.zeltest.so.shared", "1.0.0", &New}}});
}
