// The UDP transport on 127.0.0.1 against a simulated console: the set-up the
// hardware-link, system-service and upgrade tests (and the link benchmark)
// share. Link it with sim_console and hwcontroller_trellum.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "corvane/common/protocol/model/console.h"
#include "corvane/common/protocol/udp/frame.h"
#include "corvane/plugin/hwcontroller/trellum/testing/fakes.h"
#include "corvane/plugin/hwcontroller/trellum/udp/api/udp.h"
#include "corvane/plugin/hwcontroller/trellum/udp/internal/console.h"
#include "sim/console/console_sim.h"
#include "zel/result.h"

namespace corvane::hwcontroller::trellum::testing {

// Hands the command sets' requests straight to the transport's request engine.
class ConsoleHandler final : public udp::api::IUDPHandler {
 public:
  explicit ConsoleHandler(udp::internal::Console& c) : console_(c) {}
  using udp::api::IUDPHandler::SendMessage;
  zel::Result<protocol::udp::Frame> SendMessage(
      const protocol::udp::Header& header, std::vector<protocol::udp::FrameRequestBody> bodies,
      const std::vector<protocol::model::McuConnMechanism>& mechanisms) override {
    return console_.SendMessage(header, std::move(bodies), mechanisms);
  }
  zel::Error SendQuorinMessage(const protocol::model::TLVFrame&,
                               const protocol::model::Extra&) override {
    return zel::Error("no media-server sockets");
  }

 private:
  udp::internal::Console& console_;
};

// A started simulator, the transport listening on 127.0.0.1 with both
// processors at the simulator's port, its loops running and (by default)
// the greeting done. Members are destroyed in reverse order: the transport's
// loops end before `tasks` joins them.
struct SimLink {
  TaskThreads tasks;
  EventRecorder events;
  std::shared_ptr<zel::ILogger> log = std::make_shared<LineLogger>();
  sim::console::ConsoleSim sim;
  std::unique_ptr<udp::internal::Console> console;
  std::unique_ptr<ConsoleHandler> handler;

  SimLink() = default;
  explicit SimLink(std::shared_ptr<zel::ILogger> logger) : log(std::move(logger)) {}
  SimLink(const SimLink&) = delete;
  SimLink& operator=(const SimLink&) = delete;
  ~SimLink() { Stop(); }

  zel::Error Start(bool greet = true) {
    if (zel::Error err = sim.Start()) return err;
    udp::api::Config config;
    config.SendPort = sim.Port();
    config.FpgaIP = "127.0.0.1";
    config.McuIP = "127.0.0.1";
    console = std::make_unique<udp::internal::Console>(
        udp::internal::Base{
            .EventDispatcher = &events, .Exception = &tasks, .Logger = log, .Config = config},
        "127.0.0.1");
    if (zel::Error err = console->Listen()) return err;
    sim.SetProgramPort(console->ListenPort());
    console->DialProcessors();
    if (zel::Error err = console->StartLoops()) return err;
    if (greet) console->Handshake();
    handler = std::make_unique<ConsoleHandler>(*console);
    return {};
  }

  // Ends the transport's loops and the simulator; safe to call twice.
  void Stop() {
    handler.reset();  // refers to the transport
    if (console) {
      console->Shutdown();
      console.reset();
    }
    sim.Stop();
  }
};

}  // namespace corvane::hwcontroller::trellum::testing
