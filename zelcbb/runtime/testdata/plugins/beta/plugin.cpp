// Test plugin "beta": components that use "alpha.echo" and the runtime.
#include "plugin.h"

#include <chrono>
#include <thread>

#include "../alpha/api/echo.h"
#include "../journal.h"
#include "zel/zel.h"

namespace zeltest::beta {
namespace {

using zeltest::alpha::echo::api::IEcho;
using zeltest::alpha::echo::api::kEventNumber;

constexpr std::string_view kClientID = "go.zeltest.beta.client";

class Client final : public zel::Component {
 public:
  zel::Inject<zeltest::alpha::echo::api::IEcho> Echo{this, "alpha.echo"};
  zel::Inject<zel::ICommandDispatcher> CommandDispatcher{this, "commandDispatcher"};
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};

 protected:
  zel::Error OnInit(const std::string& initParm) override {
    Note("init " + ObjName() + " " + initParm);
    return {};
  }
  zel::Error OnReady() override {
    auto logger = zel::GetLogger(kClientID, ObjName());
    if (!logger.ok()) return logger.error();
    logger_ = *logger;
    Note("ready " + ObjName() + " " + Echo->Echo("x"));
    HandleEvent(kEventNumber, [this](const zel::IMessage& m) {
      const int* n = zel::AnyCast<int>(m.GetData());
      if (n == nullptr) return zel::NoReply(zel::Error("data is not int"));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Note(ObjName() + " got " + std::to_string(*n));
      return zel::NoReply();
    });
    return {};
  }
  zel::Error OnRun() override {
    Note("run " + ObjName());
    logger_->Info("client run");
    return {};
  }
  zel::Error OnStop() override {
    Note("stop " + ObjName());
    logger_->Info("client stop");
    logger_->Debug("client debug line");
    return {};
  }

 private:
  zel::LoggerPtr logger_;
};

// Receives event 200 and command 300 and waits at the gate each time.
class Slow final : public zel::Component {
 protected:
  zel::Error OnReady() override {
    HandleCommand(300, [](const zel::IMessage&) {
      WaitGate(5000);
      return zel::ReplyOk();
    });
    HandleEvent(kEventNumber, [this](const zel::IMessage& m) {
      const int* n = zel::AnyCast<int>(m.GetData());
      if (n == nullptr) return zel::NoReply(zel::Error("data is not int"));
      WaitGate(5000);
      Note(ObjName() + " got " + std::to_string(*n));
      return zel::NoReply();
    });
    return {};
  }
};

class WrongType final : public zel::Component {
 public:
  zel::Inject<IEcho> Target{this, "beta.client"};
};

class Missing final : public zel::Component {
 public:
  zel::Inject<IEcho> Target{this, "alpha.missing"};
};

class FailReady final : public zel::Component {
 protected:
  zel::Error OnReady() override { return zel::Error("ready refused"); }
  zel::Error OnShutdown() override {
    Note("shutdown " + ObjName());
    return {};
  }
};

template <class T>
std::shared_ptr<zel::IMessageHandler> New() {
  return std::make_shared<T>();
}

}  // namespace

void RegisterPlugin() {
  zel::RegisterPlugin({.ID = "zeltest/plugins/beta",
                       .version = "1.0.0",
                       .components = {
                           {std::string(kClientID), "1.0.0", &New<Client>},
                           {"go.zeltest.beta.slow", "1.0.0", &New<Slow>},
                           {"go.zeltest.beta.wrongtype", "1.0.0", &New<WrongType>},
                           {"go.zeltest.beta.missing", "1.0.0", &New<Missing>},
                           {"go.zeltest.beta.failready", "1.0.0", &New<FailReady>},
                       }});
}

}  // namespace zeltest::beta
