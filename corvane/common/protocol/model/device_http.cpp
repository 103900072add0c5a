#include "corvane/common/protocol/model/device_http.h"

namespace corvane::protocol::model {

zel::Result<platform::http::Response> SendHTTPRequest(const Device& device, const HTTPContext& ctx,
                                                      platform::http::Client* client) {
  if (device.IP.empty()) return zel::Error("SendHTTPRequest NewRequest failed: the device has no address");
  platform::http::Request req;
  req.method = ctx.Method.empty() ? "GET" : ctx.Method;
  req.url = device.RequestURL(ctx.URL);
  if (!ctx.ContentType.empty()) req.headers.emplace_back("Content-Type", ctx.ContentType);
  for (const auto& [k, v] : ctx.Headers) req.headers.emplace_back(k, v);
  req.body.assign(ctx.Data.begin(), ctx.Data.end());
  req.timeout = ctx.Timeout;
  auto res = client != nullptr ? client->Do(req) : platform::http::Do(req);
  if (!res.ok()) return zel::Error("SendHTTPRequest do request failed: " + res.error().Text());
  return res;
}

}  // namespace corvane::protocol::model
