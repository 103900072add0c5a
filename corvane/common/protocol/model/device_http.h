// One request to a managed device's server (its Dravik server):
//
//   model::HTTPContext req{.URL = "tessil/v1/project-file", .Method = "GET"};
//   req.Timeout = std::chrono::seconds(5);
//   auto res = model::SendHTTPRequest(device, req);   // any status is a success
//   if (res.ok()) use(res->status, res->body);
//
// The address is Device::RequestURL (https and its port when the device lists
// https, else http); HTTPS verifies the device against the managed-device
// trust (platform::http::DeviceTrust). The Content-Type and every extra header
// are set; a timeout of 0 sets no limit.
#pragma once

#include "corvane/common/protocol/model/device.h"
#include "platform/http/http.h"
#include "zel/result.h"

namespace corvane::protocol::model {

// Errors: "SendHTTPRequest NewRequest failed: <why>" for a request that cannot
// be made (no address), "SendHTTPRequest do request failed: <why>" for an
// exchange without an answer. With a `client` the request goes on one of its
// kept connections.
zel::Result<platform::http::Response> SendHTTPRequest(const Device& device, const HTTPContext& ctx,
                                                      platform::http::Client* client = nullptr);

}  // namespace corvane::protocol::model
