// Self-check light shows, requests to the supervisor daemon, processor reset,
// serial ports and the device XML export.
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <regex>

#include "corvane/common/protocol/response/item_error.h"
#include "corvane/common/util/fileutil/fileutil.h"
#include "corvane/common/util/serialport/serialport.h"
#include "corvane/plugin/servicehandler/trellum/system/internal/common.h"
#include "corvane/plugin/datacenter/api/values.h"
#include "corvane/plugin/servicehandler/trellum/system/system.h"
#include "zel/xml.h"

namespace corvane::servicehandler::trellum::system {

namespace tag = corvane::datacenter::api::tag;
namespace fileutil = corvane::util::fileutil;
using internal::DataAs;
using internal::Fail;
using internal::Ok;

namespace {

constexpr std::string_view kXMLDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

std::optional<int64_t> ClientTypeOf(const zel::IMessage& message) {
  const zel::Any& d = message.GetData();
  if (const auto* v = zel::AnyCast<int64_t>(d)) return *v;
  if (const auto* v = zel::AnyCast<int>(d)) return *v;
  if (const auto* v = zel::AnyCast<int32_t>(d)) return *v;
  if (const auto* v = zel::AnyCast<model::ClientType>(d)) return static_cast<int64_t>(*v);
  return std::nullopt;
}

}  // namespace

// ---- light shows ----

zel::Result<std::vector<config::LightOne>> Manager::GetMIDILights() {
  if (!DataCenter) return zel::Error("no data center");
  auto data = DataCenter->GetData(tag::DataCenterLightManagerXMLConfig);
  if (!data.ok()) return zel::Errorf("get light xml data failed: %s", data.error().Text());
  const auto* cfg = zel::AnyCast<config::LightConfig>(*data);
  if (cfg == nullptr) {
    logger_->Error("assert data to system config failed,data:%v",
                   corvane::datacenter::api::ValueText(*data));
    return zel::Error("assert data to system config failed");
  }
  std::vector<config::LightOne> lights;
  std::vector<int64_t> kept;
  for (const auto& entry : cfg->Device.Lights.Light) {
    if (entry.LightType != static_cast<int64_t>(config::LightType::MIDIKnob) &&
        entry.LightType != static_cast<int64_t>(config::LightType::MIDIFader)) {
      continue;
    }
    kept.push_back(entry.LightType);
    lights.insert(lights.end(), entry.LightOnes.begin(), entry.LightOnes.end());
  }
  logger_->Info("getMIDILightXmlData %+v", kept);
  return lights;
}

zel::Error Manager::CheckLightShow(const config::FeatureConfig& feature,
                                   const std::vector<config::LightOne>& lights) {
  const auto& sc = feature.Device.DeviceSelfCheck;
  if (sc.Time.Value < 0) return zel::Errorf("self-check time %d is negative", sc.Time.Value);
  if (sc.LightFlashInterval.Value <= 0) {
    return zel::Errorf("light flash interval %d is not positive", sc.LightFlashInterval.Value);
  }
  if (sc.Time.Value * 1000 >= sc.LightFlashInterval.Value && sc.LightColors.empty()) {
    return zel::Error("light colors of the self-check are empty");
  }
  for (const auto& light : lights) {
    if (light.McuValue < 0 || light.McuValue > 63) {
      return zel::Errorf("midi light McuValue %d is out of 0-63", light.McuValue);
    }
  }
  return {};
}

void Manager::MidiLightsFlash(const std::vector<config::LightOne>& lights,
                              const config::FeatureConfig& feature) {
  uint64_t mask = 0;
  for (const auto& light : lights) mask |= uint64_t{1} << light.McuValue;
  logger_->Info("controlLights is %+v", mask);
  const auto& sc = feature.Device.DeviceSelfCheck;
  const int64_t total = sc.Time.Value * 1000;
  const int64_t interval = sc.LightFlashInterval.Value;
  const int64_t count = total / interval;
  const int64_t remain = total % interval;
  logger_->Info("flashInterval is %d, flashCount is %d, remainTime is %d", interval, count, remain);
  const auto stop = stop_.get_token();
  for (int64_t i = 0; i < count; ++i) {
    const auto& color = sc.LightColors[static_cast<size_t>(i) % sc.LightColors.size()];
    model::MultiLightControlMCU param;
    param.ControlLight = mask;
    param.Reverse = 0;
    param.Brightness = 100;
    param.R = static_cast<uint8_t>(color.R);
    param.G = static_cast<uint8_t>(color.G);
    param.B = static_cast<uint8_t>(color.B);
    param.OnHoldTime = lights.empty() ? 0 : static_cast<uint16_t>(lights.front().OnHoldTime);
    param.OffHoldTime = 0;
    zel::Error err = Mcu ? Mcu->SetMcuMultiLightControl(param, 1) : zel::Error("no MCU");
    if (err) {
      logger_->Error("flash midi light failed: %s", err.Text());
      break;
    }
    if (!platform_.clock->SleepFor(std::chrono::milliseconds(interval), stop)) return;
  }
  platform_.clock->SleepFor(std::chrono::milliseconds(remain), stop);
}

void Manager::SelfCheckBroadcast(int64_t type, int64_t time) {
  model::FpgaSelfCheck check{type, time};
  logger_->Info("selfCheckBroadcast %+v", check);
  if (zel::Error err = PushRecord(api::PushSelfCheck, check)) {
    logger_->Error("self check broadcast err :%v", err);
  }
}

zel::Error Manager::SendEventToMIDI(model::KeySelfCheckState state) {
  const std::string name = SelfName();
  if (name.empty()) {
    zel::Error err("object has no name");
    logger_->Error("sendEventToMIDI get object name failed: %s", err.Text());
    return err;
  }
  if (!EventDispatcher) return zel::Error("no event dispatcher");
  zel::Error err =
      EventDispatcher->PostEvent(EventDispatcher->AllocEvent(api::EvKeySelfCheckState, state, name));
  if (err) logger_->Error("post event to midi failed: %s", err.Text());
  return err;
}

void Manager::ExecKeySelfCheck(const config::FeatureConfig& feature,
                               const std::vector<config::LightOne>& lights) {
  const int64_t time = feature.Device.DeviceSelfCheck.Time.Value;
  if (SendEventToMIDI(model::KeySelfCheckEnter)) return;
  SelfCheckBroadcast(static_cast<int64_t>(model::VRQSelfCheckStart), time);
  MidiLightsFlash(lights, feature);
  SelfCheckBroadcast(static_cast<int64_t>(model::VRQSelfCheckStop), time);
  if (SendEventToMIDI(model::KeySelfCheckExit)) return;
  if (!Mcu) return;
  if (zel::Error err = Mcu->SendToMCUControlTBar(1)) {
    logger_->Error("SendToMCUControlTBar err :%v", err);
  }
}

zel::Reply Manager::SendVRQKeySelfCheck(const zel::IMessage&) {
  auto feature = GetFeatureConfig();
  if (!feature.ok()) {
    zel::Error err = zel::Errorf("get feature config failed: %s", feature.error().Text());
    logger_->Error("%v", err);
    return zel::NoReply(err);
  }
  auto lights = GetMIDILights();
  if (!lights.ok()) {
    logger_->Error("getMIDILightXmlData failed: %s", lights.error().Text());
    return Fail(zel::Errorf("getMIDILightXmlData failed: %s", lights.error().Text()));
  }
  if (lights->empty()) {
    logger_->Error("midiLights is empty");
    return Fail(zel::Error("midiLights is empty"));
  }
  if (zel::Error err = CheckLightShow(*feature, *lights)) {
    logger_->Error("key self check refused: %v", err);
    return Fail(err);
  }
  auto cfg = *feature;
  auto midi = *lights;
  if (zel::Error err = StartTask([this, cfg, midi](std::stop_token) { ExecKeySelfCheck(cfg, midi); })) {
    return Fail(err);
  }
  return Ok(model::FpgaSelfCheck{static_cast<int64_t>(model::VRQSelfCheckStart),
                                 feature->Device.DeviceSelfCheck.Time.Value});
}

zel::Reply Manager::HandleOstrandWSConnected(const zel::IMessage& message) {
  auto clientType = ClientTypeOf(message);
  if (!clientType) {
    return zel::NoReply(zel::Error("handleOstrandWSConnected parse data to ClientType failed"));
  }
  if (*clientType != static_cast<int64_t>(model::Ostrand)) {
    return zel::NoReply(zel::Errorf(
        "in handleOstrandWSConnected, clientType:%+v is not Ostrand,will return ", *clientType));
  }
  logger_->Info("handleOstrandWSConnected clientType is %v", *clientType);
  if (firstOstrandConnected_.exchange(true)) {
    return zel::NoReply(
        zel::Error("in handleOstrandWSConnected, firstOstrandConnected is true,will return "));
  }
  platform_.clock->SleepFor(std::chrono::seconds(1), stop_.get_token());

  auto feature = GetFeatureConfig();
  if (!feature.ok()) {
    zel::Error err = zel::Errorf("get feature config failed: %s", feature.error().Text());
    logger_->Error("%v", err);
    return zel::NoReply(err);
  }
  auto lights = GetMIDILights();
  if (!lights.ok()) {
    logger_->Error("getMIDILightXmlData failed: %s", lights.error().Text());
    return Fail(zel::Errorf("getMIDILightXmlData failed: %s", lights.error().Text()));
  }
  if (lights->empty()) {
    logger_->Error("midiLights is empty");
    return Fail(zel::Error("midiLights is empty"));
  }
  if (zel::Error err = CheckLightShow(*feature, *lights)) {
    logger_->Error("ostrand self check refused: %v", err);
    return Fail(err);
  }
  const int64_t time = feature->Device.DeviceSelfCheck.Time.Value;
  SelfCheckBroadcast(static_cast<int64_t>(model::VRQSelfCheckStart), time);
  if (Mcu) {
    if (zel::Error err = Mcu->CloseSmartScreenLogo()) {
      logger_->Error("close smart screen logo failed: %s", err.Text());
    }
  }
  MidiLightsFlash(*lights, *feature);
  SelfCheckBroadcast(static_cast<int64_t>(model::VRQSelfCheckStop), time);
  return Ok();
}

// ---- supervisor daemon ----

void Manager::PushMessageToDaemon(int64_t action, int64_t index) {
  if (zel::Error err = PushRecord(api::PushService, model::Service{action, index})) {
    logger_->Error("report service start-stop err :%v", err);
  }
}

zel::Reply Manager::SetService(const zel::IMessage& message) {
  const auto* service = DataAs<model::Service>(message);
  if (service == nullptr) return Fail(zel::Error("message data is not model.Service"));
  PushMessageToDaemon(service->Action, service->Index);
  return Ok();
}

zel::Reply Manager::HandleOpenExplorer(const zel::IMessage&) {
  PushMessageToDaemon(model::ServiceStart, model::ServiceOfExplorer);
  return Ok();
}

zel::Reply Manager::HandleOpenTaskmgr(const zel::IMessage&) {
  PushMessageToDaemon(model::ServiceStart, model::ServiceOfTaskmgr);
  return Ok();
}

zel::Reply Manager::HandleOpenVRQTool(const zel::IMessage&) {
  PushMessageToDaemon(model::ServiceStart, model::ServiceOfVRQ);
  return Ok();
}

// ---- processors and serial ports ----

zel::Reply Manager::ResetIC(const zel::IMessage&) {
  zel::Error err = Mcu ? Mcu->ResetIC() : zel::Error("no MCU");
  if (err) {
    logger_->Error("%s", err.Text());
    return Fail(corvane::protocol::response::ErrFail.CloneWithMsg("%s", err.Text()).AsError());
  }
  return Ok();
}

zel::Reply Manager::GetSerialPortTest(const zel::IMessage&) {
  auto ports = platform_.serialPorts ? platform_.serialPorts()
                                     : zel::Result<std::vector<std::string>>(
                                           zel::Error("serial ports cannot be listed"));
  if (!ports.ok()) {
    logger_->Error("get serial port list failed, err:%v", ports.error());
    return zel::NoReply(ports.error());
  }
  return Ok(*ports);
}

void Manager::DetectSerialPort() {
  auto ports = platform_.serialPorts ? platform_.serialPorts()
                                     : zel::Result<std::vector<std::string>>(
                                           zel::Error("serial ports cannot be listed"));
  zel::Error err = corvane::util::serialport::CheckSerialComConn(ports);
  if (!err) {
    logger_->Info("serial port is normal");
    return;
  }
  logger_->Error("serialport CheckSerialComConn err :%+v", err);
  logger_->Info("serial port is abnormal, will reset ic");
  if (!Mcu) return;
  if (zel::Error reset = Mcu->ResetIC()) logger_->Error("ResetIC err :%+v", reset);
}

// ---- big.xml ----

zel::Error Manager::InitBigXML() {
  auto fail = [this](zel::Error err) {
    logger_->Error("%v", err);
    return err;
  };
  const char digit = (Mcu && Mcu->SupportTimeCode()) ? '1' : '0';
  if (!DataCenter) return fail(zel::Error("get SystemConfigXMLPath failed"));
  auto path = DataCenter->GetData(tag::DataCenterSystemConfigXMLPath);
  if (!path.ok()) return fail(zel::Error("get SystemConfigXMLPath failed"));
  const auto* dir = zel::AnyCast<std::string>(*path);
  if (dir == nullptr) return fail(zel::Error("assert xmlPath to string failed"));
  auto files = fileutil::FileForEachComplete(*dir, ".xml");
  if (!files.ok()) return fail(zel::Errorf("FileForEachComplete failed, err: %v", files.error()));

  static const std::regex kSupport(R"re(Support="[0-9]")re");
  const std::string supportD = std::string("Support=\"") + digit + "\"";
  std::string out = std::string(kXMLDeclaration) + "\n <Files version=\"1.0\">";
  for (const auto& file : *files) {
    out += " <File>\n       <path>" + zel::EscapeXMLText(file) +
           "</path>\n       <data>\n";
    auto content = fileutil::ReadFile2Bytes(file);
    if (!content.ok()) return fail(zel::Errorf("ReadFile failed, err: %v", content.error()));
    std::string text = std::move(*content);
    if (file.find("time_code.xml") != std::string::npos) {
      text = std::regex_replace(text, kSupport, supportD);
    }
    if (auto at = text.find(kXMLDeclaration); at != std::string::npos) {
      text.erase(at, kXMLDeclaration.size());
    }
    out += text;
    out += " </data>\n    </File>\n";
  }
  out += "</Files>";

  const std::string target = platform_.workDir + "/big.xml";
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0777);
  zel::Error werr;
  if (fd < 0) {
    werr = zel::Errorf("open %s: %s", target, std::strerror(errno));
  } else {
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        werr = zel::Errorf("write %s: %s", target, std::strerror(errno));
        break;
      }
      done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && !werr) werr = zel::Errorf("close %s: %s", target, std::strerror(errno));
  }
  if (werr) return fail(zel::Errorf("initBigXML WriteFile failed, err: %v", werr));
  return {};
}

zel::Reply Manager::GetBigXML(const zel::IMessage&) {
  if (!fileutil::IsExist(platform_.workDir + "/big.xml")) {
    logger_->Error("bigXMLPath is not exist");
    return zel::ReplyError(zel::Error("bigXMLPath is not exist"), std::string());
  }
  return Ok(std::string("./big.xml"));
}

}  // namespace corvane::servicehandler::trellum::system
