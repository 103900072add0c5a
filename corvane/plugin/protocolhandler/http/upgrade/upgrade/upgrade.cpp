#include "corvane/plugin/protocolhandler/http/upgrade/upgrade/upgrade.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include "corvane/common/protocol/model/device.h"
#include "corvane/plugin/protocolhandler/http/upgrade/upgrade/api/upgrade.h"
#include "corvane/plugin/protocolhandler/http/upgrade/upgrade/internal/upgrade.h"
#include "zel/format.h"
#include "zel/json.h"

namespace corvane::protocolhandler::http::upgrade::upgrade {

namespace route = corvane::protocolhandler::http::route;
namespace model = corvane::protocol::model;
namespace tag = corvane::datacenter::api::tag;

namespace {

zel::Error Failed(platform::web::Ctx& c, const std::string& data, const zel::Error& err) {
  return route::RouteComponent::Answer(c, route::EnvelopeText(500, zel::json::Marshal(data), err.Text()));
}

}  // namespace

Upgrade::Upgrade() : RouteComponent(api::ComponentID) {
  options().entry = route::EntryForm::CodeOnly;
  options().logger = route::LoggerKind::Named;
}

zel::Error Upgrade::Routes() {
  auto g = Fiber->AddGroupRouter("/tessil/v1/corvane");
  if (!g) return corvane::protocolhandler::http::fiber::fiberserver::api::ErrInvalidServer;
  g->Post("device/upgrade", [this](platform::web::Ctx& c) {
    ReqBody req;
    if (auto err = zel::json::Unmarshal(c.Body(), req)) return Failed(c, "decode failed " + err.Text(), err);
    Logger()->Info("Recv request:fileName=%v,urlList=%v,config=%v", req.File, req.DeviceList, req.Config);
    std::vector<std::pair<std::string, std::string>> jobs;
    for (const auto& sn : req.DeviceList) jobs.emplace_back(sn, req.Config);
    return Distribute(c, req.File, jobs, "upload failed");
  });
  g->Post("device/upgrade-subcard", [this](platform::web::Ctx& c) {
    SubcardReqBody req;
    if (auto err = zel::json::Unmarshal(c.Body(), req)) return Failed(c, "decode failed " + err.Text(), err);
    Logger()->Info("Recv request:fileName=%v,DeviceConfigList=%v", req.File, req.DeviceConfigList);
    std::vector<std::pair<std::string, std::string>> jobs;
    for (const auto& o : req.DeviceConfigList) jobs.emplace_back(o.SN, o.Config);
    return Distribute(c, req.File, jobs, "upload subcard failed");
  });
  return {};
}

zel::Error Upgrade::Distribute(platform::web::Ctx& c, const std::string& file,
                               const std::vector<std::pair<std::string, std::string>>& jobs,
                               const char* failureData) {
  if (jobs.empty()) return Answer(c, route::EnvelopeText(0, "\"ok\"", "ok"));
  // What can be known before any device is asked is checked first, so that
  // the answer reports it: the file, and each device's address. Only a
  // regular file can be uploaded (a directory opens but reads nothing, a
  // pipe would hold the request); anything else answers as a missing file.
  {
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(file, ec);
    std::ifstream probe;
    if (regular) probe.open(file, std::ios::binary);
    if (!regular || !probe) {
      zel::Error err = zel::Errorf("open %s: no such file or not readable", file);
      Logger()->Error("doUploadVersion failed err:%v, sn:%v", err, "");
      return Failed(c, failureData, err);
    }
  }
  zel::Error first;
  auto logger = Logger();
  for (const auto& [sn, config] : jobs) {
    auto data = Datacenter->GetData(tag::DataCenterMemDataDeviceInfo, {sn});
    const auto* d = data.ok() ? zel::AnyCast<model::Device>(*data) : nullptr;
    zel::Error err;
    std::string configURL, uploadURL;
    if (d == nullptr) {
      err = zel::Error("can't find device in datacenter");
    } else {
      auto cu = internal::DeviceURL(*d, internal::upgradeConfigPath);
      auto uu = internal::DeviceURL(*d, internal::upgradeUploadPath);
      if (!cu.ok()) err = cu.error();
      configURL = cu.value();
      uploadURL = uu.value();
    }
    if (err) {
      logger->Error("getReqPath failed %v", err);
      logger->Error("doUploadVersion failed err:%v, sn:%v", err, sn);
      if (!first) first = err;
      continue;
    }
    // One task per device, started directly; nobody waits for it.
    std::thread([logger, sn, config, file, configURL, uploadURL] {
      auto start = std::chrono::steady_clock::now();
      logger->Debug("TraceParam %s start now:%v%s", "doUploadConfig",
                    std::chrono::system_clock::now().time_since_epoch(), "");
      zel::Error err = internal::UploadConfig(configURL, config, logger);
      logger->Info("TraceParam %s end cost:%v%s", "doUploadConfig", std::chrono::steady_clock::now() - start, sn);
      if (err) {
        logger->Error("doUploadConfig failed %v", err);
      } else {
        start = std::chrono::steady_clock::now();
        err = internal::UploadFile(uploadURL, file, config, logger);
        logger->Info("TraceParam %s end cost:%v%s", "doUploadFile", std::chrono::steady_clock::now() - start, sn);
        if (err) logger->Error("doUploadFile failed %v", err);
      }
      if (err) logger->Error("doUploadVersion failed err:%v, sn:%v", err, sn);
    }).detach();
  }
  if (first) return Failed(c, failureData, first);
  return Answer(c, route::EnvelopeText(0, "\"ok\"", "ok"));
}

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Upgrade>(); }
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::protocolhandler::http::upgrade::upgrade
