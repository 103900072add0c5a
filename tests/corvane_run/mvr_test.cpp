// The MVR selection through the running corvane: the system routes reach the
// MVR service, which opens and closes the simulated console's MVR windows,
// follows its timing reports and pushes the input states and the on/off
// state to WebSocket clients.
#include "harness.h"

namespace corvane_run {
namespace {

constexpr uint32_t kTagStateList = 0x30032F;
constexpr uint32_t kTagState = 0x30032D;

// The simulator's MVR windows (0..2) as "window:source" words.
std::string MvrWindows(uint16_t control) {
  std::istringstream in(SimControl(control, "windows"));
  std::string out;
  for (std::string at, rect; in >> at;) {
    if (at == "none") break;
    in >> rect;
    if (at[0] >= '0' && at[0] <= '2') out += (out.empty() ? "" : " ") + at + " " + rect;
  }
  return out;
}

TEST_F(CorvaneRun, MvrRoutesSwitchTheWindowsAndFollowTimingReports) {
  const uint16_t sim = g_run->simControlPort;
  auto ws = zeltest::WsClient::Dial(g_run->httpPort, std::string(kBase) + "/ws");
  ASSERT_TRUE(ws.ok()) << ws.error().Text();
  auto put = [&](const std::string& path, const std::string& body) {
    return Request("PUT", Http("/trellum/system/" + path), body);
  };

  // The simulated inputs all have a signal at start: off, but available.
  EXPECT_EQ(Get(Http("/trellum/system/mvr-state-list")).body,
            R"({"code":0,"data":[1,1,1],"message":"ok"})");
  EXPECT_EQ(Get(Http("/trellum/system/mvr-active-state")).body,
            R"({"code":0,"data":{"MVRState":3},"message":"ok"})");
  EXPECT_EQ(NextPushOf(**ws, kTagState), R"({"MVRState":0})");

  // Enable: the lowest input in the main screen's MVR rectangle.
  EXPECT_EQ(put("mvr-window-enable", R"({"enable":1})").body,
            R"({"code":0,"data":null,"message":"ok"})");
  EXPECT_EQ(MvrWindows(sim), "0:0 960,540,960,540");
  EXPECT_EQ(put("mvr-src-switch", R"({"direction":1})").body,
            R"({"code":0,"data":{"MVRState":2},"message":"ok"})");
  EXPECT_EQ(MvrWindows(sim), "0:0 960,540,960,540 2:2 960,540,960,540");

  // Input 2 loses its signal: input 0 is shown, the FPGA's no-signal picture
  // is off, the states are pushed.
  ASSERT_EQ(SimControl(sim, "timing 2 0 0 0"), "ok\n");
  EXPECT_EQ(NextPushOf(**ws, kTagStateList), "[1,1,0]");
  EXPECT_EQ(Get(Http("/trellum/system/mvr-active-state")).body,
            R"({"code":0,"data":{"MVRState":0},"message":"ok"})");
  EXPECT_NE(SimControl(sim, "overlay").find("nosignal 0"), std::string::npos);

  // An MCU error: the switch fails with 500 and the selection stays.
  ASSERT_EQ(SimControl(sim, "error mcu 40000000 2"), "ok\n");
  Envelope failed = ParseEnvelope(put("mvr-src-switch", R"({"direction":2})"));
  ASSERT_EQ(SimControl(sim, "clear"), "ok\n");
  EXPECT_EQ(failed.code, 500);
  EXPECT_EQ(failed.message.rfind("switch mvr source failed, err: ", 0), 0u) << failed.message;
  EXPECT_EQ(Get(Http("/trellum/system/mvr-active-state")).body,
            R"({"code":0,"data":{"MVRState":0},"message":"ok"})");

  // Wrong body types: the parse failure, nothing sent.
  Envelope bad = ParseEnvelope(put("mvr-window-enable", R"({"enable":"1"})"));
  EXPECT_EQ(bad.code, 500);
  EXPECT_EQ(bad.data().AsInt(), 500);

  // Disable closes the three MVR windows.
  EXPECT_EQ(put("mvr-window-enable", R"({"enable":0})").body,
            R"({"code":0,"data":null,"message":"ok"})");
  EXPECT_EQ(MvrWindows(sim), "");
  ASSERT_EQ(SimControl(sim, "timing 2 1920 1080 6000"), "ok\n");
  EXPECT_EQ(NextPushOf(**ws, kTagStateList), "[1,1,1]");
  EXPECT_EQ(Get(Http("/trellum/system/mvr-active-state")).body,
            R"({"code":0,"data":{"MVRState":3},"message":"ok"})");
}

}  // namespace
}  // namespace corvane_run
