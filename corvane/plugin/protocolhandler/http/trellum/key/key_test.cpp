// The key routes end to end: a real runtime from a zel.toml, the web server
// on 127.0.0.1, a stand-in keyboard service that answers the commands and
// records the events, and requests from a real HTTP client.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/common/protocol/model/panel.h"
#include "corvane/common/protocol/udp/frame.h"
#include "corvane/plugin/protocolhandler/http/fiber/plugin.h"
#include "corvane/plugin/protocolhandler/http/route/testing/testing.h"
#include "corvane/plugin/protocolhandler/http/trellum/key/internal/manager/manager.h"
#include "corvane/plugin/protocolhandler/http/trellum/key/key.h"
#include "zel/json.h"

namespace corvane::protocolhandler::http::trellum::key::internal::manager {
namespace {

namespace t = corvane::protocolhandler::http::testing;
namespace model = corvane::protocol::model;
namespace pudp = corvane::protocol::udp;

// What the stand-in received: "code source data" per command or event.
std::mutex gMu;
std::vector<std::string> gSeen;

void Note(const std::string& kind, const zel::IMessage& m, const std::string& data) {
  std::lock_guard lock(gMu);
  gSeen.push_back(kind + " " + std::to_string(m.GetCode()) + " [" + m.GetSource() + "] " + data);
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint8_t b : bytes) out += zel::Format("%02x", b);
  return out;
}

// Answers the key commands as the keyboard service will, and records the
// posted events.
class KeyService final : public zel::Component {
 protected:
  zel::Error OnReady() override {
    HandleCommand(1016, [](const zel::IMessage& m) {
      const auto* mode = zel::AnyCast<model::FuncModeType>(m.GetData());
      Note("cmd", m, mode ? std::to_string(static_cast<int64_t>(*mode)) : "?");
      if (mode && *mode == static_cast<model::FuncModeType>(9)) {
        return zel::ReplyError(zel::Error("invalid key mode 9"));
      }
      return zel::ReplyOk();
    });
    HandleCommand(1032, [](const zel::IMessage& m) {
      const auto* a = zel::AnyCast<model::Attributes>(m.GetData());
      Note("cmd", m, a ? zel::json::Marshal(*a) : "?");
      return a ? zel::ReplyOk(*a) : zel::ReplyError(zel::Error("bad data"));
    });
    HandleCommand(1006, [](const zel::IMessage& m) {
      const auto* d = zel::AnyCast<model::TrellumDataChange>(m.GetData());
      Note("cmd", m, d ? d->SN : "?");
      return zel::ReplyOk();
    });
    HandleCommand(1033, [](const zel::IMessage& m) {
      const auto* b = zel::AnyCast<model::BarCalibrationInfo>(m.GetData());
      Note("cmd", m, b ? zel::json::Marshal(*b) : "?");
      return zel::ReplyOk(zel::json::Value(zel::json::Object{}));
    });
    HandleCommand(1037, [](const zel::IMessage& m) {
      Note("cmd", m, "");
      return zel::ReplyOk(model::TBarReportData{.Direction = 1, .Percent = 50});
    });
    HandleCommand(1035, [](const zel::IMessage& m) {
      Note("cmd", m, "");
      return zel::ReplyOk(model::CapStateReport{model::CapOpen});
    });
    HandleCommand(1038, [](const zel::IMessage& m) {
      Note("cmd", m, "");
      return zel::Reply(zel::MakeReply(500));  // a failure code without an error
    });
    HandleCommand(1036, [](const zel::IMessage& m) {
      const auto* l = zel::AnyCast<std::vector<model::BarPosition>>(m.GetData());
      Note("cmd", m, l ? zel::json::Marshal(*l) : "?");
      return zel::ReplyOk();
    });
    HandleEvent(0x60000, [](const zel::IMessage& m) {
      const auto* f = zel::AnyCast<pudp::Frame>(m.GetData());
      Note("event", m, f && f->RequestBody.size() == 1 ? Hex(f->RequestBody[0].Data) : "?");
      return zel::NoReply();
    });
    HandleEvent(1001, [](const zel::IMessage& m) {
      const auto* l = zel::AnyCast<std::vector<model::KeyEvent>>(m.GetData());
      Note("event", m, l ? zel::json::Marshal(*l) : "?");
      return zel::NoReply();
    });
    return {};
  }
};

std::shared_ptr<zel::IMessageHandler> NewService() { return std::make_shared<KeyService>(); }

class KeyRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fiber::RegisterPlugin();
    (void)zel::RegisterPlugin({.ID = "test",
                               .version = "1.0.0",
                               .components = {{"go.test.keys", "1.0.0", &NewService}, Component}});
    dir_ = new t::TempDir;
    t::EnterWorkDir(*dir_);
    t::SetWebEnv(dir_->path() + "/web");
    runtime_ = new t::Runtime;
    zel::Error err = runtime_->Start(
        *dir_, t::Object("go.test.keys", "test.keys") +
                   t::Object("go.corvane.protocolhandler.http.trellum.key",
                             "protocolhandler.http.trellum.key") +
                   t::Object("go.corvane.protocolhandler.http.fiber.fiberserver",
                             "protocolhandler.http.fiber.fiberserver",
                             R"({"requestLogPath":")" + dir_->path() + R"(/request.log"})"));
    ASSERT_FALSE(err) << err.Text();
    base_ = t::BaseURL() + "/tessil/v1/corvane/trellum/";
  }
  static void TearDownTestSuite() {
    delete runtime_;
    delete dir_;
  }
  static inline t::TempDir* dir_ = nullptr;
  static inline t::Runtime* runtime_ = nullptr;
  static inline std::string base_;
};

const std::string kAllUp(64, 'f');
// The bitmap with these bytes changed.
std::string Bitmap(std::vector<std::pair<int, std::string>> bytes) {
  std::string out = kAllUp;
  for (const auto& [i, b] : bytes) out.replace(static_cast<size_t>(i) * 2, 2, b);
  return out;
}

TEST_F(KeyRoutesTest, EveryRoute) {
  const std::string src = "[protocolhandler.http.trellum.key] ";
  const std::string ok = R"({"code":0,"data":{},"message":"ok"})";
  const std::string inlineFailed = R"({"code":500,"data":{},"message":"failed"})";
  struct Case {
    std::string name, method, path, body;
    std::string want;                // the envelope
    std::vector<std::string> seen;   // what reached the stand-in
  };
  const std::vector<Case> cases = {
      {"key mode", "PUT", "key-mode", R"({"mode":2,"other":7})",
       R"({"code":0,"data":null,"message":"ok"})", {"cmd 1016 " + src + "2"}},
      {"key mode refused by the service", "PUT", "key-mode", R"({"mode":9})", inlineFailed,
       {"cmd 1016 " + src + "9"}},
      {"key mode without mode", "PUT", "key-mode", R"({"level":2})", inlineFailed, {}},
      {"key mode as a text", "PUT", "key-mode", R"({"mode":"2"})", inlineFailed, {}},
      {"test press", "PUT", "key/test-press", "[0, 9, 255]", ok,
       {"event 393216 " + src + Bitmap({{0, "fe"}, {1, "fd"}, {31, "7f"}})}},
      {"test press, out of range and repeated", "PUT", "key/test-press", "[300, -1, 3, 3]", ok,
       {"event 393216 " + src + Bitmap({{0, "f7"}})}},
      {"test press of 3 and 5", "PUT", "key/test-press", "[3, 5]", ok,
       {"event 393216 " + src + Bitmap({{0, "d7"}})}},
      {"then of 5 alone releases 3", "PUT", "key/test-press", "[5]", ok,
       {"event 393216 " + src + Bitmap({{0, "df"}})}},
      {"test press, nothing", "PUT", "key/test-press", "[]", ok, {"event 393216 " + src + kAllUp}},
      {"test press, not a list", "PUT", "key/test-press", R"({"a":1})",
       R"({"code":500,"data":{},"message":"failed"})", {}},
      {"test up", "PUT", "key/test-up", "", ok, {"event 393216 " + src + kAllUp}},
      {"test, released wins", "PUT", "key/test", R"({"pressKey":[7],"upKey":[5]})", ok,
       {"event 393216 " + src + kAllUp}},
      {"test, pressed", "PUT", "key/test", R"({"pressKey":[7,8]})", ok,
       {"event 393216 " + src + Bitmap({{0, "7f"}, {1, "fe"}})}},
      {"test, both empty", "PUT", "key/test", R"({"pressKey":[],"upKey":[]})",
       R"({"code":500,"data":{},"message":"missing pressKey or upKey"})", {}},
      {"key action", "PUT", "key/action", R"([{"key":3,"type":1},{"key":4,"type":1}])", ok,
       {"event 1001 " + src + R"([{"key":3,"type":1},{"key":4,"type":1}])"}},
      {"key action, not a list", "PUT", "key/action", "7", inlineFailed, {}},
      {"midi binding", "POST", "midi/binding", R"({"attributes":[{"unique":"k1","type":1}]})",
       R"({"code":0,"data":{"attributes":[{"unique":"k1","type":1}]},"message":"ok"})",
       {"cmd 1032 " + src + R"({"attributes":[{"unique":"k1","type":1}]})"}},
      {"data change", "PUT", "data-change", R"({"sn":"SN1","mode":"en"})",
       R"({"code":0,"data":null,"message":"ok"})", {"cmd 1006 " + src + "SN1"}},
      {"bar calibration, empty sender", "PUT", "bar-calibration",
       R"({"id":0,"signal":3,"tolerance":9})", ok,
       {"cmd 1033 [] " + std::string(R"({"id":0,"signal":3,"tolerance":9})")}},
      {"t-bar position, empty sender", "GET", "midi/tbar-position", "",
       R"({"code":0,"data":{"direction":1,"percent":50},"message":"ok"})", {"cmd 1037 [] "}},
      {"lid, empty sender", "GET", "midi/cap-state", "",
       R"({"code":0,"data":{"state":1},"message":"ok"})", {"cmd 1035 [] "}},
      {"t-bar tolerance, a failure code fails", "GET", "midi/tbar-tolerance", "",
       R"({"code":500,"data":{},"message":"failed"})", {"cmd 1038 " + src}},
      {"bar positions", "PUT", "midi/bar-position", R"([{"unique":"f1","value":40}])",
       R"({"code":0,"data":null,"message":"ok"})",
       {"cmd 1036 " + src + R"([{"unique":"f1","value":40}])"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(gMu);
      gSeen.clear();
    }
    t::Request r;
    r.method = c.method;
    r.url = base_ + c.path;
    r.body = c.body;
    if (!c.body.empty()) r.headers.push_back("Content-Type: application/json");
    t::Response resp = t::Send(r);
    ASSERT_EQ(resp.error, "");
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.body, c.want);
    // Posted events are delivered on the receiver's own queue.
    t::WaitFor([&] {
      std::lock_guard lock(gMu);
      return gSeen.size() >= c.seen.size();
    });
    std::lock_guard lock(gMu);
    EXPECT_EQ(gSeen, c.seen);
  }
}

TEST(KeyStateBitmap, BitZeroIsPressed) {
  auto b = PressKeys({0, 9, 255, 256, -3});
  EXPECT_EQ(b[0], 0xFE);
  EXPECT_EQ(b[1], 0xFD);
  EXPECT_EQ(b[31], 0x7F);
  for (int i = 2; i < 31; ++i) EXPECT_EQ(b[i], 0xFF);
  auto frame = KeyStateFrame(b);
  ASSERT_EQ(frame.RequestBody.size(), 1u);
  EXPECT_EQ(frame.RequestBody[0].CommandCode, 0u);
  EXPECT_EQ(frame.RequestBody[0].Data.size(), 32u);
}

}  // namespace
}  // namespace corvane::protocolhandler::http::trellum::key::internal::manager
