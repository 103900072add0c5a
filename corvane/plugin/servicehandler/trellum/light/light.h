// The panel light component "go.corvane.servicehandler.trellum.light".
//
// Every operation reads the light configuration (data tag 20003) and the
// stored lights (tags 10012, 10013) anew; the component keeps no light state.
// Setting, restoring and switching off take one lock, so the MCUs and the
// stored rows never end up with the values of two overlapping requests mixed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/common/protocol/model/processor.h"
#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/api/mcu.h"
#include "corvane/plugin/servicehandler/trellum/light/api/light.h"
#include "zel/zel.h"

namespace corvane::servicehandler::trellum::light {

namespace model = protocol::model;
namespace config = protocol::config;

// The MCU record of one light: the configured MCU number and hold times,
// the request's colour, and its brightness (0 when off) times the configured
// coefficient truncated to an integer, held to 0..255.
model::LightMcu ToLightMcu(const model::Light& light, const config::LightOne& configured);

// The MCU brightness of `brightness` with `coefficient`.
uint8_t McuBrightness(int64_t brightness, float coefficient);

class Manager final : public zel::Component {
 public:
  zel::Inject<zel::ICommandDispatcher> CommandDispatcher{this, "commandDispatcher"};
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};
  zel::Inject<corvane::hwcontroller::trellum::mcu::api::IMcu> Mcu{this,
                                                                  "hwcontroller.trellum.mcu"};
  zel::Inject<zel::IEventDispatcher> Eventdispatcher{this, "eventDispatcher"};

  Manager();

  // Tests: a logger without the runtime.
  void SetLogger(zel::LoggerPtr logger) { logger_ = std::move(logger); }

  zel::Result<config::LightConfig> GetLightXML();
  zel::Result<std::vector<model::Light>> GetLightToDb(const model::LightReq& req);
  zel::Error SaveLightToDb(const model::Light& light);
  zel::Error InitLightToDb(const model::Light& light);
  void InitLight();
  zel::Error recoveryLightByDb();
  void closeAllLight();

 protected:
  zel::Error OnReady() override;
  zel::Error OnRun() override;
  zel::Error OnStop() override;

 private:
  zel::Reply SetLight(const zel::IMessage& msg);
  zel::Reply GetLight(const zel::IMessage& msg);
  zel::Reply RecoveryLight(const zel::IMessage& msg);

  zel::Error setLights(const std::vector<model::Light>& lights);
  zel::Error saveLightDataToDb(const std::vector<model::Light>& neck,
                               const std::vector<model::Light>& others);
  // Converts each light by its own configured entry, in order, into the main
  // and the MIDI list; lights without an entry are logged and left out.
  void constructOtherLightMCUArr(const config::LightConfig& cfg,
                                 const std::vector<model::Light>& lights,
                                 std::vector<model::LightMcu>& normal,
                                 std::vector<model::LightMcu>& midi);
  // One record per supported goose-neck lamp, with the first request
  // goose-neck light's values.
  std::vector<model::LightMcu> constructNeckLightMCUArr(const config::LightConfig& cfg,
                                                        const std::vector<model::Light>& neck);
  std::string Source() const;

  zel::LoggerPtr logger_;
  std::mutex lightsMu_;  // one set, restore or switch-off at a time
};

std::shared_ptr<zel::IMessageHandler> New();

// "go.corvane.servicehandler.trellum.light" 1.0.0; a new Manager per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::servicehandler::trellum::light
