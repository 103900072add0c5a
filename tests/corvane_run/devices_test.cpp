// Managed devices through the running corvane (shipped zel.toml): simulated
// devices on 127.0.0.9, .10 and .11 (models 4097, 4098 and 28944, the last
// HTTPS only with a certificate of a test authority that runtime.toml's
// DeviceTrust names) are found by the search, linked, logged in, listed per
// client type and pushed to the client types that show them; their frames
// are relayed to those client types only; a device that drops its link and
// stops answering is gone, and back with its next answer; an address change
// pushes offline, then online; a device that leaves while it is asked for
// its project stays gone.
#include "harness.h"
#include "corvane/common/protocol/model/device.h"
#include "platform/http/http.h"
#include "sim/device/device.h"

namespace corvane_run {
namespace {

std::string Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0 ? "" : cmd; }

// The "online" and "ip" of the one device in a device push.
std::pair<int64_t, std::string> Pushed(const model::DataChangeWarp& f) {
  model::DeviceList list;
  (void)zel::json::Unmarshal(f.Data.AsString(), list);
  if (list.List.size() != 1) return {-1, ""};
  return {list.List[0].Online, list.List[0].IP};
}

// The device list's envelope.
struct ListEnvelope {
  int64_t code = 0;
  zel::List<model::Device> data;
  static constexpr std::string_view TypeName = "envelope";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("code", &ListEnvelope::code, "code"), zel::Field("data", &ListEnvelope::data, "data")};
  }
};

// The listed devices' addresses, "/T82" added for that model name.
std::vector<std::string> ListedIPs(uint16_t port, const std::string& query) {
  auto r = Get("http://127.0.0.1:" + std::to_string(port) + kBase + "/device-list" + query);
  ListEnvelope env;
  if (zel::json::Unmarshal(r.body, env)) return {"<unparsable: " + r.body + ">"};
  std::vector<std::string> ips;
  for (const auto& d : env.data) ips.push_back(d.IP + (d.ModelName == "T82" ? "/T82" : ""));
  return ips;
}


// Through the proxy (header envelopes, refusals, answers passed through over
// HTTP and HTTPS) and the firmware distribution (three devices at once,
// answered first, configuration before file, exact length; each fault shown).
void ProxyAndUpgrade(const Staged& r, sim::device::Device& d9, sim::device::Device& d10, sim::device::Device& d11) {
  const std::string base = "http://127.0.0.1:" + std::to_string(r.httpPort);
  auto proxied = [&](const std::string& path, platform::http::Headers headers) {
    platform::http::Request q;
    q.url = base + path;
    q.headers = std::move(headers);
    q.timeout = 10s;
    auto res = platform::http::Do(q);
    EXPECT_TRUE(res.ok()) << path << ": " << res.error().Text();
    return res.ok() ? *res : platform::http::Response{};
  };
  const std::string p10 = std::to_string(d10.HttpPort());
  const std::string p11 = std::to_string(d11.HttpsPort());

  auto plain = proxied("/tessil/v1/some/path?q=1&r=2", {{"Ip", "127.0.0.10"}, {"Port", p10}});
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, R"({"code":0,"message":"ok","data":null})");
  EXPECT_TRUE(d10.WaitFor([](const sim::device::Request& q) { return q.path == "/tessil/v1/some/path" && q.query == "q=1&r=2"; }, 2s));

  d10.Script("/tessil/v1/missing", {.status = 404, .body = "not here", .contentType = "text/plain"});
  d11.Script("/tessil/v1/broken", {.status = 500, .body = "boom", .contentType = "text/plain"});
  auto missing = proxied("/tessil/v1/missing", {{"ip", "127.0.0.10"}, {"port", p10}, {"Protocol", "http"}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "not here");
  auto broken = proxied("/tessil/v1/broken", {{"Ip", "127.0.0.11"}, {"Port", p11}, {"Protocol", "https"}});
  EXPECT_EQ(broken.status, 500);
  EXPECT_EQ(broken.body, "boom");

  const struct {
    platform::http::Headers headers;
    std::string want;
  } refusals[] = {
      {{}, R"({"code":500,"data":"请在headers中传入你要代理的IP","message":"failed"})"},
      {{{"Ip", "127.0.0.10"}}, R"({"code":500,"data":"请在headers中传入你要代理的Port","message":"failed"})"},
      {{{"Ip", "127.0.0.1"}, {"Port", std::to_string(r.httpPort)}},
       R"({"code":500,"data":"proxy: 127.0.0.1 is not a registered device","message":"failed"})"},
      {{{"Ip", "127.0.0.10"}, {"Port", p10}, {"Protocol", "file"}},
       R"({"code":500,"data":"proxy: protocol must be http or https","message":"failed"})"},
      {{{"Ip", "127.0.0.10"}, {"Port", "99999"}},
       R"({"code":500,"data":"proxy: Port must be a number from 1 to 65535","message":"failed"})"},
  };
  for (const auto& tc : refusals) {
    auto res = proxied("/tessil/v1/some/path", tc.headers);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, tc.want);
  }
  // A path another route answers never reaches the proxy.
  auto version = proxied("/tessil/v1/corvane/version", {{"Ip", "127.0.0.10"}, {"Port", p10}});
  EXPECT_EQ(version.body, R"({"code":0,"data":"V0.0.1__","message":"ok"})");

  // Firmware to three devices at once; the answer comes before any upload.
  const fs::path file = r.dir / "firmware.bin";
  {
    std::ofstream out(file, std::ios::binary);
    std::string chunk(1 << 20, '\0');
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 7);
    for (int i = 0; i < 5; ++i) out << chunk;
  }
  for (auto* d : {&d9, &d10, &d11}) d->Script("/tessil/v1/node/upgrade/config", {.delay = 800ms});
  auto post = [&](const std::string& route, const std::string& body, const std::string& type) {
    platform::http::Request q;
    q.method = "POST";
    q.url = base + kBase + route;
    q.headers = {{"Content-Type", type}};
    q.body = body;
    q.timeout = 10s;
    auto res = platform::http::Do(q);
    EXPECT_TRUE(res.ok()) << res.error().Text();
    return res.ok() ? res->body : std::string();
  };
  EXPECT_EQ(post("/device/upgrade",
                 R"({"file":")" + file.string() + R"(","deviceList":["SN-9","SN-10","SN-11"],"config":"cfg-1"})",
                 "text/plain"),
            R"({"code":0,"data":"ok","message":"ok"})");
  for (auto* d : {&d9, &d10, &d11}) {
    auto seen = d->Requests();
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const auto& q) {
      return q.path == "/tessil/v1/node/upgrade/upload";
    })) << d->options().sn;
  }
  for (auto* d : {&d9, &d10, &d11}) {
    SCOPED_TRACE(d->options().sn);
    ASSERT_TRUE(d->WaitFor([](const auto& q) { return q.path == "/tessil/v1/node/upgrade/upload"; }, 10s));
    auto reqs = d->Requests();
    auto cfg = std::find_if(reqs.begin(), reqs.end(), [](const auto& q) { return q.path == "/tessil/v1/node/upgrade/config"; });
    auto up = std::find_if(reqs.begin(), reqs.end(), [](const auto& q) { return q.path == "/tessil/v1/node/upgrade/upload"; });
    ASSERT_NE(cfg, reqs.end());
    EXPECT_LT(cfg - reqs.begin(), up - reqs.begin());
    EXPECT_EQ(cfg->method, "PUT");
    EXPECT_EQ(cfg->body, R"({"config":"cfg-1"})");
    EXPECT_TRUE(cfg->headers.count("authorization"));
    EXPECT_EQ(up->headers["content-length"], std::to_string(up->body.size()));
    EXPECT_FALSE(up->headers.count("transfer-encoding"));
    EXPECT_EQ(up->secure, d->options().https);
    auto configAt = up->body.find("name=\"config\"\r\n\r\ncfg-1\r\n");
    auto fileAt = up->body.find("name=\"file\"; filename=\"firmware.bin\"");
    EXPECT_NE(configAt, std::string::npos);
    EXPECT_LT(configAt, fileAt);
    EXPECT_GT(up->body.size(), size_t{5} << 20);
  }

  // Each fault is shown.
  EXPECT_EQ(post("/device/upgrade", R"({"file":")" + file.string() + R"(","deviceList":["SN-9","SN-NONE"],"config":"c"})",
                 "application/json"),
            R"({"code":500,"data":"upload failed","message":"can't find device in datacenter"})");
  const std::string gone = (r.dir / "no-such.bin").string();
  EXPECT_EQ(post("/device/upgrade", R"({"file":")" + gone + R"(","deviceList":["SN-9"],"config":"c"})", "application/json"),
            R"({"code":500,"data":"upload failed","message":"open )" + gone + R"(: no such file or not readable"})");
  EXPECT_EQ(post("/device/upgrade-subcard", R"({"file":")" + gone + R"(","deviceConfigList":[{"sn":"SN-9","config":"c"}]})",
                 "application/json"),
            R"({"code":500,"data":"upload subcard failed","message":"open )" + gone + R"(: no such file or not readable"})");
  EXPECT_EQ(post("/device/upgrade", "{", "application/json").rfind(R"({"code":500,"data":"decode failed )", 0), 0u);
  for (auto* d : {&d9, &d10, &d11}) d->Script("/tessil/v1/node/upgrade/config", {});
}

// A device drops its link right after the handshake while its answer to the
// project query is still on the way: it goes offline, and the late answer
// brings back neither the registry record, nor the push, nor the proxy.
void LeavesWhileAskedForItsProject(const Staged& r, Frames& t0) {
  auto dev = sim::device::Device::Start({.ip = "127.0.0.13", .sn = "SN-13", .modelId = 4097, .answerSearch = false});
  ASSERT_TRUE(dev.ok()) << dev.error().Text();
  sim::device::Device& d = **dev;
  d.SetProject(R"({"identify":"p-late","name":"late","updateTime":5})");
  d.Hold("/tessil/v1/project-file");
  d.SetAnswerSearch(true);
  ASSERT_TRUE(d.WaitLinks(1, 5s)) << r.Logs();
  d.SetAnswerSearch(false);
  d.DropLinks();
  ASSERT_TRUE(d.WaitFor([](const sim::device::Request& q) { return q.path == "/tessil/v1/project-file"; }, 2s));
  ASSERT_TRUE(zeltest::Eventually([&] {
    auto p = t0.Of(0x101101, "SN-13");
    return !p.empty() && Pushed(p.back()).first == 0;
  }, 3s)) << r.Logs();
  d.Release("/tessil/v1/project-file");  // within the query's 2 s
  EXPECT_TRUE(zeltest::Eventually([&] {
    return Slurp(r.dir / "corvane.stdout.txt").find("device SN-13 is no longer registered, its project is dropped") !=
           std::string::npos;
  }, 5s));
  const auto listed = ListedIPs(r.httpPort, "");
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "127.0.0.13"), 0) << testing::PrintToString(listed);
  auto pushes = t0.Of(0x101101, "SN-13");
  ASSERT_FALSE(pushes.empty());
  EXPECT_EQ(Pushed(pushes.back()).first, 0) << pushes.size() << " pushes";
  platform::http::Request q;
  q.url = "http://127.0.0.1:" + std::to_string(r.httpPort) + "/tessil/v1/some/path";
  q.headers = {{"Ip", "127.0.0.13"}, {"Port", std::to_string(d.HttpPort())}};
  q.timeout = 5s;
  auto res = platform::http::Do(q);
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_EQ(res->body, R"({"code":500,"data":"proxy: 127.0.0.13 is not a registered device","message":"failed"})");
  d.Stop();
}

TEST(ManagedDevices, SearchRegistryLinksAndPushes) {
  // A network namespace of its own (loopback only), whose default route is
  // the loopback interface, so that the search's broadcast reaches the
  // simulated devices and nothing else.
  if (!EnterPrivateNetwork()) GTEST_SKIP() << "needs the right to make a network namespace";
  curl_global_init(CURL_GLOBAL_DEFAULT);  // the shared run's suite may have cleaned it up
  struct CurlEnd {
    ~CurlEnd() { curl_global_cleanup(); }
  } curlEnd;
  ASSERT_EQ(Shell("ip route add default dev lo"), "");

  fs::path ca = fs::temp_directory_path() / ("devices_ca_" + std::to_string(::getpid()));
  fs::create_directories(ca);
  const std::string d = ca.string();
  ASSERT_EQ(Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=testca -keyout " + d + "/ca.key -out " +
                d + "/ca.crt"),
            "");
  ASSERT_EQ(Shell("openssl req -newkey rsa:2048 -nodes -subj /CN=dev11 -keyout " + d + "/dev.key -out " + d +
                "/dev.csr"),
            "");
  Write(ca / "san.ext", "subjectAltName=IP:127.0.0.11\n");
  ASSERT_EQ(Shell("openssl x509 -req -in " + d + "/dev.csr -CA " + d + "/ca.crt -CAkey " + d +
                "/ca.key -CAcreateserial -days 2 -extfile " + d + "/san.ext -out " + d + "/dev.crt"),
            "");

  auto dev9 = sim::device::Device::Start(
      {.ip = "127.0.0.9", .sn = "SN-9", .modelId = 4097, .deviceName = "nine", .answerSearch = false,
       .token = "tok-9", .password = "Vb7kQp2W", .serverBind = "0.0.0.0"});
  auto dev10 = sim::device::Device::Start({.ip = "127.0.0.10", .sn = "SN-10", .modelId = 4098, .answerSearch = false, .token = "tok-10"});
  auto dev11 = sim::device::Device::Start({.ip = "127.0.0.11",
                                           .sn = "SN-11",
                                           .modelId = 28944,
                                           .modelName = "sent name",
                                           .http = false,
                                           .https = true,
                                           .certFile = d + "/dev.crt",
                                           .keyFile = d + "/dev.key",
                                           .answerSearch = false,
                                           .token = "tok-11"});
  ASSERT_TRUE(dev9.ok()) << dev9.error().Text();
  ASSERT_TRUE(dev10.ok()) << dev10.error().Text();
  ASSERT_TRUE(dev11.ok()) << dev11.error().Text();

  Staged r;
  r.prepare = [&](const fs::path& dir) {
    TrustDeviceCA(dir, d + "/ca.crt");
  };
  StartAll(r, "devices");
  ASSERT_TRUE(r.started) << r.failure << "\n" << r.Logs();
  bool ok = false;
  StopAtEnd cleanup{r, ok};

  auto c0 = zeltest::WsClient::Dial(r.httpPort, std::string(kBase) + "/ws?client-type=0");
  auto c2 = zeltest::WsClient::Dial(r.httpPort, std::string(kBase) + "/ws?client-type=2");
  ASSERT_TRUE(c0.ok() && c2.ok());
  Frames t0{std::move(*c0)};
  Frames t2{std::move(*c2)};

  // The devices answer once the clients are there: registered within 3 s
  // (the search goes out every second), with the senders' addresses and the
  // model table's name, listed in the order of the address texts.
  EXPECT_EQ(ListedIPs(r.httpPort, ""), (std::vector<std::string>{}));
  for (auto* dev : {dev9->get(), dev10->get(), dev11->get()}) dev->SetAnswerSearch(true);
  const std::vector<std::string> all = {"127.0.0.10", "127.0.0.11/T82", "127.0.0.9"};
  EXPECT_TRUE(zeltest::Eventually([&] { return ListedIPs(r.httpPort, "") == all; }, 3s))
      << testing::PrintToString(ListedIPs(r.httpPort, "")) << "\n" << r.Logs();
  EXPECT_EQ(ListedIPs(r.httpPort, "?clientType=0"), (std::vector<std::string>{"127.0.0.10", "127.0.0.9"}));
  EXPECT_EQ(ListedIPs(r.httpPort, "?clientType=2"), (std::vector<std::string>{"127.0.0.9"}));
  EXPECT_EQ(ListedIPs(r.httpPort, "?clientType=7"), (std::vector<std::string>{}));

  // Logged in with the account's body; the HTTPS-only device over HTTPS.
  const std::string body = R"({"username":"admin","password":"Vb7kQp2W","captcha":"captcha","captchaId":"captchaId"})";
  for (auto* dev : {dev9->get(), dev10->get(), dev11->get()}) {
    EXPECT_TRUE(dev->WaitFor(
        [&](const sim::device::Request& q) {
          return q.path == "/tessil/v1/system/auth/login" && q.body == body && q.secure == dev->options().https;
        },
        3s))
        << dev->options().sn;
    EXPECT_TRUE(dev->WaitLinks(1, 3s)) << dev->options().sn;
  }

  // Online pushes reach the supporting types only: type 0 shows 4097 and
  // 4098, type 2 only 4097; 28944 no type.
  EXPECT_TRUE(zeltest::Eventually([&] { return t0.Of(0x101101, "SN-9").size() == 1 && t0.Of(0x101101, "SN-10").size() == 1; }));
  EXPECT_TRUE(zeltest::Eventually([&] { return t2.Of(0x101101, "SN-9").size() == 1; }));
  EXPECT_TRUE(t2.Of(0x101101, "SN-10").empty());
  EXPECT_TRUE(t0.Of(0x101101, "SN-11").empty());

  // Relayed frames likewise.
  (*dev9)->SendFrame(0x101200, R"({"v":9})");
  (*dev10)->SendFrame(0x101200, R"({"v":10})");
  EXPECT_TRUE(zeltest::Eventually([&] { return t0.Of(0x101200).size() == 2 && t2.Of(0x101200).size() == 1; }));
  EXPECT_EQ(t2.Of(0x101200)[0].SN, "SN-9");
  // A frame that claims another device is not relayed.
  (*dev10)->SendFrame(0x101201, R"({})", "SN-9");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(t0.Of(0x101201).empty());

  ProxyAndUpgrade(r, **dev9, **dev10, **dev11);

  // A device whose link drops and that answers no more is gone within 5 s;
  // its next answer brings it back.
  (*dev10)->SetAnswerSearch(false);
  (*dev10)->DropLinks();
  EXPECT_TRUE(zeltest::Eventually(
      [&] { return ListedIPs(r.httpPort, "") == std::vector<std::string>{"127.0.0.11/T82", "127.0.0.9"}; }, 5s));
  EXPECT_TRUE(zeltest::Eventually([&] {
    auto p = t0.Of(0x101101, "SN-10");
    return p.size() == 2 && Pushed(p[1]).first == 0;
  }));
  (*dev10)->SetAnswerSearch(true);
  EXPECT_TRUE(zeltest::Eventually([&] { return ListedIPs(r.httpPort, "") == all; }, 5s));

  // An address change: offline (old address), then online (new address).
  ASSERT_FALSE((*dev9)->MoveTo("127.0.0.12"));
  EXPECT_TRUE(zeltest::Eventually([&] { return t2.Of(0x101101, "SN-9").size() >= 3; }, 5s));
  auto p9 = t2.Of(0x101101, "SN-9");
  ASSERT_GE(p9.size(), 3u);
  EXPECT_EQ(Pushed(p9[1]), (std::pair<int64_t, std::string>{0, "127.0.0.9"}));
  EXPECT_EQ(Pushed(p9[2]), (std::pair<int64_t, std::string>{1, "127.0.0.12"}));

  LeavesWhileAskedForItsProject(r, t0);

  // No password in any log.
  for (const auto& f : {"corvane.stdout.txt", "corvane.stderr.txt", "log/corvane.log"}) {
    EXPECT_EQ(Slurp(r.dir / f).find("Vb7kQp2W"), std::string::npos) << f;
  }
  ok = !::testing::Test::HasFailure();
  for (auto* dev : {dev9->get(), dev10->get(), dev11->get()}) dev->Stop();
  fs::remove_all(ca);
}

}  // namespace
}  // namespace corvane_run
