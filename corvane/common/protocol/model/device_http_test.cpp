#include "corvane/common/protocol/model/device_http.h"

#include <gtest/gtest.h>

#include "sim/device/device.h"

namespace corvane::protocol::model {
namespace {

using namespace std::chrono_literals;

TEST(SendHTTPRequest, ToTheDevicesServer) {
  auto dev = sim::device::Device::Start({.ip = "127.0.0.1", .sn = "SN", .searchPort = 0});
  ASSERT_TRUE(dev.ok()) << dev.error().Text();
  (*dev)->Script("/tessil/v1/project-file", {.status = 500, .body = "busy", .contentType = "text/plain"});
  Device d;
  d.IP = "127.0.0.1";
  d.Protocols = {DeviceProtocol{.Port = (*dev)->HttpPort(), .LinkType = "http"}};
  HTTPContext ctx;
  ctx.URL = "tessil/v1/project-file?id=7";
  ctx.Method = "POST";
  ctx.ContentType = "application/json";
  ctx.Data = zel::Bytes{'{', '}'};
  ctx.Headers = {{"Authorization", "tok"}};
  ctx.Timeout = 2s;
  auto res = SendHTTPRequest(d, ctx);
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_EQ(res->status, 500);  // any status is the caller's to judge
  EXPECT_EQ(res->body, "busy");
  auto reqs = (*dev)->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].query, "id=7");
  EXPECT_EQ(reqs[0].body, "{}");
  EXPECT_EQ(reqs[0].headers["authorization"], "tok");
  EXPECT_EQ(reqs[0].headers["content-type"], "application/json");

  d.Protocols = {DeviceProtocol{.Port = 1, .LinkType = "http"}};
  auto down = SendHTTPRequest(d, ctx);
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.error().Text().rfind("SendHTTPRequest do request failed: ", 0), 0u) << down.error().Text();
  d.IP.clear();
  EXPECT_EQ(SendHTTPRequest(d, ctx).error().Text().rfind("SendHTTPRequest NewRequest failed: ", 0), 0u);
}

}  // namespace
}  // namespace corvane::protocol::model
