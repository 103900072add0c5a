// The function keys and the MIDI section through the running corvane: key
// modes and their rollback, the modifiers, the panel lock from the selected
// device's funcs; the simulated console's T-bar pushed while the control
// client is closed, the direction sent at the end, a stale sequence dropped;
// the calibration route, MIDI bindings with their lights, knobs, the fader
// take-over and the lid. A run of its own, in a network namespace, sends
// Take, Cut and the T-bar to simulated devices over HTTP and HTTPS.
#include "corvane/common/protocol/udp/frame.h"
#include "harness.h"
#include "sim/device/device.h"

namespace corvane_run {
namespace {

constexpr uint32_t kDisplays = 0x101301;
constexpr uint32_t kCommand = 0x101307;
constexpr uint32_t kTBar = 0x101304;
constexpr uint32_t kMIDI = 0x10031C;
constexpr uint32_t kCap = 0x101341;

// A WebSocket client of a type (none: an agent) that keeps every frame.
class Client {
 public:
  explicit Client(uint16_t port, const std::string& query = "?client-type=2") {
    auto c = zeltest::WsClient::Dial(port, std::string(kBase) + "/ws" + query);
    if (c.ok()) ws_ = std::move(*c);
  }
  ~Client() {
    if (ws_) ws_->Close();
  }
  bool ok() const { return ws_ != nullptr; }
  // Waits for a frame of `tag` whose data contains `part` (taking it out of
  // those seen); false after `timeout`.
  bool Expect(uint32_t tag, const std::string& part, std::chrono::milliseconds timeout = 5s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (size_t i = 0; i < seen_.size(); ++i) {
        if (seen_[i].first == tag && seen_[i].second.find(part) != std::string::npos) {
          seen_.erase(seen_.begin() + static_cast<long>(i));
          return true;
        }
      }
      const auto left = until - std::chrono::steady_clock::now();
      if (left <= 0ms || !ws_) return false;
      Read(std::chrono::duration_cast<std::chrono::milliseconds>(left));
    }
  }
  // The data of the frames of `tag` arriving within `wait`.
  std::vector<std::string> Of(uint32_t tag, std::chrono::milliseconds wait = 300ms) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) Read(until - std::chrono::steady_clock::now());
    std::vector<std::string> out;
    for (const auto& [t, d] : seen_) {
      if (t == tag) out.push_back(d);
    }
    return out;
  }
  void Clear() {
    (void)Of(0, 100ms);
    seen_.clear();
  }
  zel::Error Send(uint32_t tag, const std::string& json) {
    model::DataChangeWarp msg;
    msg.Tag = tag;
    auto data = zel::json::Parse(json);
    if (!data.ok()) return data.error();
    msg.Data = *data;
    auto frame = uniform::Encode(msg);
    if (!frame.ok()) return frame.error();
    return ws_->Send(std::string(frame->begin(), frame->end()));
  }

 private:
  void Read(std::chrono::steady_clock::duration left) {
    auto got = ws_->Read(std::max(std::chrono::milliseconds(1),
                                  std::chrono::duration_cast<std::chrono::milliseconds>(left)));
    if (!got.ok()) return;
    auto msg = uniform::Decode(Bytes(got->begin(), got->end()));
    if (msg.ok()) seen_.emplace_back(msg->Tag, msg->Data.IsString() ? msg->Data.AsString() : "?");
  }
  std::unique_ptr<zeltest::WsClient> ws_;
  std::vector<std::pair<uint32_t, std::string>> seen_;
};

std::string Sim(const std::string& command) { return SimControl(g_run->simControlPort, command); }

HttpReply Route(const std::string& method, const std::string& route, const std::string& body = "") {
  return Request(method, "http://127.0.0.1:" + std::to_string(g_run->httpPort) + kBase + "/trellum/" + route, body);
}

// Single-key events of the key-action route.
HttpReply KeyAction(int key, int type = 1) {
  return Route("PUT", "key/action", "[{\"key\":" + std::to_string(key) + ",\"type\":" + std::to_string(type) + "}]");
}

std::string Funcs(int lockState) {
  return R"("funcs":[{"funcId":5000,"funcName":"Save","icon":"","state":0},)"
         R"({"funcId":5001,"funcName":"Del","icon":"","state":0},)"
         R"({"funcId":5006,"funcName":"Lock","icon":"","state":)" +
         std::to_string(lockState) + "}]";
}

// A bar report with its own sequence number, as the MIDI MCU sends it.
std::string RawBarReport(uint16_t seq, uint8_t index, uint16_t adc) {
  namespace pudp = corvane::protocol::udp;
  pudp::Frame frame;
  frame.Head.FrameSeqNumber = seq;
  frame.Head.FrameType = 1;
  frame.FrameBody.Mix = static_cast<uint8_t>((1u << pudp::ReportBit) | pudp::DeviceTypeOfMCU);
  frame.FrameBody.DeviceType = pudp::DeviceTypeOfMCU;
  frame.FrameBody.DeviceIndex = pudp::DeviceIndexOfMIDIMCU;
  pudp::FrameRequestBody body;
  body.CommandCode = 0xF3020000;
  body.Data = {index, static_cast<uint8_t>(adc & 0xFF), static_cast<uint8_t>(adc >> 8)};
  frame.RequestBody.push_back(body);
  auto bytes = pudp::EncodeUDPFrame(frame);
  if (!bytes.ok()) return "";
  std::swap((*bytes)[0], (*bytes)[1]);  // the processors' delimiter
  std::string hex = "raw";
  for (uint8_t b : *bytes) hex += zel::Format(" %02x", static_cast<int64_t>(b));
  return hex;
}

// The reports use a language mode of their own ("zh"), so that a later
// test's first "en" report is a change of language.
TEST_F(CorvaneRun, FunctionKeysModesModifiersAndPanelLock) {
  Client ws(g_run->httpPort);
  ASSERT_TRUE(ws.ok());
  ASSERT_EQ(Route("PUT", "data-change", R"({"sn":"SN-F","mode":"zh",)" + Funcs(0) + "}").status, 200);
  EXPECT_TRUE(ws.Expect(kDisplays, R"({"state":607,"key":88,"text":"Save","icon":""})"));
  // The control client hears that the panel is not locked.
  EXPECT_TRUE(ws.Expect(kCommand, R"({"key":0,"command":5024,"payload":null})"));

  ASSERT_EQ(KeyAction(89).status, 200);  // Del
  EXPECT_TRUE(ws.Expect(kDisplays, R"([{"state":605,"key":89,"text":"Del","icon":""}])"));
  ASSERT_EQ(KeyAction(88).status, 200);  // Save: armed, the delete disarmed
  EXPECT_TRUE(ws.Expect(kDisplays, R"([{"state":608,"key":88,"text":"Save","icon":""}])"));
  EXPECT_TRUE(ws.Expect(kDisplays, R"([{"state":604,"key":89,"text":"Del","icon":""}])"));

  // Ctrl held: the effect time key sends LayerEffectTimeMinus.
  KeyAction(91, 1);
  KeyAction(94);
  EXPECT_TRUE(ws.Expect(kCommand, R"("command":5012)"));
  KeyAction(91, 5);
  KeyAction(94);
  EXPECT_TRUE(ws.Expect(kCommand, R"("command":5010)"));

  // The key-mode route: the numeric mode, a rollback, an illegal mode.
  auto mode = [](int m) { return ParseEnvelope(Route("PUT", "key-mode", "{\"mode\":" + std::to_string(m) + "}")); };
  EXPECT_EQ(mode(4).code, 0);
  EXPECT_TRUE(ws.Expect(kDisplays, R"({"state":9999,"key":100,"text":"","icon":""})"));
  ws.Clear();
  KeyAction(94);  // no function of key 94 in the numeric mode
  EXPECT_TRUE(ws.Of(kCommand).empty());
  EXPECT_EQ(mode(0).code, 0);  // back to the layer mode
  KeyAction(94);
  EXPECT_TRUE(ws.Expect(kCommand, R"("command":5010)"));
  EXPECT_EQ(mode(9).code, 500);

  // LockPanel's func at state 1 closes the gate: keys are not even shown.
  ASSERT_EQ(Route("PUT", "data-change", R"({"sn":"SN-F","mode":"zh",)" + Funcs(1) + "}").status, 200);
  EXPECT_TRUE(ws.Expect(kDisplays, R"({"state":628,"key":95,"text":"Lock","icon":""})"));
  ws.Clear();
  ASSERT_EQ(Sim("key 12"), "ok\n");
  ASSERT_EQ(Sim("key"), "ok\n");
  EXPECT_TRUE(ws.Of(kDisplays, 500ms).empty());
  ASSERT_EQ(Route("PUT", "data-change", R"({"sn":"SN-F","mode":"zh",)" + Funcs(0) + "}").status, 200);
  EXPECT_TRUE(ws.Expect(kCommand, R"("command":5024)"));
  ASSERT_EQ(Sim("key 12"), "ok\n");
  EXPECT_TRUE(ws.Expect(kDisplays, R"([{"state":0,"key":12,"text":"","icon":""}])"));
  ASSERT_EQ(Sim("key"), "ok\n");
  // The panel as it was: the save disarmed, no device selected.
  KeyAction(88);
  EXPECT_TRUE(ws.Expect(kDisplays, R"([{"state":607,"key":88,"text":"Save","icon":""}])"));
  ASSERT_EQ(Route("PUT", "data-change", R"({"sn":"","mode":"zh"})").status, 200);
}

TEST_F(CorvaneRun, TBarPushedWhileTheControlClientIsClosed) {
  Client ws(g_run->httpPort, "?client-type=0");
  Client agent(g_run->httpPort, "");
  ASSERT_TRUE(ws.ok() && agent.ok());
  ASSERT_FALSE(agent.Send(0x10131D, R"({"serviceId":1,"action":false})"));
  ASSERT_TRUE(WaitFor({g_run->dir / "log/corvane.log"}, "receive service is {ServiceID:1 Action:false}", 5s, -1))
      << Slurp(g_run->dir / "log/corvane.log").substr(0, 0);
  // The default calibration: 400 is the bottom, 3800 the top.
  for (const char* adc : {"400", "2100", "3800"}) ASSERT_EQ(Sim(std::string("bar 0 ") + adc), "ok\n");
  EXPECT_TRUE(ws.Expect(kTBar, R"({"direction":1,"percent":0})"));
  EXPECT_TRUE(ws.Expect(kTBar, R"({"direction":1,"percent":50})"));
  EXPECT_TRUE(ws.Expect(kTBar, R"({"direction":1,"percent":100})"));
  // A second after the end the MCU hears the new direction.
  EXPECT_TRUE(zeltest::Eventually([] { return Sim("state").find("tbar lock 0:2") != std::string::npos; }, 3s))
      << Sim("state");
  // A stale sequence number is dropped.
  ws.Clear();
  ASSERT_EQ(Sim(RawBarReport(60000, 0, 1250)), "ok\n");
  ASSERT_EQ(Sim(RawBarReport(59995, 0, 2100)), "ok\n");
  ASSERT_EQ(Sim("bar 0 2950"), "ok\n");
  EXPECT_EQ(ws.Of(kTBar, 1s), (std::vector<std::string>{R"({"direction":2,"percent":75})",
                                                         R"({"direction":2,"percent":25})"}));
  ASSERT_FALSE(agent.Send(0x10131D, R"({"serviceId":1,"action":true})"));
}

TEST_F(CorvaneRun, CalibrationBindingsKnobsTakeOverAndLid) {
  auto calibrate = [](int signal) {
    return ParseEnvelope(Route("PUT", "bar-calibration", "{\"id\":0,\"signal\":" + std::to_string(signal) + "}"));
  };
  auto sequence = [&](const std::string& bottom, const std::string& top, int nBottom, int nTop) {
    EXPECT_EQ(calibrate(2).code, 0);
    Envelope last;
    Sim("bar 0 " + bottom);
    for (int i = 0; i < nBottom; ++i) last = calibrate(0);
    Sim("bar 0 " + top);
    for (int i = 0; i < nTop; ++i) last = calibrate(1);
    return last;
  };
  EXPECT_EQ(sequence("300", "3900", 3, 3).code, 0);
  EXPECT_NE(Sim("state").find("calibration 0:3800/400"), std::string::npos) << Sim("state");
  // Refused: a travel too short, six samples without three at each end.
  EXPECT_EQ(sequence("2000", "2100", 3, 3).code, 500);
  EXPECT_EQ(sequence("300", "3900", 4, 2).code, 500);
  EXPECT_NE(Sim("state").find("calibration 0:3800/400"), std::string::npos) << Sim("state");
  // An id the MCU cannot address is refused at every step: bar 0 (where 256
  // would land) keeps its travel.
  for (int id : {256, -1}) {
    SCOPED_TRACE(id);
    auto step = [id](int signal) {
      return ParseEnvelope(Route("PUT", "bar-calibration",
                                 R"({"id":)" + std::to_string(id) + R"(,"signal":)" + std::to_string(signal) + "}"));
    };
    EXPECT_EQ(step(2).code, 500);
    Sim("bar 0 300");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(step(0).code, 500);
    Sim("bar 0 3000");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(step(1).code, 500);
    EXPECT_TRUE(WaitFor({g_run->dir / "log/corvane.log"}, "bar id " + std::to_string(id) + " is out of range 0-255",
                        5s, g_run->corvane));
  }
  EXPECT_NE(Sim("state").find("calibration 0:3800/400"), std::string::npos) << Sim("state");
  EXPECT_EQ(ParseEnvelope(Route("GET", "midi/tbar-tolerance")).data()["tolerance"].AsInt(), 0);

  // The lights the bindings show, stored as a client set them.
  ASSERT_EQ(ParseEnvelope(Route("PUT", "peripheral/light",
                                R"([{"lightType":4,"index":1,"onOff":1,"brightness":50,"color":{"R":1,"G":2,"B":3}},)"
                                R"({"lightType":4,"index":2,"onOff":1,"brightness":60,"color":{"R":4,"G":5,"B":6}},)"
                                R"({"lightType":5,"index":1,"onOff":1,"brightness":70,"color":{"R":7,"G":8,"B":9}},)"
                                R"({"lightType":5,"index":2,"onOff":1,"brightness":80,"color":{"R":9,"G":9,"B":9}},)"
                                R"({"lightType":5,"index":3,"onOff":1,"brightness":90,"color":{"R":9,"G":9,"B":9}}])"))
                .code,
            0);
  const HttpReply bound = Route("POST", "midi/binding",
                                R"({"attributes":[{"unique":"k1","type":2},{"unique":"k2","type":2},)"
                                R"({"unique":"f1","type":1}]})");
  EXPECT_EQ(bound.body,
            R"({"code":0,"data":{"attributes":[{"unique":"k1","type":1},{"unique":"k2","type":1},)"
            R"({"unique":"f1","type":2}]},"message":"ok"})");
  const std::string lights = Sim("lights");
  for (const char* want : {"1:0 50 1,2,3", "1:1 60 4,5,6", "1:2 70 7,8,9", "1:3 0 0,0,0", "1:4 0 0,0,0"}) {
    EXPECT_NE(lights.find(want), std::string::npos) << want << " in " << lights;
  }

  Client ws(g_run->httpPort, "?client-type=0");
  ASSERT_TRUE(ws.ok());
  ASSERT_EQ(Sim("knob 1 3 1000"), "ok\n");
  ASSERT_EQ(Sim("knob 1 3 1012"), "ok\n");
  EXPECT_TRUE(ws.Expect(kMIDI, R"({"unique":"k1","value":0.1,"type":1,"frameValue":3})"));

  // Take-over: the fader held at 60 by the client, physically at 20.
  ASSERT_EQ(Sim("bar 1 820"), "ok\n");
  EXPECT_TRUE(ws.Expect(kMIDI, R"({"unique":"f1","value":20,"type":2,"frameValue":0})"));
  EXPECT_EQ(ParseEnvelope(Route("PUT", "midi/bar-position", R"([{"unique":"f1","value":60}])")).code, 0);
  EXPECT_TRUE(zeltest::Eventually([] { return Sim("state").find("take-over 1:0/60") != std::string::npos; }, 3s))
      << Sim("state");
  ws.Clear();
  for (const char* adc : {"1229", "2048", "2663"}) ASSERT_EQ(Sim(std::string("bar 1 ") + adc), "ok\n");
  EXPECT_EQ(ws.Of(kMIDI, 1s), std::vector<std::string>{R"({"unique":"f1","value":65,"type":2,"frameValue":0})"});
  EXPECT_NE(Sim("state").find("take-over 1:1/65"), std::string::npos) << Sim("state");

  // The lid: closed dims the MIDI lights and locks the T-bar, keys and knobs
  // are ignored; open restores both.
  Client keys(g_run->httpPort);
  ws.Clear();
  ASSERT_EQ(Sim("io 1 0"), "ok\n");
  EXPECT_TRUE(ws.Expect(kCap, R"({"state":0})"));
  EXPECT_NE(Sim("lights").find("1:0 1 1,2,3"), std::string::npos) << Sim("lights");
  EXPECT_NE(Sim("state").find("tbar lock 0:3"), std::string::npos) << Sim("state");
  EXPECT_EQ(ParseEnvelope(Route("GET", "midi/cap-state")).data()["state"].AsInt(), 0);
  keys.Clear();
  ASSERT_EQ(Sim("key 12"), "ok\n");
  ASSERT_EQ(Sim("key"), "ok\n");
  ASSERT_EQ(Sim("knob 1 3 2000"), "ok\n");
  EXPECT_TRUE(keys.Of(kDisplays, 500ms).empty());
  EXPECT_TRUE(ws.Of(kMIDI).empty());
  ASSERT_EQ(Sim("io 1 1"), "ok\n");
  EXPECT_TRUE(ws.Expect(kCap, R"({"state":1})"));
  EXPECT_NE(Sim("lights").find("1:0 50 1,2,3"), std::string::npos) << Sim("lights");
  EXPECT_NE(Sim("state").find("tbar lock 0:1"), std::string::npos) << Sim("state");

  // No bindings: every MIDI light off.
  EXPECT_EQ(ParseEnvelope(Route("POST", "midi/binding", R"({"attributes":[]})")).code, 0);
  EXPECT_NE(Sim("lights").find("1:0 0 0,0,0"), std::string::npos) << Sim("lights");
}

// ---- Take, Cut and the T-bar at simulated devices -----------------------------------

std::string Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0 ? "" : cmd; }

TEST(DeviceRequests, TakeCutAndTBarReachTheSelectedDevice) {
  if (!EnterPrivateNetwork()) GTEST_SKIP() << "needs the right to make a network namespace";
  curl_global_init(CURL_GLOBAL_DEFAULT);
  struct CurlEnd {
    ~CurlEnd() { curl_global_cleanup(); }
  } curlEnd;
  ASSERT_EQ(Shell("ip route add default dev lo"), "");
  fs::path ca = fs::temp_directory_path() / ("takecut_ca_" + std::to_string(::getpid()));
  fs::create_directories(ca);
  const std::string d = ca.string();
  ASSERT_EQ(Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=testca -keyout " + d +
                  "/ca.key -out " + d + "/ca.crt"),
            "");
  ASSERT_EQ(Shell("openssl req -newkey rsa:2048 -nodes -subj /CN=dev -keyout " + d + "/dev.key -out " + d +
                  "/dev.csr"),
            "");
  Write(ca / "san.ext", "subjectAltName=IP:127.0.0.22\n");
  ASSERT_EQ(Shell("openssl x509 -req -in " + d + "/dev.csr -CA " + d + "/ca.crt -CAkey " + d +
                  "/ca.key -CAcreateserial -days 2 -extfile " + d + "/san.ext -out " + d + "/dev.crt"),
            "");
  auto plain = sim::device::Device::Start({.ip = "127.0.0.21", .sn = "SN-21", .modelId = 4097, .token = "tok 21"});
  auto secure = sim::device::Device::Start({.ip = "127.0.0.22",
                                            .sn = "SN-22",
                                            .modelId = 4097,
                                            .http = true,
                                            .https = true,
                                            .certFile = d + "/dev.crt",
                                            .keyFile = d + "/dev.key",
                                            .token = "tok-22"});
  ASSERT_TRUE(plain.ok()) << plain.error().Text();
  ASSERT_TRUE(secure.ok()) << secure.error().Text();

  Staged r;
  r.prepare = [&](const fs::path& dir) {
    TrustDeviceCA(dir, d + "/ca.crt");
    // A key self-check of two seconds.
    std::string feature = Slurp(dir / "config/feature.xml");
    const std::string time = "<Time Support=\"1\" Value=\"60\"";
    auto t = feature.find(time);
    ASSERT_NE(t, std::string::npos);
    feature.replace(t, time.size(), "<Time Support=\"1\" Value=\"2\"");
    Write(dir / "config/feature.xml", feature);
  };
  StartAll(r, "takecut");
  ASSERT_TRUE(r.started) << r.failure << "\n" << r.Logs();
  bool ok = false;
  StopAtEnd cleanup{r, ok};
  const std::string base = "http://127.0.0.1:" + std::to_string(r.httpPort) + kBase + "/trellum/";
  auto put = [&](const std::string& route, const std::string& body) { return Request("PUT", base + route, body); };
  for (auto* dev : {plain->get(), secure->get()}) {
    EXPECT_TRUE(dev->WaitFor([](const auto& q) { return q.path == "/tessil/v1/system/auth/login"; }, 5s))
        << dev->options().sn << "\n" << r.Logs();
  }
  std::this_thread::sleep_for(300ms);  // the token is stored after the login's answer

  auto request = [](sim::device::Device& dev, const std::string& path) {
    std::optional<sim::device::Request> got;
    dev.WaitFor(
        [&](const sim::device::Request& q) {
          if (q.path != path) return false;
          got = q;
          return true;
        },
        5s);
    return got;
  };

  ASSERT_EQ(put("data-change", R"({"sn":"SN-21","mode":"en"})").status, 200);
  std::this_thread::sleep_for(200ms);
  put("key/action", R"([{"key":92,"type":1}])");
  auto take = request(**plain, "/tessil/v1/screen/selected/take");
  ASSERT_TRUE(take) << r.Logs();
  EXPECT_EQ(take->method, "PUT");
  EXPECT_EQ(take->body, R"({"direction":0,"effectSelect":2})");
  EXPECT_EQ(take->headers["authorization"], "tok 21");
  EXPECT_EQ(take->headers["content-type"], "application/json");
  EXPECT_TRUE(std::regex_match(take->headers["performancetime"], std::regex("[0-9]{19}")))
      << take->headers["performancetime"];
  EXPECT_FALSE(take->secure);
  put("key/action", R"([{"key":93,"type":1}])");
  auto cut = request(**plain, "/tessil/v1/screen/selected/cut");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->body, R"({"direction":0})");
  // The T-bar: its reading as a percentage of the stroke.
  ASSERT_EQ(SimControl(r.simControlPort, "bar 0 400"), "ok\n");
  ASSERT_EQ(SimControl(r.simControlPort, "bar 0 1250"), "ok\n");
  EXPECT_TRUE((*plain)->WaitFor(
      [](const auto& q) { return q.path == "/tessil/v1/screen/selected/tbar" && q.body == R"({"percent":25,"effectSelect":1})"; },
      5s));

  // The device with HTTPS is addressed there, on its own port.
  ASSERT_EQ(put("data-change", R"({"sn":"SN-22","mode":"en"})").status, 200);
  std::this_thread::sleep_for(200ms);
  put("key/action", R"([{"key":92,"type":1}])");
  auto secureTake = request(**secure, "/tessil/v1/screen/selected/take");
  ASSERT_TRUE(secureTake) << r.Logs();
  EXPECT_TRUE(secureTake->secure);
  EXPECT_EQ(secureTake->headers["authorization"], "tok-22");

  // A device that does not answer leaves the keys working.
  (*secure)->Script("/tessil/v1/screen/selected/take", {.delay = 8000ms});
  Client keys(r.httpPort);
  put("key/action", R"([{"key":92,"type":1}])");
  const auto start = std::chrono::steady_clock::now();
  put("key/action", R"([{"key":12,"type":7}])");
  EXPECT_TRUE(keys.Expect(kDisplays, R"([{"state":0,"key":12,"text":"","icon":""}])", 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

  // Without a selected device: announced and forwarded, nothing sent.
  ASSERT_EQ(put("data-change", R"({"sn":"","mode":"en"})").status, 200);
  std::this_thread::sleep_for(200ms);
  const size_t before = (*plain)->Requests().size();
  Client tessil(r.httpPort, "?client-type=0");
  put("key/action", R"([{"key":93,"type":1}])");
  EXPECT_TRUE(tessil.Expect(kCommand, R"("command":5018)"));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ((*plain)->Requests().size(), before);
  EXPECT_NE(Slurp(r.dir / "log/corvane.log").find("not send to server"), std::string::npos);
  // The key self-check route: knobs and bars are ignored while it runs.
  EXPECT_EQ(ParseEnvelope(Request("POST", base + "midi/binding", R"({"attributes":[{"unique":"k1","type":1}]})")).code,
            0);
  EXPECT_EQ(ParseEnvelope(put("system/key-self-check", "")).code, 0);
  Client midi(r.httpPort, "?client-type=0");
  ASSERT_TRUE(WaitFor({r.dir / "log/corvane.log"}, "keySelfCheckState is 1", 3s, -1));
  ASSERT_EQ(SimControl(r.simControlPort, "knob 1 3 1000"), "ok\n");
  ASSERT_EQ(SimControl(r.simControlPort, "bar 0 2000"), "ok\n");
  EXPECT_TRUE(midi.Of(kMIDI, 500ms).empty());
  ASSERT_TRUE(WaitFor({r.dir / "log/corvane.log"}, "keySelfCheckState is 0", 6s, -1));
  ASSERT_EQ(SimControl(r.simControlPort, "knob 1 3 1012"), "ok\n");
  EXPECT_TRUE(midi.Expect(kMIDI, R"("unique":"k1")"));
  EXPECT_NE(Slurp(r.dir / "log/corvane.log").find("tbar data not report"), std::string::npos);

  // The tokens never reach the log lines of these requests.
  std::istringstream log(Slurp(r.dir / "log/corvane.log"));
  for (std::string line; std::getline(log, line);) {
    if (line.find("screen/selected") == std::string::npos && line.find("DravikByHTTP") == std::string::npos) continue;
    EXPECT_EQ(line.find("tok 21"), std::string::npos) << line;
    EXPECT_EQ(line.find("tok-22"), std::string::npos) << line;
  }
  ok = !::testing::Test::HasFailure();
  (*plain)->Stop();
  (*secure)->Stop();
  fs::remove_all(ca);
}

}  // namespace
}  // namespace corvane_run
