// The smart screen through the running corvane: its routes reach the
// smart-screen service, which moves window 3 and the overlay of the
// simulated console, stores uploaded pictures that the web server then
// serves, and drives the simulated time-code MCU.
#include <set>

#include "harness.h"

namespace corvane_run {
namespace {

constexpr uint32_t kTagInputList = 0x101303;
constexpr uint32_t kTagPictures = 0x101315;
constexpr char kGroup[] = "/trellum/smartscreen/";

// How many pushes of `tag` arrive within `wait`.
int CountPushes(zeltest::WsClient& ws, uint32_t tag, std::chrono::milliseconds wait) {
  int n = 0;
  while (!NextPushOf(ws, tag, wait).empty()) ++n;
  return n;
}

// The simulator's window 3 as "source x,y,w,h", or "" when closed.
std::string Window3(uint16_t control) {
  std::istringstream in(SimControl(control, "windows"));
  for (std::string at, rect; in >> at;) {
    if (at == "none") break;
    in >> rect;
    if (at.rfind("3:", 0) == 0) return at.substr(2) + " " + rect;
  }
  return "";
}

// A multipart POST with one part per (field, file name, bytes).
HttpReply PostFiles(const std::string& url,
                    const std::vector<std::tuple<std::string, std::string, std::string>>& parts) {
  HttpReply r;
  CURL* curl = curl_easy_init();
  curl_mime* mime = curl_mime_init(curl);
  for (const auto& [field, name, bytes] : parts) {
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, field.c_str());
    curl_mime_filename(part, name.c_str());
    curl_mime_data(part, bytes.data(), bytes.size());
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  if (CURLcode rc = curl_easy_perform(curl); rc != CURLE_OK) r.error = curl_easy_strerror(rc);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  curl_mime_free(mime);
  curl_easy_cleanup(curl);
  return r;
}

// The files of the picture directory.
std::set<std::string> PictureFiles() {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(g_run->dir / "static/smartscreen/staticpicture", ec)) {
    out.insert(e.path().filename().string());
  }
  return out;
}

std::string Root(const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(g_run->httpPort) + path;
}

TEST_F(CorvaneRun, SmartScreenWindowFollowsSourceLayoutAndReports) {
  const uint16_t sim = g_run->simControlPort;
  auto ws = zeltest::WsClient::Dial(g_run->httpPort, std::string(kBase) + "/ws");
  ASSERT_TRUE(ws.ok()) << ws.error().Text();
  auto put = [&](const std::string& path, const std::string& body) {
    return Request("PUT", Http(kGroup + path), body);
  };

  EXPECT_EQ(put("source/layout", R"({"enable":1,"layout":{"x":10,"y":20,"w":640,"h":360}})").body,
            R"({"code":0,"data":null,"message":"ok"})");
  EXPECT_EQ(Window3(sim), "0 10,20,640,360");
  EXPECT_EQ(SimControl(sim, "overlay").rfind("osd 1", 0), 0u);
  EXPECT_EQ(NextPushOf(**ws, kTagInputList),
            R"([{"sourceId":0,"status":1,"selected":1},{"sourceId":1,"status":1,"selected":0},)"
            R"({"sourceId":2,"status":1,"selected":0}])");
  // Right steps back (from 0 to the last), left on.
  EXPECT_EQ(put("source", R"({"slidingDirection":2})").body, R"({"code":0,"data":2,"message":"ok"})");
  EXPECT_EQ(Window3(sim), "2 10,20,640,360");

  // An MCU error while stepping: 500; the window shows no input, so that the
  // next report opens one again.
  ASSERT_EQ(SimControl(sim, "error mcu 40000000 2"), "ok\n");
  Envelope failed = ParseEnvelope(put("source", R"({"slidingDirection":1})"));
  ASSERT_EQ(SimControl(sim, "clear"), "ok\n");
  EXPECT_EQ(failed.code, 500);
  EXPECT_TRUE(failed.data().IsObject());
  ASSERT_EQ(SimControl(sim, "timing 1 0 0 0"), "ok\n");
  EXPECT_NE(NextPushOf(**ws, kTagInputList).find(R"({"sourceId":1,"status":0,)"), std::string::npos);
  for (int i = 0; i < 50 && Window3(sim) != "0 10,20,640,360"; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Window3(sim), "0 10,20,640,360");
  ASSERT_EQ(SimControl(sim, "timing 1 1920 1080 6000"), "ok\n");

  // Wrong body types: the route's failure, nothing changed.
  Envelope bad = ParseEnvelope(put("source/layout", R"({"enable":"1"})"));
  EXPECT_EQ(bad.code, 500);
  EXPECT_EQ(Window3(sim), "0 10,20,640,360");

  EXPECT_EQ(put("source/layout", R"({"enable":0,"layout":{"x":10,"y":20,"w":640,"h":360}})").body,
            R"({"code":0,"data":null,"message":"ok"})");
  EXPECT_EQ(Window3(sim), "");
  EXPECT_EQ(SimControl(sim, "overlay").rfind("osd 0", 0), 0u);
}

TEST_F(CorvaneRun, SmartScreenPicturesAreStoredOrderedAndServed) {
  const std::string url = Http(std::string(kGroup) + "staticpicture");
  auto ws = zeltest::WsClient::Dial(g_run->httpPort, std::string(kBase) + "/ws");
  ASSERT_TRUE(ws.ok()) << ws.error().Text();
  Envelope before = ParseEnvelope(Get(url));
  ASSERT_EQ(before.code, 0);
  const int64_t n = static_cast<int64_t>(before.data()["pictureList"].AsArray().size());
  const auto filesBefore = PictureFiles();

  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, 'p');
  const std::string jpeg = "\xff\xd8\xff" + std::string(3000, 'j');
  HttpReply up = PostFiles(url, {{"file", "A.PNG", png}, {"note", "x.txt", "ignored"},
                                 {"file", "my.photo.jpeg", jpeg}});
  Envelope stored = ParseEnvelope(up);
  ASSERT_EQ(stored.code, 0) << up.body;
  const auto& list = stored.data().AsArray();
  ASSERT_EQ(list.size(), 2u);
  const std::regex guid("static/smartscreen/staticpicture/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-"
                        "[0-9a-f]{4}-[0-9a-f]{12}\\.(PNG|jpeg)");
  std::vector<int64_t> ids;
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(std::regex_match(list[i]["path"].AsString(), guid)) << list[i]["path"].AsString();
    EXPECT_EQ(list[i]["order"].AsInt(), n + 1 + static_cast<int64_t>(i));
    ids.push_back(list[i]["id"].AsInt());
  }
  EXPECT_EQ(NextPushOf(**ws, kTagPictures).empty(), false);
  EXPECT_EQ(CountPushes(**ws, kTagPictures, 300ms), 0);  // one push per upload
  EXPECT_EQ(Get(Root("/" + list[0]["path"].AsString())).body, png);
  EXPECT_EQ(Get(Root("/" + list[1]["path"].AsString())).body, jpeg);
  const std::string file0 = list[0]["path"].AsString().substr(33);
  EXPECT_EQ(fs::status(g_run->dir / "static/smartscreen/staticpicture" / file0).permissions() &
                fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);

  // A name with another ending: nothing is written.
  Envelope gif = ParseEnvelope(PostFiles(url, {{"file", "a.png", png}, {"file", "c.gif", "GIF8"}}));
  EXPECT_EQ(gif.code, 500);
  EXPECT_EQ(gif.message, "unresolved filename: c.gif");
  EXPECT_EQ(PictureFiles().size(), filesBefore.size() + 2);
  Envelope none = ParseEnvelope(PostFiles(url, {{"other", "a.png", png}}));
  EXPECT_EQ(zel::json::Marshal(none.json), R"({"code":500,"data":null,"message":"no file was included in the request"})");

  // Move bounds, then the last to the front.
  for (int64_t order : {int64_t{0}, n + 3}) {
    Envelope refused = ParseEnvelope(Request(
        "PUT", url + "/order", zel::Format(R"([{"id":%d,"order":%d}])", ids[1], order)));
    EXPECT_EQ(refused.message, zel::Format("param is illegal, max order is %d", n + 2));
  }
  ASSERT_EQ(ParseEnvelope(Request("PUT", url + "/order",
                                  zel::Format(R"([{"id":%d,"order":1}])", ids[1])))
                .code,
            0);
  Envelope moved = ParseEnvelope(Get(url));
  EXPECT_EQ(moved.data()["pictureList"][0]["id"].AsInt(), ids[1]);
  EXPECT_EQ(moved.data()["startId"].AsInt(), ids[1]);

  // Delete renumbers 1..n and removes the file.
  ASSERT_EQ(ParseEnvelope(Request("DELETE", url, zel::Format(R"({"ids":[%d]})", ids[1]))).code, 0);
  Envelope after = ParseEnvelope(Get(url));
  const auto& rest = after.data()["pictureList"].AsArray();
  ASSERT_EQ(static_cast<int64_t>(rest.size()), n + 1);
  for (size_t k = 0; k < rest.size(); ++k) EXPECT_EQ(rest[k]["order"].AsInt(), int64_t(k) + 1);
  EXPECT_EQ(PictureFiles().size(), filesBefore.size() + 1);
  EXPECT_EQ(ParseEnvelope(Request("DELETE", url, R"({"ids":[999999]})")).message, "id is not exist");
  EXPECT_TRUE(ParseEnvelope(Request("DELETE", url, R"({"ids":"3"})")).json["data"].IsNull());

  // A directory that cannot take the file: 500, no file and no row.
  const fs::path dir = g_run->dir / "static/smartscreen/staticpicture";
  fs::rename(dir, dir.string() + ".aside");
  Write(dir, "not a directory");
  Envelope blocked = ParseEnvelope(PostFiles(url, {{"file", "b.bmp", "BM"}}));
  fs::remove(dir);
  fs::rename(dir.string() + ".aside", dir);
  EXPECT_EQ(blocked.code, 500);
  EXPECT_EQ(ParseEnvelope(Get(url)).data()["pictureList"].AsArray().size(), rest.size());

  // Only files of the directory itself are served.
  Write(g_run->dir / "static/smartscreen/secret.txt", "secret");
  for (const char* path : {"/static/smartscreen/staticpicture/../secret.txt",
                           "/static/smartscreen/staticpicture/%2e%2e/secret.txt",
                           "/static/smartscreen/staticpicture/..%2fsecret.txt",
                           "/static/smartscreen/staticpicture/", "/static/smartscreen/staticpicture/nothing.png"}) {
    HttpReply r = Get(Root(path));
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_NE(r.body, "secret") << path;
  }
  fs::create_symlink(g_run->dir / "static/smartscreen/secret.txt", dir / "link.png");
  EXPECT_EQ(Get(Root("/static/smartscreen/staticpicture/link.png")).status, 404);
  fs::remove(dir / "link.png");

  // A full-HD bitmap fits the body limit.
  const std::string bmp = "BM" + std::string(54 + 1920 * 1080 * 3, '\x7f');
  Envelope big = ParseEnvelope(PostFiles(url, {{"file", "full.bmp", bmp}}));
  ASSERT_EQ(big.code, 0) << big.message;
  EXPECT_EQ(Get(Root("/" + big.data()[0]["path"].AsString())).body.size(), bmp.size());
}

TEST_F(CorvaneRun, SmartScreenTimeCodeDrivesTheTimeCodeMcu) {
  const uint16_t sim = g_run->simControlPort;
  const std::string tc = Http(std::string(kGroup) + "timecode");
  auto put = [&](const std::string& path, const std::string& body) {
    return ParseEnvelope(Request("PUT", tc + path, body));
  };
  auto record = [&] { return ParseEnvelope(Get(tc)).data(); };
  // Waits until the record shows `key` == `value` (reports are events).
  auto waitFor = [&](const char* key, const std::string& value) {
    for (int i = 0; i < 100; ++i) {
      const zel::json::Value rec = record();
      const auto& v = rec[key];
      if ((v.IsString() ? v.AsString() : zel::json::Marshal(v)) == value) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };

  // A fresh store: the configured default range, LTC, frame display on, all
  // of it sent with every flag.
  zel::json::Value first = record();
  EXPECT_EQ(first["selectedSource"].AsInt(), 0);
  EXPECT_EQ(first["startTime"].AsString(), "00:00:00:00");
  EXPECT_EQ(first["endTime"].AsString(), "23:59:59:23");
  EXPECT_EQ(first["isFrameDisplay"].AsInt(), 1);
  EXPECT_EQ(SimControl(sim, "tcparam"),
            "valid 7 play 0 input 0 output 7 fps 0 start 0:0:0:0 end 23:59:59:23\n");

  // LTC: generator commands succeed and send nothing.
  EXPECT_EQ(put("/playstate", R"({"state":1})").code, 0);
  EXPECT_EQ(SimControl(sim, "tcparam").rfind("valid 7 play 0 input 0", 0), 0u);

  EXPECT_EQ(put("/source", R"({"selectedSource":3})").code, 0);
  EXPECT_EQ(put("/start-endTime", R"({"startTime":"0:0:1:0","endTime":"0:0:2:0"})").code, 0);
  EXPECT_EQ(record()["time"].AsString(), "0:0:1:0");
  EXPECT_EQ(put("/playstate", R"({"state":1})").code, 0);
  EXPECT_EQ(SimControl(sim, "tcparam"),
            "valid 3 play 1 input 3 output 7 fps 0 start 0:0:1:0 end 0:0:2:0\n");
  Envelope fps = put("/fps", R"({"fps":2})");
  EXPECT_EQ(fps.message, "the FPS cannot be modified in the non-paused state");
  EXPECT_EQ(put("/playstate", R"({"state":2})").code, 500);  // no such play state
  Envelope badFps = put("/fps", R"({"fps":"2"})");
  EXPECT_EQ(badFps.code, 500);
  EXPECT_TRUE(badFps.json["data"].IsNull());

  // The generator reaches the end, written otherwise: paused by value.
  ASSERT_EQ(SimControl(sim, "tcreport 3 0 0 0 2 0"), "ok\n");
  EXPECT_TRUE(waitFor("state", "0"));
  EXPECT_EQ(record()["time"].AsString(), "00:00:02:00");
  EXPECT_EQ(put("/time", R"({"time":"00:00:02:00"})").message,
            "the time parameter is invalid: The start time has expired");
  EXPECT_EQ(put("/time", R"({"time":"0:0:1:12"})").code, 0);
  EXPECT_NE(SimControl(sim, "tcparam").find("start 0:0:1:12"), std::string::npos);
  Envelope captured = put("/capture", "");
  EXPECT_EQ(zel::json::Marshal(captured.json), R"({"code":0,"data":"0:0:1:12","message":"ok"})");

  // Keep output: the external source loses its signal inside the range, and
  // the generator plays on from the current time.
  EXPECT_EQ(put("/start-endTime", R"({"startTime":"00:00:01:00","endTime":"00:00:05:00"})").code, 0);
  ASSERT_EQ(SimControl(sim, "tcreport 0 0 0 0 3 0"), "ok\n");
  EXPECT_TRUE(waitFor("selectedSource", "0"));
  EXPECT_EQ(put("/memory", R"({"userBit":"ab","isFrameDisplay":1,"isKeepOutput":1})").code, 0);
  ASSERT_EQ(SimControl(sim, "tcreport 0 255 0 0 0 0"), "ok\n");
  EXPECT_TRUE(waitFor("selectedSource", "3"));
  EXPECT_EQ(record()["state"].AsInt(), 1);
  EXPECT_EQ(record()["time"].AsString(), "00:00:03:00");
  EXPECT_EQ(SimControl(sim, "tcparam"),
            "valid 7 play 1 input 3 output 7 fps 0 start 0:0:3:0 end 0:0:5:0\n");
  // Outside the range: paused at the end.
  ASSERT_EQ(SimControl(sim, "tcreport 0 0 0 0 6 0"), "ok\n");
  EXPECT_TRUE(waitFor("time", "00:00:06:00"));
  ASSERT_EQ(SimControl(sim, "tcreport 0 255 0 0 0 0"), "ok\n");
  EXPECT_TRUE(waitFor("selectedSource", "3"));
  EXPECT_EQ(record()["state"].AsInt(), 0);
  EXPECT_EQ(record()["time"].AsString(), "00:00:05:00");
}

TEST_F(CorvaneRun, SmartScreenStopClosesTheWindowsAndTheTimeCodeSurvivesARestart) {
  Staged r;
  StartAll(r, "smartscreen");
  ASSERT_TRUE(r.started) << r.failure << "\n" << r.Logs();
  auto url = [&](const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(r.httpPort) + kBase + kGroup + path;
  };
  ASSERT_EQ(ParseEnvelope(Request("PUT", url("timecode/source"), R"({"selectedSource":3})")).code, 0);
  ASSERT_EQ(ParseEnvelope(Request("PUT", url("timecode/start-endTime"),
                                  R"({"startTime":"01:00:00:00","endTime":"02:00:00:00"})"))
                .code,
            0);
  ASSERT_EQ(ParseEnvelope(Request("PUT", url("source/layout"),
                                  R"({"enable":1,"layout":{"x":0,"y":0,"w":100,"h":100}})"))
                .code,
            0);
  ASSERT_EQ(ParseEnvelope(Request("PUT", "http://127.0.0.1:" + std::to_string(r.httpPort) + kBase +
                                             "/trellum/system/mvr-window-enable",
                                  R"({"enable":1})"))
                .code,
            0);
  ASSERT_NE(SimControl(r.simControlPort, "windows").find("3:0"), std::string::npos);

  // A reboot request stops every object (the machine's reboot is a stand-in).
  ASSERT_EQ(ParseEnvelope(Request("PUT", "http://127.0.0.1:" + std::to_string(r.httpPort) + kBase +
                                             "/trellum/system/power",
                                  R"({"option":0})"))
                .code,
            0);
  EXPECT_EQ(SimControl(r.simControlPort, "overlay").rfind("osd 0", 0), 0u);
  const std::string windows = SimControl(r.simControlPort, "windows");
  EXPECT_EQ(windows.find("0:"), std::string::npos) << windows;
  EXPECT_EQ(windows.find("3:"), std::string::npos) << windows;
  ASSERT_EQ(::kill(r.corvane, SIGTERM), 0);
  EXPECT_EQ(WaitExit(r.corvane, 30s), 0) << r.Logs();

  r.corvane = Spawn(r.dir, (r.dir / "corvane").string(),
                    {"-port=" + std::to_string(r.httpPort), "-httpsPort=" + std::to_string(r.httpsPort)},
                    "corvane2", true, (r.dir / "bin").string());
  ASSERT_TRUE(WaitFor({r.dir / "corvane2.stdout.txt"}, kStartLine, 60s, r.corvane)) << r.Logs();
  Envelope got;
  for (int i = 0; i < 100 && got.code != 0; ++i) {
    got = ParseEnvelope(Get(url("timecode")));
    if (got.code != 0) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(got.data()["selectedSource"].AsInt(), 3);
  EXPECT_EQ(got.data()["startTime"].AsString(), "01:00:00:00");
  EXPECT_EQ(got.data()["endTime"].AsString(), "02:00:00:00");
  StopAll(r, HasFailure());
}

}  // namespace
}  // namespace corvane_run
