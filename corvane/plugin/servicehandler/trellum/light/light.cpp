#include "corvane/plugin/servicehandler/trellum/light/light.h"

#include <cmath>
#include <limits>

namespace corvane::servicehandler::trellum::light {
namespace {

namespace tag = datacenter::api::tag;
using LightList = std::vector<model::Light>;

constexpr int64_t kGooseNeck = static_cast<int64_t>(model::GooseNeckLights);
constexpr int64_t kLCDBacklight = static_cast<int64_t>(model::LCDBacklight);
constexpr int64_t kMainMcu = 0;
constexpr int64_t kMidiMcu = 1;

bool IsMidi(int64_t lightType) {
  return lightType == static_cast<int64_t>(model::MidiKnobLight) ||
         lightType == static_cast<int64_t>(model::MidiFaderLights);
}

}  // namespace

uint8_t McuBrightness(int64_t brightness, float coefficient) {
  // The coefficient is truncated before the multiplication (2.55 counts as
  // 2); one that is no number or outside 32 bits counts as 0.
  const double c = std::trunc(static_cast<double>(coefficient));
  if (!std::isfinite(c) || c < std::numeric_limits<int32_t>::min() ||
      c > std::numeric_limits<int32_t>::max()) {
    return 0;
  }
  const __int128 product = static_cast<__int128>(brightness) * static_cast<int32_t>(c);
  // Held to the MCU's range: 200 x 2 is full brightness, not 144.
  if (product <= 0) return 0;
  if (product >= 255) return 255;
  return static_cast<uint8_t>(product);
}

model::LightMcu ToLightMcu(const model::Light& light, const config::LightOne& configured) {
  model::LightMcu m;
  m.Index = static_cast<uint8_t>(configured.McuValue);
  m.Mode = 0;  // the request's mode is not forwarded
  m.Brightness =
      McuBrightness(light.OnOff != 0 ? light.Brightness : 0, configured.Brightness.Coefficient);
  m.R = static_cast<uint8_t>(light.Color.R);
  m.G = static_cast<uint8_t>(light.Color.G);
  m.B = static_cast<uint8_t>(light.Color.B);
  m.OnHoldTime = static_cast<uint16_t>(configured.OnHoldTime);
  m.OffHoldTime = static_cast<uint16_t>(configured.OffHoldTime);
  return m;
}

Manager::Manager() = default;

std::string Manager::Source() const {
  return ObjName().empty() ? std::string(api::ObjectName) : ObjName();
}

zel::Error Manager::OnReady() {
  if (!logger_) logger_ = zel::GetDefaultLogger();
  if (!logger_) return zel::Error("no default logger");
  HandleCommand(api::CommandSetLight, &Manager::SetLight);
  HandleCommand(api::CommandGetLight, &Manager::GetLight);
  HandleEvent(api::EventUpgradeFinished, &Manager::RecoveryLight);
  return {};
}

zel::Error Manager::OnRun() {
  // The defaults go in first, so that a console started on an empty light
  // table shows its configured lights at once.
  InitLight();
  (void)recoveryLightByDb();
  return {};
}

zel::Error Manager::OnStop() {
  if (!logger_) return {};  // a start that failed before ready: nothing was set
  logger_->Info("in servicehandler light manager.go system stop , will exec close all light ");
  closeAllLight();
  logger_->Info("in servicehandler light manager.go system stop , exec close all light success");
  return {};
}

// ---- Configuration and store ----------------------------------------------

zel::Result<config::LightConfig> Manager::GetLightXML() {
  auto data = DataCenter->GetData(tag::DataCenterLightManagerXMLConfig);
  if (!data.ok()) return data.error();
  const auto* cfg = zel::AnyCast<config::LightConfig>(*data);
  if (cfg == nullptr) {
    logger_->Error("assert data to system config failed,data:%v", data->type().name());
    return zel::Error("assert data to system config failed");
  }
  return *cfg;
}

zel::Result<LightList> Manager::GetLightToDb(const model::LightReq& req) {
  auto data = DataCenter->GetData(tag::DataCenterLight, {zel::Any(req)});
  if (!data.ok()) {
    logger_->Error("get light failed . err : %+v", data.error());
    return data.error();
  }
  const auto* stored = zel::AnyCast<LightList>(*data);
  if (stored == nullptr) {
    zel::Error err = zel::Errorf("parse to []model.Light failed . data : %+v", data->type().name());
    logger_->Error("%v", err);
    return err;
  }
  LightList lights = *stored;
  auto cfg = GetLightXML();
  if (!cfg.ok()) {
    logger_->Error("get light xml data failed . error %v", cfg.error());
    return zel::Result<LightList>(std::move(lights), cfg.error());
  }
  for (size_t i = 0; i < lights.size(); ++i) {
    auto one = cfg->Device.Lights.GetLight(lights[i].LightType, lights[i].Index);
    if (!one.ok()) {
      logger_->Error("get light xml parameter error . error %v", one.error());
      return zel::Result<LightList>(std::move(lights), one.error());
    }
    lights[i].Position = one->Position;
  }
  return lights;
}

zel::Error Manager::SaveLightToDb(const model::Light& light) {
  auto done = DataCenter->SetData(tag::DataCenterLight, zel::Any(light));
  if (!done.ok()) logger_->Error("save ligth to db failed . error :%v", done.error());
  return done.error();
}

zel::Error Manager::InitLightToDb(const model::Light& light) {
  auto done = DataCenter->SetData(tag::DataCenterLightInit, zel::Any(light));
  zel::Error err = done.error();
  if (!err) {
    if (!done->has_value()) {
      err = zel::Error("do tag.DataCenterLightInit failed");
      logger_->Error("do tag.DataCenterLightInit failed . error :%v", err);
    } else if (const auto* stored = zel::AnyCast<model::Light>(*done)) {
      logger_->Info("do tag.DataCenterLightInit success . data :%+v", *stored);
    } else {
      err = zel::Errorf("%+v parse to light failed ", done->type().name());
      logger_->Error("%v", err);
    }
  }
  if (err) logger_->Error("save ligth to db failed . error :%v", err);
  return err;
}

// ---- Conversion ------------------------------------------------------------

void Manager::constructOtherLightMCUArr(const config::LightConfig& cfg, const LightList& lights,
                                       std::vector<model::LightMcu>& normal,
                                       std::vector<model::LightMcu>& midi) {
  for (const auto& light : lights) {
    auto one = cfg.Device.Lights.GetLight(light.LightType, light.Index);
    if (!one.ok()) {
      logger_->Error("get light xml failed. error %v", one.error());
      continue;
    }
    (IsMidi(light.LightType) ? midi : normal).push_back(ToLightMcu(light, *one));
  }
}

std::vector<model::LightMcu> Manager::constructNeckLightMCUArr(const config::LightConfig& cfg,
                                                               const LightList& neck) {
  std::vector<model::LightMcu> out;
  if (neck.empty()) return out;
  for (const auto& data : cfg.Device.Lights.Light) {
    if (data.LightType != kGooseNeck) continue;
    for (const auto& one : data.LightOnes) {
      if (one.Support != 0) out.push_back(ToLightMcu(neck.front(), one));
    }
  }
  return out;
}

// ---- Set and get -----------------------------------------------------------

zel::Reply Manager::SetLight(const zel::IMessage& msg) {
  const auto* ref = zel::AnyCast<LightList*>(msg.GetData());
  if (ref == nullptr || *ref == nullptr) {
    logger_->Error("%v parse data failed", "Light");
    return zel::Reply(zel::MakeReply(zel::kReplyFailed, LightList{}));
  }
  if (zel::Error err = setLights(**ref)) return zel::ReplyError(err, err.Text());
  return zel::ReplyOk(LightList{});
}

zel::Error Manager::setLights(const LightList& lights) {
  std::lock_guard lock(lightsMu_);
  auto cfg = GetLightXML();
  if (!cfg.ok()) {
    logger_->Error("get light xml data failed . error %v", cfg.error());
    return cfg.error();
  }
  LightList neck, others;
  for (const auto& l : lights) (l.LightType == kGooseNeck ? neck : others).push_back(l);

  std::vector<model::LightMcu> normal = constructNeckLightMCUArr(*cfg, neck);
  std::vector<model::LightMcu> midi;
  constructOtherLightMCUArr(*cfg, others, normal, midi);
  logger_->Info("in setLights  normalLightMCUArr is %+v  midiLightMCUArr is %+v ", normal, midi);

  if (!normal.empty()) {
    if (zel::Error err = Mcu->SetMcuLight(normal, kMainMcu)) {
      return zel::Errorf("set normal light to mcu failed . error %v", err);
    }
  }
  if (!midi.empty()) {
    if (zel::Error err = Mcu->SetMcuLight(midi, kMidiMcu)) {
      return zel::Errorf("set midi light to mcu failed . error %v", err);
    }
  }
  if (zel::Error err = saveLightDataToDb(neck, others)) {
    logger_->Error("save light data to db failed . error %v", err);
    return err;
  }
  return {};
}

zel::Error Manager::saveLightDataToDb(const LightList& neck, const LightList& others) {
  LightList rows;
  if (!neck.empty()) {
    auto stored = GetLightToDb({.LightType = kGooseNeck, .Index = -1});
    if (!stored.ok()) {
      logger_->Error("get neck light from db failed . error %v", stored.error());
      return stored.error();
    }
    for (const auto& lamp : *stored) {
      model::Light row = neck.front();
      row.LightType = lamp.LightType;
      row.Mode = lamp.Mode;
      row.Index = lamp.Index;
      rows.push_back(row);
    }
  }
  rows.insert(rows.end(), others.begin(), others.end());
  logger_->Info("in saveLightDataToDb, dbArr is %+v ", rows);
  for (const auto& row : rows) {
    if (zel::Error err = SaveLightToDb(row)) {
      logger_->Error("save light to db failed . error %v", err);
      return err;
    }
  }
  return {};
}

zel::Reply Manager::GetLight(const zel::IMessage&) {
  auto lights = GetLightToDb({.LightType = -1, .Index = -1});
  LightList data = *lights;
  if (!lights.ok()) return zel::ReplyError(lights.error(), std::move(data));
  return zel::ReplyOk(std::move(data));
}

// ---- Restore, defaults, switch-off -----------------------------------------

zel::Reply Manager::RecoveryLight(const zel::IMessage&) { return zel::NoReply(recoveryLightByDb()); }

zel::Error Manager::recoveryLightByDb() {
  {
    std::lock_guard lock(lightsMu_);
    logger_->Info("recovery light by db");
    auto stored = GetLightToDb({.LightType = -1, .Index = -1});
    if (!stored.ok()) {
      logger_->Error("device start get all lights failed . error:%v", stored.error());
      return stored.error();
    }
    auto cfg = GetLightXML();
    if (!cfg.ok()) {
      logger_->Error("get light xml failed . error:%v", cfg.error());
      return cfg.error();
    }
    // Every stored light by its own row; the goose-neck group rule is for
    // requests only.
    std::vector<model::LightMcu> normal, midi;
    constructOtherLightMCUArr(*cfg, *stored, normal, midi);
    logger_->Info("normalLightMCUArr is %+v", normal);
    logger_->Info("midiLightMCUArr is %+v", midi);
    if (!normal.empty()) {
      if (zel::Error err = Mcu->SetMcuLight(normal, kMainMcu)) {
        return zel::Errorf("set normal light to mcu failed . error %v", err);
      }
    }
  }
  // The MIDI lights follow the control panel's MIDI bindings, which it
  // restores itself on 1009 (outside the lock: it may set lights through us).
  zel::Error err = Eventdispatcher->SendEvent(
      Eventdispatcher->AllocEvent(api::EventRecoveryMidiLight, zel::Any(), Source()),
      zel::DeliveryPolicy::Default);
  if (err) logger_->Error("recovery midi light error , error : %+v", err);
  return err;
}

void Manager::InitLight() {
  auto cfg = GetLightXML();
  if (!cfg.ok()) {
    logger_->Error("get light xml data failed . error :%v", cfg.error());
    return;
  }
  logger_->Info("light service handler init light xml data :%+v",
                zel::Format("%d light kinds", cfg->Device.Lights.Light.size()));
  for (const auto& data : cfg->Device.Lights.Light) {
    for (const auto& one : data.LightOnes) {
      if (one.Support == 0) continue;
      model::Light light;
      light.LightType = data.LightType;
      light.Index = one.Index;
      light.OnOff = one.OnOff.Value;
      light.Brightness = one.Brightness.Value;
      light.Color = {one.Color.R.Value, one.Color.G.Value, one.Color.B.Value};
      if (zel::Error err = InitLightToDb(light)) {
        logger_->Error("light data %+v init to db failed . error %v", light, err);
      }
    }
  }
}

void Manager::closeAllLight() {
  std::lock_guard lock(lightsMu_);
  auto cfg = GetLightXML();
  if (!cfg.ok()) {
    logger_->Error("get light xml failed . error :%v", cfg.error());
    return;
  }
  std::vector<model::LightMcu> normal, midi;
  for (const auto& data : cfg->Device.Lights.Light) {
    logger_->Info("data.lightType :%v", data.LightType);
    if (data.LightType == kLCDBacklight) continue;  // the backlight stays as it is
    for (const auto& one : data.LightOnes) {
      model::LightMcu m;
      m.Index = static_cast<uint8_t>(one.McuValue);
      m.R = static_cast<uint8_t>(one.Color.R.Value);
      m.G = static_cast<uint8_t>(one.Color.G.Value);
      m.B = static_cast<uint8_t>(one.Color.B.Value);
      m.OnHoldTime = static_cast<uint16_t>(one.OnHoldTime);
      m.OffHoldTime = static_cast<uint16_t>(one.OffHoldTime);
      (IsMidi(data.LightType) ? midi : normal).push_back(m);
    }
  }
  for (auto [records, device] : {std::pair{&normal, kMainMcu}, std::pair{&midi, kMidiMcu}}) {
    if (records->empty()) continue;
    if (zel::Error err = Mcu->SetMcuLight(*records, device)) {
      logger_->Error("device shutdown set mcu by %+v error : %v", *records, err);
    }
  }
}

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Manager>(); }

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::servicehandler::trellum::light
