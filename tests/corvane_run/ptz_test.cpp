// The cameras end to end: a corvane of its own (refresh every 2 s, idle
// check of the preview every 2 s) against simulated ONVIF cameras on their
// own loopback addresses, driven through the camera routes and the push
// endpoint as a client does; and a corvane of its own again (no periodic
// refresh) for a preset set while a merge of the camera's presets is under
// way.
#include <future>
#include <map>

#include "harness.h"
#include "sim/camera/camera.h"

namespace corvane_run {
namespace {

using sim::camera::Camera;

constexpr const char* kPtz = "/ptz/";
constexpr const char* kSecret = "s3cr@t:pw";

class PtzRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = new Staged();
    run_->prepare = [](const fs::path& dir) {
      std::string rt = Slurp(dir / "config/runtime.toml");
      rt = std::regex_replace(rt, std::regex("AccessPtzTimeInterval = [0-9]+"), "AccessPtzTimeInterval = 2");
      Write(dir / "config/runtime.toml", rt);
    };
    run_->editZel = [](std::string zel) {
      return SetInitParm(zel, "protocolhandler.http.ptz", R"({"previewIdleCheck":2,"previewAllowOrigins":[]})");
    };
    StartAll(*run_, "ptz");
  }
  static void TearDownTestSuite() {
    StopAll(*run_, keep_);
    delete run_;
    run_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(run_->started) << run_->failure << "\n" << run_->Logs(); }
  void TearDown() override {
    if (HasFailure()) keep_ = true;
  }

  static std::string Url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(run_->httpPort) + kBase + kPtz + path;
  }
  static Envelope Call(const std::string& method, const std::string& path, const std::string& body = "") {
    return ParseEnvelope(Request(method, Url(path), body));
  }
  static std::string CameraBody(const std::string& name, const Camera& cam, const std::string& password,
                                int64_t port = -1) {
    return "{\"name\":\"" + name + "\",\"ip\":\"" + cam.options().ip + "\",\"port\":" +
           std::to_string(port < 0 ? cam.Port() : port) + ",\"account\":\"admin\",\"password\":\"" +
           password + "\",\"speed\":5}";
  }
  // The stored cameras as the detail list shows them.
  static zel::json::Value Details() { return Call("GET", "list-detail?limit=10").data()["list"]; }
  static std::string AllLogs() {
    return Slurp(run_->dir / "log/corvane.log") + Slurp(run_->dir / "corvane.stdout.txt") +
           Slurp(run_->dir / "corvane.stderr.txt") + Slurp(run_->dir / "log/request.log");
  }

  static inline Staged* run_ = nullptr;
  static inline bool keep_ = false;
};

std::unique_ptr<Camera> StartCamera(const std::string& ip, sim::camera::Options o = {}) {
  o.ip = ip;
  o.account = "admin";
  o.password = kSecret;
  auto cam = Camera::Start(o);
  EXPECT_TRUE(cam.ok()) << cam.error().Text();
  return cam.ok() ? std::move(*cam) : nullptr;
}

// The pushes of tag 0x101602 that arrive within `window`.
std::vector<zel::json::Value> Pushes(zeltest::WsClient& ws, std::chrono::milliseconds window) {
  std::vector<zel::json::Value> out;
  const auto until = std::chrono::steady_clock::now() + window;
  while (std::chrono::steady_clock::now() < until) {
    auto got = ws.Read(100ms);
    if (!got.ok()) continue;
    auto msg = uniform::Decode(Bytes(got->begin(), got->end()));
    if (!msg.ok() || msg->Tag != 0x101602) continue;
    if (msg->Data.IsArray()) {
      out.push_back(msg->Data);
    } else if (auto parsed = zel::json::Parse(msg->Data.AsString()); parsed.ok()) {
      out.push_back(*parsed);
    }
  }
  return out;
}

TEST_F(PtzRun, CamerasPresetsMovementAndDelete) {
  auto a = StartCamera("127.0.0.31");
  auto b = StartCamera("127.0.0.32", {.profiles = 1});
  auto noPtz = StartCamera("127.0.0.33");
  auto slow = StartCamera("127.0.0.34");
  ASSERT_TRUE(a && b && noPtz && slow);
  noPtz->Knobs([](sim::camera::Knobs& k) { k.noPtz = true; });
  slow->Knobs([](sim::camera::Knobs& k) { k.delay = 900ms; });

  // --- add: a reachable camera with working credentials and PTZ
  Envelope added = Call("POST", "signal-add", CameraBody("cam a", *a, kSecret));
  ASSERT_EQ(added.code, 0) << zel::json::Serialize(added.json);
  const int64_t idA = added.data()["signalId"].AsInt();
  EXPECT_GT(idA, 0);
  EXPECT_EQ(added.data()["status"].AsInt(), 1);
  EXPECT_EQ(added.data()["password"].AsString(), "");
  EXPECT_EQ(added.data()["presets"].size(), 0u);

  // --- refusals
  struct Refusal {
    std::string what, body;
    int64_t code;
  } refusals[] = {
      {"same name", CameraBody("cam a", *b, kSecret), 110},
      {"same ip", CameraBody("cam other", *a, kSecret), 109},
      {"port 0", CameraBody("cam p0", *b, kSecret, 0), 115},
      {"port 65536", CameraBody("cam p1", *b, kSecret, 65536), 115},
      {"wrong password", CameraBody("cam b", *b, "nope"), 114},
      {"no PTZ service", CameraBody("cam n", *noPtz, kSecret), 112},
  };
  for (const auto& r : refusals) {
    Envelope e = Call("POST", "signal-add", r.body);
    EXPECT_EQ(e.code, r.code) << r.what << ": " << zel::json::Serialize(e.json);
  }
  EXPECT_TRUE(b->Requests("GetProfiles").size() >= 1u);  // the wrong password was tried

  // --- a camera slower than 500 ms is stored, unreachable
  Envelope slowAdded = Call("POST", "signal-add", CameraBody("cam slow", *slow, kSecret));
  ASSERT_EQ(slowAdded.code, 0) << zel::json::Serialize(slowAdded.json);
  EXPECT_EQ(slowAdded.data()["status"].AsInt(), 0);
  const int64_t idSlow = slowAdded.data()["signalId"].AsInt();

  Envelope bAdded = Call("POST", "signal-add", CameraBody("cam b", *b, kSecret));
  ASSERT_EQ(bAdded.code, 0) << zel::json::Serialize(bAdded.json);
  const int64_t idB = bAdded.data()["signalId"].AsInt();

  // --- update: the merged record is checked; an empty password keeps the stored one
  EXPECT_EQ(Call("PUT", "signal-modify", "{\"signalId\":" + std::to_string(idB) + ",\"name\":\"cam a\"}").code, 110);
  EXPECT_EQ(Call("PUT", "signal-modify", "{\"signalId\":" + std::to_string(idB) + ",\"port\":70000}").code, 115);
  Envelope renamed = Call("PUT", "signal-modify", "{\"signalId\":" + std::to_string(idB) + ",\"name\":\"cam b2\"}");
  EXPECT_EQ(renamed.code, 0) << zel::json::Serialize(renamed.json);
  EXPECT_EQ(Call("PUT", "signal-modify", "{\"signalId\":" + std::to_string(idB) + ",\"password\":\"bad\"}").code, 114);

  // --- lists after a refresh: statuses, capabilities, no passwords
  ASSERT_TRUE(zeltest::Eventually(
      [&] {
        auto list = Details();
        if (list.size() != 3u) return false;
        // Every camera as a completed refresh saw it (its preset list set),
        // after the rename.
        for (const auto& d : list.AsArray()) {
          if (d["presets"].IsNull()) return false;
          if (d["signalId"].AsInt() == idA && d["funcSupport"]["onvifSupport"].AsInt() != 1) return false;
          if (d["signalId"].AsInt() == idB && d["name"].AsString() != "cam b2") return false;
        }
        return true;
      },
      10s));
  auto list = Details();
  for (const auto& d : list.AsArray()) {
    EXPECT_EQ(d["password"].AsString(), "");
    EXPECT_EQ(d["status"].AsInt(), d["signalId"].AsInt() == idSlow ? 0 : 1) << zel::json::Serialize(d);
  }
  Envelope thumbs = Call("GET", "list-thumb?limit=2&page=1");
  EXPECT_EQ(thumbs.data()["totalCount"].AsInt(), 2);  // the store pages: 2 of 3
  EXPECT_EQ(thumbs.data()["list"].size(), 2u);
  Envelope one = Call("GET", "list-thumb?signalId=" + std::to_string(idA));
  ASSERT_EQ(one.data()["list"].size(), 1u);
  EXPECT_EQ(one.data()["list"][0]["name"].AsString(), "cam a");
  EXPECT_EQ(Call("GET", "list-thumb?signalId=0").data()["list"].size(), 3u);  // 0: no filter

  // --- pushes: every completed periodic cycle pushes, without passwords
  auto ws = zeltest::WsClient::Dial(run_->httpPort, std::string(kBase) + "/ws?client-type=0");
  ASSERT_TRUE(ws.ok()) << ws.error().Text();
  auto pushes = Pushes(**ws, 5s);
  ASSERT_FALSE(pushes.empty());
  EXPECT_EQ(pushes.back().size(), 3u);
  for (const auto& p : pushes) EXPECT_EQ(zel::json::Serialize(p).find(kSecret), std::string::npos);

  // --- presets: set order 3 (the camera makes the token), a preset made on
  // the camera itself gets the lowest free order, orders stay by token
  Envelope set = Call("POST", "preset-add", "{\"signalId\":" + std::to_string(idA) + ",\"order\":3,\"name\":\"\"}");
  ASSERT_EQ(set.code, 0) << zel::json::Serialize(set.json);
  ASSERT_EQ(a->Snapshot().presets.size(), 1u);
  const std::string token3 = a->Snapshot().presets[0].token;
  EXPECT_EQ(a->Snapshot().presets[0].name, "3");  // an empty name is the order
  const std::string own = a->AddPreset("from the camera");
  auto presetsOf = [&](int64_t id) {
    const auto list = Details();
    for (const auto& d : list.AsArray()) {
      if (d["signalId"].AsInt() == id) return zel::json::Value(d["presets"]);
    }
    return zel::json::Value();
  };
  ASSERT_TRUE(zeltest::Eventually([&] { return presetsOf(idA).size() == 2u; }, 10s));
  for (const auto& p : presetsOf(idA).AsArray()) {
    if (p["presetToken"].AsString() == token3) EXPECT_EQ(p["order"].AsInt(), 3);
    if (p["presetToken"].AsString() == own) EXPECT_EQ(p["order"].AsInt(), 0);
  }
  // Changing order 3 sends its token again.
  a->ClearRequests();
  ASSERT_EQ(Call("PUT", "preset-modify", "{\"signalId\":" + std::to_string(idA) + ",\"order\":3,\"name\":\"door\"}").code, 0);
  auto setReqs = a->Requests("SetPreset");
  ASSERT_FALSE(setReqs.empty());
  EXPECT_NE(setReqs[0].body.find(token3), std::string::npos);

  // Apply: a stored order moves the camera; an order nobody stored sends nothing.
  a->Change([](sim::camera::State& s) { s.pan = 0.9; });
  a->ClearRequests();
  EXPECT_EQ(Call("PUT", "preset-apply", "{\"signalId\":" + std::to_string(idA) + ",\"order\":3}").code, 0);
  EXPECT_EQ(a->Requests("GotoPreset").size(), 1u);
  a->ClearRequests();
  EXPECT_EQ(Call("PUT", "preset-apply", "{\"signalId\":" + std::to_string(idA) + ",\"order\":7}").code, 500);
  EXPECT_TRUE(a->Requests("GotoPreset").empty());

  // --- movement: one in flight, two wait, a third move is dropped, a stop never
  a->Knobs([](sim::camera::Knobs& k) { k.delay = 100ms; });  // a full driver instance: ~1 s
  a->ClearRequests();
  auto control = [&](int command) {
    return std::async(std::launch::async, [&, command] {
      return Call("PUT", "control",
                  "{\"signalId\":" + std::to_string(idA) + ",\"speed\":7,\"command\":" + std::to_string(command) + "}");
    });
  };
  auto m1 = control(1);
  std::this_thread::sleep_for(300ms);
  auto m2 = control(2);
  std::this_thread::sleep_for(100ms);  // 2 waits before 3
  auto m3 = control(3);
  std::this_thread::sleep_for(300ms);
  auto m4 = control(4);  // queue full: dropped at once
  EXPECT_EQ(m4.wait_for(500ms), std::future_status::ready);
  EXPECT_EQ(m4.get().code, 0);
  auto stop = control(0);  // takes the place of the newest waiting move (3)
  EXPECT_EQ(m3.wait_for(500ms), std::future_status::ready);
  EXPECT_EQ(m1.get().code, 0);
  EXPECT_EQ(m2.get().code, 0);
  EXPECT_EQ(m3.get().code, 0);
  EXPECT_EQ(stop.get().code, 0);
  a->Knobs([](sim::camera::Knobs& k) { k.delay = 0ms; });
  std::vector<double> tilts;
  int pans = 0;
  for (const auto& r : a->Requests("ContinuousMove")) {
    if (r.body.find("y=\"1\"") != std::string::npos) tilts.push_back(1);
    if (r.body.find("x=\"1\" y=\"0\"") != std::string::npos) ++pans;
  }
  EXPECT_EQ(tilts.size(), 1u);  // up (1)
  EXPECT_EQ(pans, 1);           // right (2); down (3) and left (4) never went
  EXPECT_EQ(a->Requests("ContinuousMove").size(), 2u);
  EXPECT_EQ(a->Requests("Stop").size(), 1u);
  EXPECT_EQ(a->Snapshot().vPan, 0);
  // A speed above 7 asks for no more than the camera's full range.
  a->ClearRequests();
  EXPECT_EQ(Call("PUT", "control", "{\"signalId\":" + std::to_string(idA) + ",\"speed\":14,\"command\":1}").code, 0);
  ASSERT_EQ(a->Requests("ContinuousMove").size(), 1u);
  EXPECT_NE(a->Requests("ContinuousMove")[0].body.find("y=\"1\""), std::string::npos);
  EXPECT_EQ(Call("PUT", "control", "{\"signalId\":999,\"speed\":1,\"command\":1}").message,
            "no signal info exist , signalID: 999");
  EXPECT_EQ(Call("PUT", "control", "{\"signalId\":0,\"speed\":1,\"command\":1}").code, 500);  // id 0: none

  // --- delete: the cameras and their presets go
  ASSERT_EQ(Call("DELETE", "signal-delete", "[{\"signalId\":" + std::to_string(idA) + "}]").code, 0);
  EXPECT_EQ(Call("GET", "list-thumb").data()["list"].size(), 2u);
  EXPECT_EQ(Call("DELETE", "signal-delete", "{\"signalId\":1}").code, 4);  // not a list
  ASSERT_EQ(Call("DELETE", "signal-delete",
                 "[{\"signalId\":" + std::to_string(idB) + "},{\"signalId\":" + std::to_string(idSlow) + "}]")
                .code,
            0);
  EXPECT_EQ(Call("GET", "list-thumb").data()["list"].size(), 0u);

  // Nothing logged the password.
  EXPECT_EQ(AllLogs().find(kSecret), std::string::npos);
}


// A clip made with ffmpeg (fixed GOP of 25 frames, no B-frames) and its RTSP
// source; the source's output lines are in <dir>/<name>.stdout.txt.
struct Source {
  pid_t pid = -1;
  std::string url;  // without credentials
  fs::path out;
  ~Source() { Kill(pid); }
  int Clients() const {
    // The last "clients <n>" line.
    const std::string text = Slurp(out);
    const auto at = text.rfind("clients ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 8);
  }
  int MostClients() const {
    int most = 0;
    std::istringstream in(Slurp(out));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("clients ", 0) == 0) most = std::max(most, std::atoi(line.c_str() + 8));
    }
    return most;
  }
};

bool MakeClip(const fs::path& file, const std::string& encoder) {
  const std::string cmd = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 60 -c:v " +
                          encoder + " -pix_fmt yuv420p -g 25 -keyint_min 25 -sc_threshold 0 -bf 0 " +
                          (encoder == "libx265" ? "-x265-params log-level=error " : "") + "'" + file.string() +
                          "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::unique_ptr<Source> StartSource(const fs::path& dir, const std::string& name, const std::string& ip,
                                    const fs::path& clip, const std::string& codec) {
  auto s = std::make_unique<Source>();
  s->out = dir / (name + ".stdout.txt");
  s->pid = Spawn(dir, "/usr/bin/python3",
                 {RTSP_SOURCE_SCRIPT, "--address", ip, "--file", clip.string(), "--codec", codec, "--user", "admin",
                  "--password", kSecret},
                 name, false);
  if (!WaitFor({s->out}, "rtsp_source: ready ", 15s, s->pid)) return nullptr;
  const std::string text = Slurp(s->out);
  const auto at = text.find("rtsp://");
  s->url = text.substr(at, text.find('\n', at) - at);
  return s;
}

TEST_F(PtzRun, LivePreview) {
  const fs::path clip264 = run_->dir / "clip264.mp4", clip265 = run_->dir / "clip265.mp4";
  ASSERT_TRUE(MakeClip(clip264, "libx264"));
  ASSERT_TRUE(MakeClip(clip265, "libx265"));
  auto src = StartSource(run_->dir, "rtsp264", "127.0.0.41", clip264, "h264");
  auto src265 = StartSource(run_->dir, "rtsp265", "127.0.0.43", clip265, "h265");
  ASSERT_TRUE(src && src265);
  auto cam = StartCamera("127.0.0.42", {.mainUri = src->url});
  auto cam265 = StartCamera("127.0.0.44", {.mainUri = src265->url});
  ASSERT_TRUE(cam && cam265);
  Envelope added = Call("POST", "signal-add", CameraBody("live", *cam, kSecret));
  ASSERT_EQ(added.code, 0) << zel::json::Serialize(added.json);
  const int64_t id = added.data()["signalId"].AsInt();
  Envelope added265 = Call("POST", "signal-add", CameraBody("live265", *cam265, kSecret));
  ASSERT_EQ(added265.code, 0);
  const int64_t id265 = added265.data()["signalId"].AsInt();
  const std::string video = std::string(kBase) + kPtz + "video?signalId=";

  // --- two viewers share one RTSP session: the header, then tags from a key frame
  std::vector<std::unique_ptr<zeltest::WsClient>> viewers;
  for (int i = 0; i < 2; ++i) {
    auto v = zeltest::WsClient::Dial(run_->httpPort, video + std::to_string(id));
    ASSERT_TRUE(v.ok()) << v.error().Text();
    viewers.push_back(std::move(*v));
  }
  for (auto& v : viewers) {
    auto head = v->Read(10s);
    ASSERT_TRUE(head.ok()) << head.error().Text() << "\n" << run_->Logs();
    ASSERT_GT(head->size(), 13u + 16u);
    EXPECT_EQ(head->substr(0, 5), std::string("FLV\x01\x01", 5));
    EXPECT_EQ(static_cast<uint8_t>((*head)[13]), 9);      // a video tag
    EXPECT_EQ(head->substr(24, 2), std::string("\x17\x00", 2));  // AVC sequence header
    auto first = v->Read(5s);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(static_cast<uint8_t>((*first)[11]), 0x17);  // a key frame comes first
    EXPECT_EQ(static_cast<uint8_t>((*first)[12]), 1);     // NAL units
    int tags = 0;
    while (tags < 10 && v->Read(5s).ok()) ++tags;
    EXPECT_EQ(tags, 10);
  }
  EXPECT_EQ(src->MostClients(), 1);

  // --- after the last viewer leaves, the idle check closes the RTSP session
  for (auto& v : viewers) v->Close();
  EXPECT_TRUE(zeltest::Eventually([&] { return src->Clients() == 0; }, 8s)) << Slurp(src->out);

  // --- a viewer after that dials again
  {
    auto again = zeltest::WsClient::Dial(run_->httpPort, video + std::to_string(id));
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE((*again)->Read(10s).ok());
    EXPECT_EQ(src->Clients(), 1);
    (*again)->Close();
  }

  // --- refusals
  Envelope zero = ParseEnvelope(Get(Url("video?signalId=0")));
  EXPECT_EQ(zero.code, 500);
  EXPECT_EQ(zero.message, "failed");
  EXPECT_EQ(ParseEnvelope(Get(Url("video?signalId=x"))).code, 500);
  EXPECT_EQ(ParseEnvelope(Get(Url("video?signalId=999"))).code, 113);
  HttpReply plain = Get(Url("video?signalId=" + std::to_string(id)));
  EXPECT_EQ(plain.status, 400);
  EXPECT_EQ(ParseEnvelope(plain).code, 1);
  auto foreign = zeltest::WsClient::Dial(run_->httpPort, video + std::to_string(id),
                                         {.headers = {{"Origin", "http://example.com"}}});
  ASSERT_FALSE(foreign.ok());
  EXPECT_NE(foreign.error().Text().find("403"), std::string::npos) << foreign.error().Text();

  // --- an H.265 camera: the viewer is closed
  auto h265 = zeltest::WsClient::Dial(run_->httpPort, video + std::to_string(id265));
  ASSERT_TRUE(h265.ok());
  auto got = (*h265)->Read(10s);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text().rfind("closed", 0), 0u) << got.error().Text();

  // --- a source that goes away closes its viewers
  {
    auto watching = zeltest::WsClient::Dial(run_->httpPort, video + std::to_string(id));
    ASSERT_TRUE(watching.ok());
    ASSERT_TRUE((*watching)->Read(10s).ok());
    Kill(src->pid);
    bool closed = false;
    for (int i = 0; i < 400 && !closed; ++i) {
      auto m = (*watching)->Read(100ms);
      closed = !m.ok() && m.error().Text().rfind("closed", 0) == 0;
    }
    EXPECT_TRUE(closed);
  }

  // The camera's password reached neither the logs nor FFmpeg's lines.
  EXPECT_EQ(AllLogs().find(kSecret), std::string::npos);
  EXPECT_EQ(AllLogs().find("s3cr%40t"), std::string::npos);
  ASSERT_EQ(Call("DELETE", "signal-delete",
                 "[{\"signalId\":" + std::to_string(id) + "},{\"signalId\":" + std::to_string(id265) + "}]")
                .code,
            0);
}

// A camera whose preset list answers 2 s late, in a run whose periodic
// refresh waits an hour: the preset merges are those the commands start. A
// merge that reads the camera's list while a preset is being set must not
// drop that preset from the store, so the preset keeps its order.
class PtzPresetRun : public OwnRun {};

TEST_F(PtzPresetRun, APresetSetDuringAMergeKeepsItsOrder) {
  r_.prepare = [](const fs::path& dir) {
    std::string rt = Slurp(dir / "config/runtime.toml");
    rt = std::regex_replace(rt, std::regex("AccessPtzTimeInterval = [0-9]+"), "AccessPtzTimeInterval = 3600");
    Write(dir / "config/runtime.toml", rt);
  };
  StartAll(r_, "ptzpresets");
  ASSERT_TRUE(r_.started) << r_.failure << "\n" << r_.Logs();
  auto call = [&](const std::string& method, const std::string& path, const std::string& body = "") {
    return ParseEnvelope(Request(method, Url(std::string(kPtz) + path), body));
  };
  auto cam = StartCamera("127.0.0.35");
  ASSERT_TRUE(cam);
  Envelope added = call("POST", "signal-add",
                        "{\"name\":\"late\",\"ip\":\"127.0.0.35\",\"port\":" + std::to_string(cam->Port()) +
                            ",\"account\":\"admin\",\"password\":\"" + kSecret + "\",\"speed\":5}");
  ASSERT_EQ(added.code, 0) << zel::json::Serialize(added.json);
  const std::string id = std::to_string(added.data()["signalId"].AsInt());
  // The presets the cache shows, as token -> order.
  auto cached = [&] {
    std::map<std::string, int64_t> out;
    const auto list = call("GET", "list-detail?limit=10").data()["list"];
    for (const auto& d : list.AsArray()) {
      for (const auto& p : d["presets"].AsArray()) out[p["presetToken"].AsString()] = p["order"].AsInt();
    }
    return out;
  };
  // The merges the add started (a refresh and the preset posting) are done.
  ASSERT_TRUE(zeltest::Eventually([&] { return cam->Requests("GetPresets").size() >= 2; }, 10s));
  cam->Knobs([](sim::camera::Knobs& k) {
    k.slowOp = "GetPresets";
    k.slowDelay = 2s;
  });

  const size_t asked = cam->Requests("GetPresets").size();
  auto set = std::async(std::launch::async, [&] {
    return call("POST", "preset-add", "{\"signalId\":" + id + ",\"order\":5,\"name\":\"five\"}");
  });
  // The set looks for a free camera preset (2 s); half-way through, a detail
  // query of the camera starts a merge of its presets.
  ASSERT_TRUE(zeltest::Eventually([&] { return cam->Requests("GetPresets").size() > asked; }, 10s));
  std::this_thread::sleep_until(cam->Requests("GetPresets")[asked].at + 1s);
  ASSERT_EQ(call("GET", "list-detail?signalId=" + id).code, 0);
  ASSERT_EQ(set.get().code, 0);
  ASSERT_EQ(cam->Snapshot().presets.size(), 1u);
  const std::string token = cam->Snapshot().presets[0].token;

  // Every merge after that (the query's and the set's refreshes) keeps order 5.
  ASSERT_TRUE(zeltest::Eventually([&] { return cached().count(token) == 1; }, 20s)) << r_.Logs();
  EXPECT_EQ(cached()[token], 5);
  cam->Knobs([](sim::camera::Knobs& k) { k.slowDelay = 0ms; });
  cam->ClearRequests();
  EXPECT_EQ(call("PUT", "preset-apply", "{\"signalId\":" + id + ",\"order\":5}").code, 0);
  ASSERT_EQ(cam->Requests("GotoPreset").size(), 1u);
  EXPECT_NE(cam->Requests("GotoPreset")[0].body.find(token), std::string::npos);
}

}  // namespace
}  // namespace corvane_run
