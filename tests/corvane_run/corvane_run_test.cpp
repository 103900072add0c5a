// Runs the real corvane with every shipped component against the console
// simulator, from a temporary installation directory, and talks to its web
// endpoints the way a client does.
#include "harness.h"

namespace corvane_run {
namespace {

TEST_F(CorvaneRun, HttpAndHttpsAnswer) {
  RecordProperty("VmRSS", g_run->rss);
  for (const auto& url : {Http(""), Https("")}) {
    SCOPED_TRACE(url);
    const HttpReply progress = Get(url + "/trellum/upgrade/progress");
    ASSERT_EQ(progress.error, "");
    EXPECT_EQ(progress.status, 200);
    EXPECT_EQ(progress.body, R"({"code":0,"data":{"result":0,"rate":0,"msg":""},"message":"ok"})");
    const HttpReply unknown = Get(url.substr(0, url.size() - std::strlen(kBase)) + "/x");
    ASSERT_EQ(unknown.error, "");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, "Not FoundCannot GET /x");
  }
}

TEST_F(CorvaneRun, SystemRoutesReachTheConsole) {
  if (!g_run->systemService) GTEST_SKIP() << "servicehandler.trellum.system is not configured";
  // Each route with a member of its data that only a console answer fills
  // (the simulator's FPGA clock) or that the route always writes.
  const struct {
    const char* path;
    const char* member;
  } routes[] = {
      {"/trellum/system/device-state", "fpgaClock"},
      {"/trellum/system/datetime", "date"},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.path);
    const HttpReply r = Get(Http(route.path));
    RecordProperty(route.path, r.body);
    std::cout << "[corvane_run] GET " << route.path << " -> " << r.body << std::endl;
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, 200) << r.body;
    auto json = zel::json::Parse(r.body);
    ASSERT_TRUE(json.ok()) << r.body;
    const zel::json::Value* code = json->Find("code");
    const zel::json::Value* data = json->Find("data");
    ASSERT_TRUE(code && data) << r.body;
    EXPECT_EQ(code->AsInt(), 0) << r.body;
    const zel::json::Value* member = data->Find(route.member);
    ASSERT_TRUE(member) << r.body;
    EXPECT_FALSE(member->IsNull()) << r.body;
  }
  const HttpReply state = Get(Http("/trellum/system/device-state"));
  auto json = zel::json::Parse(state.body);
  ASSERT_TRUE(json.ok()) << state.body;
  EXPECT_EQ((*json)["data"]["fpgaClock"].AsInt(), 148500000) << state.body;
}

TEST_F(CorvaneRun, WebSocketHeartbeatIsAnswered) {
  model::DataChangeWarp hb;
  hb.Source = "tessil";
  hb.Seq = 1;
  hb.Data = zel::json::Object{};
  auto frame = uniform::Encode(hb);
  ASSERT_TRUE(frame.ok());
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "wss" : "ws");
    zeltest::WsDialOptions o;
    o.tls = tls;
    if (tls) o.caFile = (g_run->dir / "config/common/server.crt").string();
    auto c = zeltest::WsClient::Dial(tls ? g_run->httpsPort : g_run->httpPort,
                                     std::string(kBase) + "/ws?client-type=0", o);
    ASSERT_TRUE(c.ok()) << c.error().Text();
    ASSERT_FALSE((*c)->Send(std::string(frame->begin(), frame->end())));
    auto got = (*c)->Read(10s);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    auto msg = uniform::Decode(Bytes(got->begin(), got->end()));
    ASSERT_TRUE(msg.ok()) << msg.error().Text();
    EXPECT_EQ(msg->Tag, 0u);
    // The server's own frame: empty data and header.
    EXPECT_EQ(msg->Data.AsString(), "{}");
    EXPECT_EQ(msg->Source, "");
    EXPECT_EQ(msg->Seq, 0);
    (*c)->Close();
  }
}

// The clock commands the stand-in "timedatectl" was given, one a line.
std::string ClockCalls() { return Slurp(g_run->dir / "timedatectl.calls"); }

TEST_F(CorvaneRun, DateAndTimeAreSetThroughTheSystemRoute) {
  if (!g_run->systemService) GTEST_SKIP() << "servicehandler.trellum.system is not configured";
  const std::string route = Http("/trellum/system/datetime");
  // Refusals first: none of them may reach the clock.
  const struct {
    const char* body;
    const char* message;
  } refused[] = {
      {R"({"date":"2024-02-30","time":"07:08:09","timezone":5,"hourMode":1,"period":0})",
       R"(date "2024-02-30" is not a calendar date in the form yyyy-mm-dd)"},
      {R"({"date":"2024-05-06","time":"24:00:00","timezone":5,"hourMode":1,"period":0})",
       R"(time parse error:parsing time "24:00:00" as "15:04:05": hour out of range)"},
      {R"({"date":"2024-05-06","time":"7:8","timezone":5,"hourMode":1,"period":0})",
       R"(time parse error:parsing time "7:8" as "15:04:05": cannot parse minute)"},
      {R"({"date":"2024-05-06","time":"07:08:09","timezone":99,"hourMode":1,"period":0})",
       "time id 99 not found in time config : "},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.body);
    const HttpReply r = Request("PUT", route, c.body);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, 200);
    const Envelope e = ParseEnvelope(r);
    EXPECT_EQ(e.code, 500) << r.body;
    EXPECT_EQ(e.message.rfind(c.message, 0), 0u) << r.body;
  }
  EXPECT_EQ(ClockCalls().find("set-"), std::string::npos) << ClockCalls();

  // 7:08:09 PM on a 12-hour clock, Shanghai: the zone first, then the 24-hour time.
  const HttpReply set =
      Request("PUT", route,
              R"({"date":"2024-05-06","time":"07:08:09","timezone":5,"hourMode":0,"period":1})");
  ASSERT_EQ(set.error, "");
  EXPECT_EQ(set.status, 200);
  EXPECT_EQ(ParseEnvelope(set).code, 0) << set.body;
  const std::string calls = ClockCalls();
  const auto zone = calls.find("set-timezone Asia/Shanghai\n");
  const auto time = calls.find("set-time 2024-05-06 19:08:09\n");
  EXPECT_NE(zone, std::string::npos) << calls;
  EXPECT_NE(time, std::string::npos) << calls;
  EXPECT_LT(zone, time) << calls;

  // The stored setting comes back; the date is the PC's own (the stand-in
  // left the clock alone).
  const HttpReply got = Get(route);
  const Envelope e = ParseEnvelope(got);
  ASSERT_EQ(e.code, 0) << got.body;
  EXPECT_EQ(e.data()["timezone"].AsInt(), 5) << got.body;
  EXPECT_EQ(e.data()["hourMode"].AsInt(), 0) << got.body;
  EXPECT_EQ(e.data()["date"].AsString().size(), 10u) << got.body;
}

TEST_F(CorvaneRun, FilesAreListedOnlyBelowTheAllowedRoot) {
  if (!g_run->systemService) GTEST_SKIP() << "servicehandler.trellum.system is not configured";
  const fs::path root = FilesRoot(*g_run);
  Write(root / "show.json", "{}");
  fs::create_directories(root / "media/clips");
  Write(root / "media/a.mov", "a");
  fs::create_directories(root / "System Volume Information");
  auto list = [](const fs::path& dir) {
    return Get(Http("/trellum/file/list?dirPath=" + Escape(dir.string())));
  };

  const HttpReply top = list(root);
  ASSERT_EQ(top.error, "");
  EXPECT_EQ(top.body, R"({"code":0,"data":[{"filePath":")" + (root / "media").string() +
                          R"(","isDir":true},{"filePath":")" + (root / "show.json").string() +
                          R"(","isDir":false}],"message":"ok"})");
  const HttpReply sub = list(root / "media");
  EXPECT_EQ(sub.body, R"({"code":0,"data":[{"filePath":")" + (root / "media/a.mov").string() +
                          R"(","isDir":false},{"filePath":")" + (root / "media/clips").string() +
                          R"(","isDir":true}],"message":"ok"})");

  // Outside the root, also by "..", and a missing directory inside it.
  for (const fs::path& outside : {g_run->dir / "config", root / "../config", fs::path("/")}) {
    SCOPED_TRACE(outside);
    const HttpReply r = list(outside);
    const Envelope e = ParseEnvelope(r);
    EXPECT_EQ(e.code, 500) << r.body;
    EXPECT_EQ(e.message, "path \"" + outside.string() +
                             "\" is outside the directories the file browser may use")
        << r.body;
  }
  const HttpReply missing = list(root / "none");
  const Envelope e = ParseEnvelope(missing);
  EXPECT_EQ(e.code, 500) << missing.body;
  EXPECT_NE(e.message.find("getFileList ReadDir failed: open " + (root / "none").string()),
            std::string::npos)
      << missing.body;
}

// A deterministic image of `n` bytes.
std::string Image(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 % 251);
  return s;
}

// The progress pushes (tag 0x101201) that reach `client` until the run ends
// (result 200 or 1) or `timeout` passes: "<result> <rate> <msg>" each.
std::vector<std::string> FollowProgress(zeltest::WsClient& client, std::chrono::seconds timeout) {
  std::vector<std::string> pushes;
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    auto got = client.Read(std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now()));
    if (!got.ok()) break;
    auto msg = uniform::Decode(Bytes(got->begin(), got->end()));
    if (!msg.ok() || msg->Tag != 0x101201) continue;
    zel::json::Value data = msg->Data;
    if (data.IsString()) {
      auto parsed = zel::json::Parse(data.AsString());
      if (parsed.ok()) data = *parsed;
    }
    const int64_t result = data["result"].AsInt();
    pushes.push_back(std::to_string(result) + " " + std::to_string(data["rate"].AsInt()) + " " +
                     data["msg"].AsString());
    if (result == 200 || result == 1) break;
  }
  return pushes;
}

TEST_F(CorvaneRun, UpgradeFromAPackageIsFollowedOverTheWebSocket) {
  if (Slurp(g_run->dir / "tty-isolation.txt") != "hidden") {
    GTEST_SKIP() << "the serial ports of the host are visible; the upgrade's serial check "
                    "would depend on them";
  }
  const std::string route = Http("/trellum/upgrade/filepath");
  const fs::path pkgDir = g_run->dir / "package";
  fs::create_directories(pkgDir);
  // The name carries the console's device name (feature.xml), as a real package's does.
  const fs::path zip = pkgDir / "Trellum T1_fw_v2.zip";

  // Refusals before any run: no such file, a package of another device.
  Write(pkgDir / "Other_fw.zip", "x");
  const struct {
    fs::path path;
    const char* message;
  } refused[] = {{pkgDir / "none.zip", "upgrade img file not found"},
                 {pkgDir / "Other_fw.zip", "wrong upgrade package, please check it"}};
  for (const auto& c : refused) {
    const HttpReply r = Request("PUT", route, R"({"filepath":")" + c.path.string() + R"("})");
    EXPECT_EQ(r.body, std::string(R"({"code":500,"data":null,"message":")") + c.message + R"("})");
  }

  const std::string fpgaImage = Image(2500, 'f');
  const std::string midiImage = Image(600, 'm');
  const std::string timeImage = Image(256, 't');
  const std::string mainImage = Image(4096, 'M');
  std::vector<pkg::ZipItem> items{{"trellum_fw/", ""}};
  std::vector<std::string> names;
  for (const auto& [name, plain] :
       std::vector<std::pair<std::string, std::string>>{{"T_MAIN_FPGA_v2.bin", fpgaImage},
                                                        {"T_MIDI_MCU_v2.bin", midiImage},
                                                        {"T_TIMECODE_MCU_v2.bin", timeImage},
                                                        {"T_MAIN_MCU_v2.bin", mainImage}}) {
    names.push_back(name);
    items.push_back({"trellum_fw/" + name, pkg::Encipher(plain)});
  }
  items.push_back({"trellum_fw/Config.xml", pkg::ConfigXml(names)});
  ASSERT_TRUE(pkg::WriteZip(zip.string(), items));
  const std::string versions =
      R"([{"name":"FPGA","version":"2"},{"name":"Main_Mcu","version":"2"},)"
      R"({"name":"Midi_Mcu","version":"2"},{"name":"TimeCode_Mcu","version":"2"}])";
  pkg::WriteText(pkgDir / "version.json", versions);

  auto ws = zeltest::WsClient::Dial(g_run->httpPort, std::string(kBase) + "/ws?client-type=0");
  ASSERT_TRUE(ws.ok()) << ws.error().Text();
  const HttpReply started = Request("PUT", route, R"({"filepath":")" + zip.string() + R"("})");
  EXPECT_EQ(started.body, R"({"code":0,"data":")" + zip.string() + R"(","message":"ok"})");

  // The main MCU's restart alone is waited for 30 s.
  const std::vector<std::string> pushes = FollowProgress(**ws, 150s);
  (*ws)->Close();
  const std::vector<std::string> prefixes{"0 0 upgrade start!",
                                          "0 10 upgrade unzip image file success!",
                                          "0 20 upgrade read config file success!",
                                          "0 20 upgrade Main FPGA start! version: V",
                                          "0 20 upgrade Main FPGA success! version: V",
                                          "0 20 upgrade MIDI MCU start! version: ",
                                          "0 40 upgrade MIDI MCU success! version: ",
                                          "0 40 upgrade DateTimeReq Code start! version: ",
                                          "0 60 upgrade DateTimeReq Code success! version: ",
                                          "0 60 upgrade Main MCU start! version: ",
                                          "0 60 upgrade Main MCU reboot",
                                          "0 80 upgrade Main MCU success! version: ",
                                          "200 100 upgrade complete!"};
  ASSERT_EQ(pushes.size(), prefixes.size()) << ::testing::PrintToString(pushes);
  for (size_t i = 0; i < prefixes.size(); ++i) {
    EXPECT_EQ(pushes[i].rfind(prefixes[i], 0), 0u) << pushes[i];
  }

  // The HTTP answer agrees with the last push, the board took the three
  // images of the sub-boards, the flashing tool the main MCU's.
  const HttpReply progress = Get(Http("/trellum/upgrade/progress"));
  EXPECT_EQ(
      progress.body,
      R"({"code":0,"data":{"result":200,"rate":100,"msg":"upgrade complete!"},"message":"ok"})");
  const std::string state = SimControl(g_run->simControlPort, "state");
  EXPECT_NE(state.find(", transfers 3,"), std::string::npos) << state;
  EXPECT_EQ(Slurp(g_run->dir / "flashed.bin"), mainImage.substr(256));
  // The new versions are recorded just after the last push.
  EXPECT_TRUE(WaitFor({g_run->dir / "config/registry.reg"}, "TimeCode_Mcu", 10s, -1));
}

}  // namespace
}  // namespace corvane_run
