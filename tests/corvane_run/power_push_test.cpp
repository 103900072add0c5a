// A power request (a long press of the console's power key, or command 1021
// through its route) pushes the power option to every WebSocket client and
// then stops the program's objects, which closes the connections. Each
// client must get the push before the close frame, every time. A try stops
// its program, so each one stages a program of its own.
#include "harness.h"

namespace corvane_run {
namespace {

constexpr uint32_t kTagPowerOption = 0x10130C;

// What one client saw until its connection ended.
struct Seen {
  std::vector<int64_t> options;  // the power options pushed, in order
  std::vector<uint32_t> tags;    // every frame's tag, in order
  std::string end;               // why reading ended
  int closeCode = 0;
};

Seen FollowUntilClosed(zeltest::WsClient& client, std::chrono::seconds timeout) {
  Seen seen;
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    auto got = client.Read(std::max(left, std::chrono::milliseconds(1)));
    if (!got.ok()) {
      seen.end = got.error().Text();
      break;
    }
    auto msg = uniform::Decode(Bytes(got->begin(), got->end()));
    if (!msg.ok()) continue;
    seen.tags.push_back(msg->Tag);
    if (msg->Tag != kTagPowerOption) continue;
    auto data = zel::json::Parse(msg->Data.AsString());
    seen.options.push_back(data.ok() ? (*data)["option"].AsInt() : -1);
  }
  seen.closeCode = client.CloseCode();
  return seen;
}

// A heartbeat and its answer: the connection is open on the server's side.
void Heartbeat(zeltest::WsClient& client) {
  model::DataChangeWarp hb;
  hb.Data = zel::json::Object{};
  auto frame = uniform::Encode(hb);
  ASSERT_TRUE(frame.ok());
  ASSERT_FALSE(client.Send(std::string(frame->begin(), frame->end())));
  auto got = client.Read(10s);
  ASSERT_TRUE(got.ok()) << got.error().Text();
}

TEST_F(CorvaneRun, PowerRequestsReachWebSocketClientsBeforeTheClose) {
  if (!g_run->systemService) GTEST_SKIP() << "servicehandler.trellum.system is not configured";
  enum class Way { kLongPress, kCommand };
  const struct {
    const char* name;
    Way way;
    int option;            // the option pushed
    const char* machine;   // the command that reaches the machine, "" none
  } tries[] = {
      {"long press 1", Way::kLongPress, 2, "systemctl poweroff"},
      {"long press 2", Way::kLongPress, 2, "systemctl poweroff"},
      {"long press 3", Way::kLongPress, 2, "systemctl poweroff"},
      {"command 1021, hard power-off", Way::kCommand, 1, ""},
      {"command 1021, reboot", Way::kCommand, 0, "systemctl reboot"},
  };
  int n = 0;
  for (const auto& t : tries) {
    SCOPED_TRACE(t.name);
    Staged r;
    StartAll(r, "power" + std::to_string(++n));
    ASSERT_TRUE(r.started) << r.failure << "\n" << r.Logs();

    // One client of a type on HTTP, one without a type (as the agents
    // connect) on HTTPS.
    zeltest::WsDialOptions secure;
    secure.tls = true;
    secure.caFile = (r.dir / "config/common/server.crt").string();
    auto typed = zeltest::WsClient::Dial(r.httpPort, std::string(kBase) + "/ws?client-type=0");
    auto agent = zeltest::WsClient::Dial(r.httpsPort, std::string(kBase) + "/ws", secure);
    ASSERT_TRUE(typed.ok()) << typed.error().Text();
    ASSERT_TRUE(agent.ok()) << agent.error().Text();
    Heartbeat(**typed);
    Heartbeat(**agent);

    const std::string base = "http://127.0.0.1:" + std::to_string(r.httpPort) + kBase;
    if (t.way == Way::kLongPress) {
      // Pressed and held: the program acts once it has seen five seconds.
      ASSERT_EQ(SimControl(r.simControlPort, "io 0 0").rfind("ok", 0), 0u);
    } else {
      const HttpReply reply = Request("PUT", base + "/trellum/system/power",
                                      "{\"option\":" + std::to_string(t.option) + "}");
      ASSERT_EQ(reply.error, "");
      EXPECT_EQ(ParseEnvelope(reply).code, 0) << reply.body;
    }
    for (auto* client : {typed->get(), agent->get()}) {
      const Seen seen = FollowUntilClosed(*client, 30s);
      ASSERT_FALSE(seen.options.empty())
          << "no power push before the end (" << seen.end << "), " << seen.tags.size()
          << " frames\n"
          << r.Logs();
      EXPECT_EQ(seen.options.front(), t.option);
      EXPECT_NE(seen.end.find("closed"), std::string::npos) << seen.end;
      EXPECT_EQ(seen.closeCode, 1000) << seen.end;
    }
    if (*t.machine) {
      EXPECT_TRUE(WaitFor({r.dir / "power.calls"}, t.machine, 10s, r.corvane))
          << Slurp(r.dir / "power.calls");
    }
    StopAll(r, HasFailure());  // a failed try keeps its directory and shows its logs
  }
}

}  // namespace
}  // namespace corvane_run
