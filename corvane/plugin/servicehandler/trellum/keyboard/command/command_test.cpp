#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corvane/plugin/servicehandler/trellum/keyboard/command/api/command.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/manager.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/testing/fakes.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager {
namespace {

namespace t = corvane::servicehandler::trellum::keyboard::command::testing;
namespace model = corvane::protocol::model;
namespace config = corvane::protocol::config;

// Records the command codes registered.
class CommandRecorder final : public zel::ICommandDispatcher {
 public:
  std::vector<uint32_t> registered;
  zel::Error RegisterHandler(uint32_t code, std::string_view) override {
    registered.push_back(code);
    return {};
  }
  zel::Error UnregisterHandler(uint32_t, std::string_view) override { return {}; }
  zel::CommandPtr AllocCommand(uint32_t, zel::Any, std::string) override { return nullptr; }
  zel::Reply SendCommand(const zel::CommandPtr&, std::chrono::milliseconds) override {
    return zel::NoReply(zel::Error("not used"));
  }
};

// Keys 1 and 2 are Ctrl (5005) and screen 1 (1000) in key mode 1; together
// they are the combination 5005,1000 (Swap 5019). Key 3 has no action.
config::KeyConfig Panel() {
  config::KeyConfig cfg;
  auto& kb = cfg.Device.Keyboard;
  kb.KeyNumber = 96;
  kb.Function.Support = 1;
  config::Button ctrl;
  ctrl.ECKey = 1;
  ctrl.Functions = {{1, 1, 5005}};
  config::Button screen;
  screen.ECKey = 2;
  screen.Functions = {{1, 1, 1000}};
  kb.Function.Buttons = {ctrl, screen};
  config::Command swap;
  swap.Value = 5019;
  swap.Multi = 1;
  swap.Combination = "5005,1000";
  kb.Function.Commands = {swap};
  return cfg;
}

config::FeatureConfig Lid(int64_t support) {
  config::FeatureConfig f;
  f.Device.Caps.Support = support;
  f.Device.TypeName.CNName = "trellum";
  return f;
}

class CommandTest : public ::testing::Test {
 protected:
  void Make(std::optional<config::FeatureConfig> feature = Lid(1)) {
    dc = std::make_unique<t::RealDataCenter>(Panel(), feature);
    m = std::make_shared<Manager>();
    m->Mcu.Set(&mcu);
    m->DataCenter.Set(dc->get());
    m->Pusher.Set(&sink);
    m->Ostrand.Set(&sink);
    m->CommandDispatcher.Set(&commands);
    m->EventDispatcher.Set(&events);
    m->SetLogger(logger);
    m->SetObjectName(std::string(api::ObjectName));
  }
  zel::Reply System(uint32_t code) {
    return m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, code));
  }
  zel::Reply Keys(std::vector<model::KeyEvent> list) {
    return m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, api::EventKeyEvents, list));
  }
  void Service(int64_t id, bool action) {
    auto r = m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, api::EventServiceOpenClose,
                                                 model::OpenCloseService{id, action}));
    EXPECT_TRUE(r.ok());
  }

  t::LidMcu mcu;
  std::unique_ptr<t::RealDataCenter> dc;
  t::PushSink sink;
  CommandRecorder commands;
  corvane::testing::EventRecorder events;
  std::shared_ptr<corvane::testing::LineLogger> logger = std::make_shared<corvane::testing::LineLogger>();
  std::shared_ptr<Manager> m;
};

TEST_F(CommandTest, RegistersTheWholeTableInOrder) {
  Make();
  ASSERT_TRUE(System(zel::kSystemReady).ok());
  ASSERT_TRUE(System(zel::kSystemRun).ok());
  EXPECT_EQ(commands.registered, (std::vector<uint32_t>{1006, 1016, 1032, 1098, 1033, 1035, 1037,
                                                        1038, 1034, 1036, 1082, 1083}));
  EXPECT_EQ(events.registered,
            (std::vector<uint32_t>{1000, 0xF3020000, 1001, 1004, 1010, 10008, 1006, 0xF3010000,
                                   0xF1001000, 1008, 1009, 1013, 1012, 1014, 1023, 1017, 1024, 5001,
                                   1030, 1031, 1025}));
  struct Case {
    uint32_t type, code;
    const char* want;
  };
  for (const Case& c : {Case{zel::kMessageTypeCommand, 1034, "commandMessage code is not defined"},
                        Case{zel::kMessageTypeEvent, 1000, "eventMessage code is not defined"},
                        Case{zel::kMessageTypeEvent, 10008, "eventMessage code is not defined"},
                        Case{0x1234, 1, "message type is not defined"}}) {
    auto r = m->HandleMessage(*zel::AllocMessage(c.type, c.code));
    EXPECT_EQ(r.error().Text(), c.want) << c.code;
  }
  // The lid was read at run, the media-program keys refreshed (none bound).
  EXPECT_TRUE(m->GetCommon()->CapSupport.load());
  EXPECT_EQ(logger->Count("in keyboard command, capState is 1"), 1u);
  ASSERT_TRUE(System(zel::kSystemStop).ok());
  EXPECT_EQ(logger->Count("close t-bar light and close all screen success"), 1u);
}

TEST_F(CommandTest, KeyEventEntry) {
  Make();
  ASSERT_TRUE(System(zel::kSystemReady).ok());
  ASSERT_TRUE(System(zel::kSystemRun).ok());
  struct Case {
    const char* name;
    std::vector<model::KeyEvent> events;
    std::string error;          // the event's answer
    std::string action;         // the resolved action's log line, empty: none
    std::vector<std::string> displays;
  };
  const Case cases[] = {
      {"press shows the key pressed", {{1, 7}}, "", "key trigger action is 0",
       {R"([{"state":0,"key":1,"text":"","icon":""}])"}},
      {"release shows it normal", {{1, 5}}, "", "key trigger action is 0",
       {R"([{"state":1,"key":1,"text":"","icon":""}])"}},
      {"single click resolves in key mode 1", {{1, 1}}, "", "key trigger action is 5005", {}},
      {"a key without action is offered with 0", {{3, 1}}, "", "key trigger action is 0", {}},
      {"combination in configured order", {{1, 1}, {2, 1}}, "", "key trigger action is 5019", {}},
      {"combination in the other order", {{2, 1}, {1, 1}},
       "not found action with actionCombine[1000,5005]", "", {}},
      {"combination with a key without action", {{1, 1}, {3, 1}},
       "not found action with key[3], operation[1] ,mode[1]", "", {}},
      {"empty list", {}, "", "key trigger action is 0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger->Clear();
    sink.Clear();
    auto r = Keys(c.events);
    EXPECT_EQ(r.error().Text(), c.error);
    EXPECT_EQ(r.value(), nullptr);
    if (!c.action.empty()) EXPECT_EQ(logger->Count(c.action), 1u);
    EXPECT_EQ(sink.Of(common::PushKeyDisplays), c.displays);
  }
  auto bad = m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, 1001, std::string("x")));
  EXPECT_EQ(bad.error().Text(), "assert zel message to []model.KeyEvent failed");
}

TEST_F(CommandTest, GateAndSuppression) {
  Make();
  ASSERT_TRUE(System(zel::kSystemReady).ok());
  ASSERT_TRUE(System(zel::kSystemRun).ok());
  auto& gate = m->GetCommon()->keyEventState;
  struct Case {
    const char* name;
    std::function<void()> set, reset;
  };
  const Case gates[] = {
      {"panel locked", [&] { gate.PanelLocked = true; }, [&] { gate.PanelLocked = false; }},
      {"key self-check", [&] { gate.KeySelfCheckState = 1; }, [&] { gate.KeySelfCheckState = 0; }},
      {"lid closed", [&] { gate.CapState = 0; }, [&] { gate.CapState = 1; }},
  };
  for (const Case& c : gates) {
    SCOPED_TRACE(c.name);
    logger->Clear();
    sink.Clear();
    c.set();
    EXPECT_TRUE(Keys({{1, 7}}).ok());
    EXPECT_TRUE(sink.Pushes().empty());
    EXPECT_EQ(logger->Count("current device not support key event"), 1u);
    EXPECT_EQ(logger->Count("key trigger action"), 0u);
    c.reset();
  }
  // An aging test or the VRQ tool: resolved and shown, not offered.
  for (int64_t service : {7, 5}) {
    logger->Clear();
    sink.Clear();
    Service(service, true);
    EXPECT_TRUE(Keys({{1, 7}}).ok());
    EXPECT_EQ(sink.Of(common::PushKeyDisplays).size(), 1u);
    EXPECT_EQ(logger->Count("current state is aging test or open vrq"), 1u) << service;
    Service(service, false);
  }
  Service(1, false);
  EXPECT_FALSE(m->GetDevice()->MIDI().isOpenTessil.load());
  logger->Clear();
  EXPECT_TRUE(Keys({{1, 7}}).ok());
  EXPECT_EQ(logger->Count("current state is aging test or open vrq"), 0u);
}

TEST_F(CommandTest, StartReadsTheLid) {
  struct Case {
    const char* name;
    std::optional<config::FeatureConfig> feature;
    int lid;
    bool lidError;
    int64_t wantGate;  // CapState after run
    bool wantCapSupport;
    const char* log;
  };
  const Case cases[] = {
      {"lid closed closes the gate", Lid(1), 0, false, 0, true, "capState is 0"},
      {"no lid", Lid(0), 0, false, 1, false, "caps supported is 0"},
      {"lid unreadable", Lid(1), 0, true, 1, true, "getCapState err is "},
      {"no feature configuration", std::nullopt, 0, false, 1, false, "GetFeatureConfig err is "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mcu.lidLevel = c.lid;
    mcu.lidError = c.lidError;
    logger->Clear();
    Make(c.feature);
    ASSERT_TRUE(System(zel::kSystemReady).ok());
    ASSERT_TRUE(System(zel::kSystemRun).ok());
    EXPECT_EQ(m->GetCommon()->keyEventState.CapState.load(), c.wantGate);
    EXPECT_EQ(m->GetCommon()->CapSupport.load(), c.wantCapSupport);
    EXPECT_GE(logger->Count(c.log), 1u);
  }
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager
