// Serial number, touch-screen correction and key skin.
#include <algorithm>
#include <filesystem>

#include "corvane/common/protocol/response/item_error.h"
#include "corvane/plugin/servicehandler/trellum/system/internal/common.h"
#include "corvane/plugin/servicehandler/trellum/system/system.h"

namespace corvane::servicehandler::trellum::system {

namespace tag = corvane::datacenter::api::tag;
namespace response = corvane::protocol::response;
using internal::DataAs;
using internal::Fail;
using internal::FailWithData;
using internal::Ok;

namespace {

// The serial number's file zone of the main MCU, and what can be read back.
constexpr uint32_t kSNFileType = 0x300;
constexpr uint32_t kSNZoneLength = 255;

constexpr std::string_view kTouchScreenKeys[] = {
    "SYSTEM\\ControlSet001\\Enum\\HID\\VID_222A&PID_0001&COL01\\7&11b7e7ef&0&0000\\Device "
    "Parameters",
    "SYSTEM\\ControlSet001\\Enum\\HID\\VID_222A&PID_0001&Col01\\7&24719894&0&0000\\Device "
    "Parameters",
};
constexpr std::string_view kTouchScreenLogs[] = {"DeleteTouchScreen7EFREG:%+v",
                                                 "DeleteTouchScreen894REG:%+v"};

}  // namespace

// ---- serial number ----

zel::Reply Manager::GetSN(const zel::IMessage&) {
  if (!Mcu) return Fail(zel::Error("no MCU"));
  if (zel::Error err = Mcu->SendUpgradeDescribe({kSNZoneLength, kSNFileType, 0})) {
    return FailWithData(zel::Errorf("get sn ,mcu set file Type error %+v", err), err);
  }
  auto zone = Mcu->FileZoneReceive({0, kSNZoneLength});
  if (!zone.ok()) {
    return FailWithData(zel::Errorf("get sn ,mcu read sn error %+v", zone.error()), zone.error());
  }
  const auto& ram = zone->RAM;
  auto end = std::find(ram.begin(), ram.end(), uint8_t{0xFF});
  model::SNData sn;
  if (end != ram.end()) sn.SN.assign(ram.begin(), end);
  return Ok(sn);
}

zel::Reply Manager::SetSN(const zel::IMessage& message) {
  const auto* sn = DataAs<model::SNData>(message);
  if (sn == nullptr) {
    return zel::NoReply(
        response::ErrTypeAssertion.CloneWithMsg("message data is not model.SNData").AsError());
  }
  // Only what the zone can give back is accepted.
  if (sn->SN.size() > kSNZoneLength) {
    return Fail(zel::Errorf("sn is %d bytes long, longer than the %d bytes the zone holds",
                            sn->SN.size(), kSNZoneLength));
  }
  if (!Mcu) return Fail(zel::Error("no MCU"));
  if (zel::Error err =
          Mcu->SendUpgradeDescribe({static_cast<uint32_t>(sn->SN.size()), kSNFileType, 0})) {
    return FailWithData(zel::Errorf("set sn ,mcu set file Type error %+v", err), err);
  }
  model::UpgradeSinglePackage pkg;
  pkg.Index = 0;
  pkg.RAM = zel::ToBytes(sn->SN);
  if (zel::Error err = Mcu->SendSinglePackage(pkg)) {
    return FailWithData(zel::Errorf("set sn ,mcu send sn data error %+v", err), err);
  }
  return Ok();
}

// ---- touch screen ----

zel::Reply Manager::SetTouchScreenCorrect(const zel::IMessage&) {
  if (!DataCenter) return Fail(zel::Error("no data center"));
  auto data = DataCenter->GetData(tag::DataCenterFeatureXMLConfig);
  if (!data.ok()) return Fail(data.error());
  const auto* feature = zel::AnyCast<config::FeatureConfig>(*data);
  if (feature == nullptr) {
    logger_->Error("get feature config failed: %s", "data type error");
    return Fail(
        response::ErrStructIsNil.CloneWithMsg("get feature config failed: %s", "data type error")
            .AsError());
  }
  std::error_code ec;
  auto toolDir = std::filesystem::absolute(platform_.workDir + "/tool/", ec);
  if (ec) {
    zel::Error err(ec.message());
    logger_->Error("%v", err);
    return Fail(err);
  }
  const std::string regFile = (toolDir.lexically_normal() / feature->Device.TouchScreenCorrect).string();

  auto reg = platform_.registry ? platform_.registry()
                                : zel::Result<std::shared_ptr<platform::registry::IRegistry>>(
                                      zel::Error("no registry"));
  if (!reg.ok()) {
    logger_->Error("open registry failed: %v", reg.error());
    return Fail(response::ErrFail.CloneWithMsg("%s", reg.error().Text()).AsError());
  }
  for (size_t i = 0; i < std::size(kTouchScreenKeys); ++i) {
    if (zel::Error err = (*reg)->DeleteTree(platform::registry::LocalMachine(kTouchScreenKeys[i]))) {
      logger_->Error(kTouchScreenLogs[i], err);
    }
  }
  if (zel::Error err = (*reg)->Import(regFile)) {
    logger_->Error("REG IMPORT %s failed: %v", regFile, err);
    return Fail(response::ErrFail.CloneWithMsg("%s", err.Text()).AsError());
  }
  if (zel::Error err = PushRecord(api::PushService,
                                  model::Service{model::ServiceStart, model::ServiceTabletTouchSetting})) {
    logger_->Error("report service start-stop err :%v", err);
    return Fail(response::ErrFail.CloneWithMsg("%s", err.Text()).AsError());
  }
  return Ok();
}

// ---- key skin ----

void Manager::InitKeySkin() {
  if (!DataCenter) return;
  auto skin = DataCenter->GetData(tag::DataCenterKeySkin);
  if (skin.ok() && skin->has_value()) return;
  auto saved = DataCenter->SetData(tag::DataCenterKeySkin, model::KeySkin{1});
  if (!saved.ok()) logger_->Error("getKeySkin SetData err :%v", saved.error());
}

zel::Reply Manager::GetKeySkin(const zel::IMessage&) {
  if (!DataCenter) return Fail(zel::Error("no data center"));
  auto skin = DataCenter->GetData(tag::DataCenterKeySkin);
  if (!skin.ok()) {
    logger_->Error("getKeySkin  GetData err :%v", skin.error());
    return Fail(skin.error());
  }
  const auto* value = zel::AnyCast<model::KeySkin>(*skin);
  if (value == nullptr) return Fail(zel::Error("get key skin error"));
  logger_->Info("getKeySkin is %v", value->ID);
  return Ok(value->ID);
}

zel::Reply Manager::SetKeySkin(const zel::IMessage& message) {
  const auto* skin = DataAs<model::KeySkin>(message);
  if (skin == nullptr) return Fail(zel::Error("get key skin error"));
  logger_->Info(" setKeySkin is %v", skin->ID);
  if (!DataCenter) return Fail(zel::Error("no data center"));
  auto saved = DataCenter->SetData(tag::DataCenterKeySkin, *skin);
  if (!saved.ok()) {
    logger_->Error("setKeySkin SetData err :%v", saved.error());
    return Fail(saved.error());
  }
  if (zel::Error err = Push(api::PushKeySkin, zel::json::Value(skin->ID))) {
    logger_->Error("report KeySkin err :%v", err);
    return Fail(err);
  }
  return Ok();
}

}  // namespace corvane::servicehandler::trellum::system
