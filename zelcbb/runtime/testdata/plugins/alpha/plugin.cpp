// Test plugin "alpha": one echo component.
#include "plugin.h"

#include <stdexcept>

#include "../journal.h"
#include "api/echo.h"
#include "zel/zel.h"

namespace zeltest::alpha {
namespace echo {

class EchoObject final : public zel::Component, public api::IEcho {
 public:
  std::string Echo(const std::string& text) override { return "echo:" + text; }

 protected:
  zel::Error OnInit(const std::string& initParm) override {
    Note("init " + ObjName() + " " + initParm);
    return {};
  }
  zel::Error OnReady() override {
    Note("ready " + ObjName());
    HandleCommand(api::kCommandEcho, &EchoObject::OnEcho);
    HandleCommand(api::kCommandFail, [](const zel::IMessage&) {
      return zel::ReplyError(zel::Error("failure requested"));
    });
    HandleCommand(api::kCommandThrow, [](const zel::IMessage&) -> zel::Reply {
      throw std::runtime_error("thrown in handler");
    });
    HandleEvent(api::kEventNumber, [this](const zel::IMessage& m) {
      const int* n = zel::AnyCast<int>(m.GetData());
      if (n == nullptr) return zel::NoReply(zel::Error("data is not int"));
      Note(ObjName() + " got " + std::to_string(*n));
      return zel::NoReply();
    });
    HandleEvent(api::kEventRefuse,
                [](const zel::IMessage&) { return zel::NoReply(zel::Error("receiver refuses")); });
    return {};
  }
  zel::Error OnRun() override {
    Note("run " + ObjName());
    return {};
  }
  zel::Error OnStop() override {
    Note("stop " + ObjName());
    return {};
  }
  zel::Error OnShutdown() override {
    Note("shutdown " + ObjName());
    return {};
  }

 private:
  zel::Reply OnEcho(const zel::IMessage& m) {
    const std::string* text = zel::AnyCast<std::string>(m.GetData());
    if (text == nullptr) return zel::ReplyError(zel::Error("data is not string"));
    return zel::ReplyOk(Echo(*text));
  }
};

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<EchoObject>(); }

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace echo

void RegisterPlugin() {
  zel::RegisterPlugin(
      {.ID = "zeltest/plugins/alpha", .version = "1.0.0", .components = {echo::Component}});
}

}  // namespace zeltest::alpha
