// The firmware routes end to end: a real runtime from a zel.toml, the web
// server on 127.0.0.1, a stand-in data center that knows one simulated
// device, and requests from a real HTTP client.
#include "corvane/plugin/protocolhandler/http/upgrade/upgrade/upgrade.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "corvane/common/protocol/model/device.h"
#include "corvane/plugin/protocolhandler/http/fiber/plugin.h"
#include "corvane/plugin/protocolhandler/http/route/testing/testing.h"
#include "corvane/plugin/protocolhandler/http/upgrade/plugin.h"
#include "corvane/plugin/protocolhandler/http/upgrade/upgrade/api/upgrade.h"
#include "sim/device/device.h"

namespace corvane::protocolhandler::http::upgrade::upgrade {
namespace {

using namespace std::chrono_literals;
namespace t = corvane::protocolhandler::http::testing;
namespace model = corvane::protocol::model;
namespace tag = corvane::datacenter::api::tag;

std::mutex gMu;
std::map<std::string, model::Device> gDevices;  // by serial number

// The data center as far as the routes read it: the devices of tag 5001.
class Devices final : public zel::Component, public corvane::datacenter::api::DataCenter {
 public:
  zel::Result<zel::Any> GetData(tag::DataTag t, const corvane::datacenter::api::Keys& keys) override {
    std::lock_guard lock(gMu);
    const auto* sn = keys.empty() ? nullptr : zel::AnyCast<std::string>(keys[0]);
    if (t != tag::DataCenterMemDataDeviceInfo || sn == nullptr || !gDevices.count(*sn)) {
      return zel::Error("not found");
    }
    return zel::Any(gDevices[*sn]);
  }
  zel::Result<zel::Any> SetData(tag::DataTag, zel::Any, const corvane::datacenter::api::Keys&) override {
    return zel::Error("read only");
  }
  zel::Error DeleteData(tag::DataTag, const corvane::datacenter::api::Keys&) override {
    return zel::Error("read only");
  }
};

std::shared_ptr<zel::IMessageHandler> NewDevices() { return std::make_shared<Devices>(); }

class UpgradeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fiber::RegisterPlugin();
    corvane::protocolhandler::http::upgrade::RegisterPlugin();
    (void)zel::RegisterPlugin(
        {.ID = "test", .version = "1.0.0", .components = {{"go.test.devices", "1.0.0", &NewDevices}}});
    dir_ = new t::TempDir;
    t::EnterWorkDir(*dir_);
    t::SetWebEnv(dir_->path() + "/web");
    runtime_ = new t::Runtime;
    zel::Error err = runtime_->Start(
        *dir_, t::Object("go.test.devices", "datacenter") +
                   t::Object(std::string(api::ComponentID), std::string(api::ObjectName)) +
                   t::FiberServerObject(*dir_));
    ASSERT_FALSE(err) << err.Text();
    base_ = t::BaseURL() + "/tessil/v1/corvane/";
  }
  static void TearDownTestSuite() {
    delete runtime_;
    delete dir_;
  }
  static std::string Post(const std::string& route, const std::string& body) {
    t::Request r;
    r.method = "POST";
    r.url = base_ + route;
    r.body = body;
    r.headers = {"Content-Type: application/json"};
    t::Response res = t::Send(r);
    EXPECT_EQ(res.error, "");
    return res.body;
  }

  static inline t::TempDir* dir_ = nullptr;
  static inline t::Runtime* runtime_ = nullptr;
  static inline std::string base_;
};

// Only a regular file is distributed: a directory, a pipe or a missing file
// answers as missing before any device is asked. The file's name goes into
// the upload's part header with its quotes and backslashes escaped.
TEST_F(UpgradeTest, OnlyARegularFileGoesOutUnderItsQuotedName) {
  auto dev = sim::device::Device::Start({.ip = "127.0.0.1", .sn = "SN-1", .searchPort = 0, .answerSearch = false});
  ASSERT_TRUE(dev.ok()) << dev.error().Text();
  {
    std::lock_guard lock(gMu);
    model::Device d;
    d.SN = "SN-1";
    d.IP = "127.0.0.1";
    d.Protocols = {model::DeviceProtocol{.Port = (*dev)->HttpPort(), .LinkType = "http"}};
    gDevices["SN-1"] = d;
  }
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(dir_->path()) / "firmware.d";
  const fs::path pipe = fs::path(dir_->path()) / "firmware.pipe";
  const fs::path gone = fs::path(dir_->path()) / "no-such.bin";
  fs::create_directories(dir);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const fs::path& p : {dir, pipe, gone}) {
    SCOPED_TRACE(p.string());
    EXPECT_EQ(Post("device/upgrade", R"({"file":")" + p.string() + R"(","deviceList":["SN-1"],"config":"c"})"),
              R"({"code":500,"data":"upload failed","message":"open )" + p.string() +
                  R"(: no such file or not readable"})");
    EXPECT_EQ(Post("device/upgrade-subcard",
                   R"({"file":")" + p.string() + R"(","deviceConfigList":[{"sn":"SN-1","config":"c"}]})"),
              R"({"code":500,"data":"upload subcard failed","message":"open )" + p.string() +
                  R"(: no such file or not readable"})");
  }

  const fs::path file = fs::path(dir_->path()) / "fw \"v2\" \\ b.bin";
  std::ofstream(file, std::ios::binary) << "firmware bytes";
  const std::string jsonPath = dir_->path() + "/fw \\\"v2\\\" \\\\ b.bin";
  EXPECT_EQ(Post("device/upgrade", R"({"file":")" + jsonPath + R"(","deviceList":["SN-1"],"config":"cfg"})"),
            R"({"code":0,"data":"ok","message":"ok"})");
  const auto isUpload = [](const sim::device::Request& q) { return q.path == "/tessil/v1/node/upgrade/upload"; };
  ASSERT_TRUE((*dev)->WaitFor(isUpload, 5s));
  const auto reqs = (*dev)->Requests();
  EXPECT_EQ(std::count_if(reqs.begin(), reqs.end(),
                          [](const auto& q) { return q.path == "/tessil/v1/node/upgrade/config"; }),
            1)
      << "only the regular file's distribution reached the device";
  const auto up = std::find_if(reqs.begin(), reqs.end(), isUpload);
  EXPECT_NE(up->body.find("name=\"file\"; filename=\"fw \\\"v2\\\" \\\\ b.bin\"\r\n"), std::string::npos)
      << up->body;
  EXPECT_NE(up->body.find("\r\n\r\nfirmware bytes\r\n"), std::string::npos);
  (*dev)->Stop();
}

}  // namespace
}  // namespace corvane::protocolhandler::http::upgrade::upgrade
