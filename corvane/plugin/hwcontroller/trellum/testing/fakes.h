// Stand-ins for the collaborators of the hardware link's components in
// tests: the shared runtime doubles and a scripted UDP transport.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/testing/fakes.h"
#include "corvane/plugin/hwcontroller/trellum/udp/api/udp.h"
#include "zel/dispatcher.h"
#include "zel/exception.h"
#include "zel/logger.h"

namespace corvane::hwcontroller::trellum::testing {

using corvane::testing::EventRecorder;
using corvane::testing::LineLogger;
using corvane::testing::MapDataCenter;
using corvane::testing::PostedEvent;
using corvane::testing::QuietLogger;
using corvane::testing::TaskThreads;
using corvane::testing::Waitable;

// One request as the command sets hand it to the transport.
struct SentRequest {
  protocol::udp::Header header;
  std::vector<protocol::udp::FrameRequestBody> bodies;
  std::vector<protocol::model::McuConnMechanism> mechanisms;
};

// A transport that records the requests and answers from a script: each
// request takes the next scripted result, or an echo of its bodies (error
// code 0) when the script is empty.
class ScriptedUDP final : public udp::api::IUDPHandler {
 public:
  using udp::api::IUDPHandler::SendMessage;
  zel::Result<protocol::udp::Frame> SendMessage(
      const protocol::udp::Header& header, std::vector<protocol::udp::FrameRequestBody> bodies,
      const std::vector<protocol::model::McuConnMechanism>& mechanisms) override {
    std::lock_guard lock(mu_);
    sent_.push_back({header, bodies, mechanisms});
    if (!script_.empty()) {
      auto next = std::move(script_.front());
      script_.pop_front();
      return next;
    }
    protocol::udp::Frame echo;
    echo.RequestBody = std::move(bodies);
    for (auto& b : echo.RequestBody) b.ErrorCode = 0;
    return echo;
  }
  zel::Error SendQuorinMessage(const protocol::model::TLVFrame&,
                               const protocol::model::Extra&) override {
    return zel::Error("no media-server sockets");
  }

  // The next results, in order.
  void Then(zel::Result<protocol::udp::Frame> result) {
    std::lock_guard lock(mu_);
    script_.push_back(std::move(result));
  }
  // A reply with one body per error code, the first carrying `data`.
  static protocol::udp::Frame Reply(std::vector<uint16_t> errorCodes,
                                    protocol::binary::Bytes data = {}) {
    protocol::udp::Frame f;
    for (size_t i = 0; i < errorCodes.size(); ++i) {
      protocol::udp::FrameRequestBody b;
      b.ErrorCode = errorCodes[i];
      if (i == 0) b.Data = data;
      b.UserDataLength = static_cast<uint16_t>(b.Data.size());
      f.RequestBody.push_back(std::move(b));
    }
    return f;
  }
  std::vector<SentRequest> Sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<SentRequest> sent_;
  std::deque<zel::Result<protocol::udp::Frame>> script_;
};

}  // namespace corvane::hwcontroller::trellum::testing
