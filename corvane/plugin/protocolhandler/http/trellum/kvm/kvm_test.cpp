// The KVM routes with a real runtime and web server on 127.0.0.1 and a
// stand-in KVM service that records what each command carries.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "corvane/common/protocol/model/kvm.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/protocolhandler/http/trellum/internal/testing/route_rig.h"
#include "corvane/plugin/protocolhandler/http/trellum/kvm/kvm.h"
#include "zel/json.h"

namespace corvane::protocolhandler::http::trellum::kvm {
namespace {

namespace t = corvane::protocolhandler::http::testing;
namespace testing = corvane::protocolhandler::http::trellum::testing;
namespace model = corvane::protocol::model;

using testing::Note;
using testing::Noted;
using testing::Seen;

class KVMService final : public zel::Component {
 protected:
  zel::Error OnReady() override {
    HandleCommand(1092, [](const zel::IMessage& m) {
      Seen<model::KVMPreset>(m);
      const auto* p = zel::AnyCast<model::KVMPreset>(m.GetData());
      if (p && p->KVMPresetInfo.Name == "full") {
        return zel::ReplyError(zel::Error("KVM preset count is max"));
      }
      model::KVMPreset out = p ? *p : model::KVMPreset{};
      out.ID = 3;
      return zel::ReplyOk(out);
    });
    HandleCommand(1093, [](const zel::IMessage& m) {
      Seen<model::KVMPreset>(m);
      return zel::ReplyOk(*zel::AnyCast<model::KVMPreset>(m.GetData()));
    });
    HandleCommand(1094, [](const zel::IMessage& m) {
      Seen<std::vector<int64_t>>(m);
      return zel::ReplyOk();
    });
    HandleCommand(1095, [](const zel::IMessage& m) {
      Seen<std::string>(m);
      return zel::ReplyOk(std::vector<model::KVMPreset>{});
    });
    HandleCommand(1096, [](const zel::IMessage& m) {
      Seen<model::ActiveKVMPresetDto>(m);
      return zel::ReplyError(zel::Error("kvm preset not exist"));
    });
    HandleCommand(1097, [](const zel::IMessage& m) {
      Note(m, m.GetData().has_value() ? "data" : "none");
      return zel::ReplyError(116, zel::Error("mvr source is empty"));
    });
    HandleCommand(1098, [](const zel::IMessage& m) {
      Seen<std::string>(m);
      return zel::ReplyOk(model::MediaKeyState{2});
    });
    return {};
  }
};

std::shared_ptr<zel::IMessageHandler> NewService() { return std::make_shared<KVMService>(); }

class KVMRoutesTest : public testing::RouteRigTest {
 protected:
  static void SetUpTestSuite() {
    StartRig({"go.test.kvm", "1.0.0", &NewService}, "test.kvm", Component,
             "protocolhandler.http.trellum.kvm", "/tessil/v1/corvane/media/");
  }
};

constexpr const char* kSrc = "[protocolhandler.http.trellum.kvm] ";

TEST_F(KVMRoutesTest, EveryRouteSendsItsCommandAndAnswersTheReply) {
  struct Case {
    std::string method, path, body, answer, sent;
  };
  const std::string s = kSrc;
  const std::string preset =
      R"({"id":0,"active":1,"poolIndex":0,"name":"A","source":0,"mainScreenIndex":1,"mediaScreens":[{"id":0,"presetID":0,"screenIndex":1,"screenWidth":1920,"screenHeight":1080}]})";
  const std::string added =
      R"({"id":3,"active":1,"poolIndex":0,"name":"A","source":0,"mainScreenIndex":1,"mediaScreens":[{"id":0,"presetID":0,"screenIndex":1,"screenWidth":1920,"screenHeight":1080}]})";
  const std::vector<Case> cases = {
      {"POST", "kvm-preset", preset, R"({"code":0,"data":)" + added + R"(,"message":"ok"})",
       "1092 " + s + preset},
      {"POST", "kvm-preset", R"({"name":"full"})",
       R"({"code":500,"data":{},"message":"KVM preset count is max"})", ""},
      {"PUT", "kvm-preset", added, R"({"code":0,"data":)" + added + R"(,"message":"ok"})",
       "1093 " + s + added},
      {"DELETE", "kvm-preset", "[2,5]", R"({"code":0,"data":null,"message":"ok"})",
       "1094 " + s + "[2,5]"},
      {"GET", "kvm-preset", "", R"({"code":0,"data":[],"message":"ok"})", "1095 " + s + R"("")"},
      {"PUT", "kvm-preset-active", R"({"id":9,"active":1})",
       R"({"code":500,"data":{},"message":"kvm preset not exist"})",
       "1096 " + s + R"({"id":9,"active":1})"},
      {"GET", "media-state", "", R"({"code":0,"data":{"state":2},"message":"ok"})",
       "1098 " + s + R"("")"},
      {"PUT", "media-onOff", "", R"({"code":116,"data":{},"message":"mvr source is empty"})",
       "1097 " + s + "none"},
  };
  for (const auto& c : cases) {
    auto r = Call(c.method, c.path, c.body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.answer) << c.method << " " << c.path;
    if (!c.sent.empty()) EXPECT_EQ(Last(), c.sent) << c.method << " " << c.path;
  }
}

TEST_F(KVMRoutesTest, BodiesThatDoNotParseSendNothing) {
  for (const auto& [method, path, body] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"DELETE", "kvm-preset", ""},
           {"DELETE", "kvm-preset", R"({"ids":[2]})"},
           {"POST", "kvm-preset", R"({"active":"yes"})"},
           {"PUT", "kvm-preset", "[1]"},
           {"PUT", "kvm-preset-active", "{"}}) {
    const size_t before = SeenCount();
    auto r = Call(method, path, body);
    EXPECT_NE(r.body.find(R"("code":4,"data":{},"message":)"), std::string::npos)
        << method << " " << path << ": " << r.body;
    EXPECT_EQ(SeenCount(), before) << path << " sent a command";
  }
}

}  // namespace
}  // namespace corvane::protocolhandler::http::trellum::kvm
