#include "corvane/plugin/servicehandler/project/project/project.h"

#include <algorithm>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <condition_variable>
#include <ctime>
#include <memory>

#include "corvane/common/protocol/model/data_change.h"
#include "corvane/common/util/imap/map.h"
#include "corvane/common/util/sliceutil/sliceutil.h"
#include "zel/blocking.h"
#include "zel/format.h"
#include "zel/json.h"

namespace corvane::servicehandler::project::project {

namespace model = corvane::protocol::model;
namespace tag = corvane::datacenter::api::tag;
using namespace std::chrono_literals;

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Manager>(); }

// The memory store hands out a keyed tag without a key as its table.
using Registry = std::shared_ptr<corvane::util::imap::Map<corvane::util::imap::Key, zel::Any>>;

// The envelope of a device's project resource.
struct DravikRsp {
  int64_t Code = 0;
  std::string Message;
  model::DeviceProjectInfo Data;
  static constexpr std::string_view TypeName = "project.DravikRsp";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Code", &DravikRsp::Code, "code"), zel::Field("Message", &DravikRsp::Message, "message"),
                      zel::Field("Data", &DravikRsp::Data, "data")};
  }
};

struct IdentifyBody {
  std::string Identify;
  static constexpr std::string_view TypeName = "project.identify";
  static constexpr auto Fields() { return std::tuple{zel::Field("Identify", &IdentifyBody::Identify, "identify")}; }
};

std::string NewGUID() {
  thread_local boost::uuids::random_generator gen;
  return boost::uuids::to_string(gen());
}

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

void RegisterPlugin() {
  (void)zel::RegisterPlugin(
      {.ID = "go.corvane.servicehandler.project", .version = "1.0.0", .components = {Component}});
}

Manager::~Manager() = default;

zel::Error Manager::OnInit(const std::string& initParm) {
  Config c;
  if (!initParm.empty()) {
    if (auto err = zel::json::Unmarshal(initParm, c)) return err;
  }
  if (c.ExportTimeout <= 0) c.ExportTimeout = 30;
  if (c.ImportTimeout <= 0) c.ImportTimeout = 30;
  if (c.StdTimeout <= 0) c.StdTimeout = 5;
  if (c.Version.empty()) c.Version = "1.0.0";
  if (c.ReportTimeout <= 0) c.ReportTimeout = c.ImportTimeout * 60;
  config_ = c;
  return {};
}

zel::Error Manager::OnReady() {
  objName_ = ObjName();
  zel::LoggerPtr logger = zel::GetDefaultLogger();
  if (!logger) return zel::Error("get default logger failed");
  logger_ = std::move(logger);
  HandleCommand(kCreateProject, &Manager::CreateProject);
  HandleCommand(kEditProject, &Manager::EditProject);
  HandleCommand(kDeleteProjects, &Manager::DelProject);
  HandleCommand(kImportProject, &Manager::ImportProject);
  HandleCommand(kExportProject, &Manager::ExportProject);
  HandleCommand(kProjectProgress, &Manager::GetProjectProgress);
  HandleCommand(kCancelExport, &Manager::CancelExport);
  HandleEvent(kDeviceProjectSet, &Manager::HandleDravikProjectChange);
  HandleEvent(kDeviceProjectLeft, &Manager::HandleDravikProjectChange);
  HandleEvent(kDeviceProjectChanged, &Manager::HandleDravikProjectChange);
  HandleEvent(kDeviceProgress, &Manager::HandleDravikProjectProgress);
  HandleEvent(kRegistryChange, &Manager::HandleDravikOnlineOffline);
  return {};
}

std::chrono::milliseconds Manager::StdTimeout() const { return std::chrono::seconds(config_.StdTimeout); }

// ---------------------------------------------------------------------------
// The registry.

zel::Result<model::Device> Manager::GetDeviceBySN(const std::string& sn) {
  if (!DataCenter) return zel::Error("getDeviceBySN GetData failed: no data center");
  auto data = DataCenter->GetData(tag::DataCenterMemDataDeviceInfo, {zel::Any(sn)});
  if (!data.ok()) {
    zel::Error err("getDeviceBySN GetData failed: " + data.error().Text());
    logger_->Error("%v", err);
    return err;
  }
  const auto* device = zel::AnyCast<model::Device>(*data);
  if (device == nullptr) {
    zel::Error err("getDeviceBySN assert device failed");
    logger_->Error("%v", err);
    return err;
  }
  return *device;
}

zel::Result<std::vector<model::Device>> Manager::GetDevices() {
  if (DeviceServer) {
    auto list = DeviceServer->GetDevices({});
    if (!list.ok()) return list.error();
    return std::vector<model::Device>(list->List.begin(), list->List.end());
  }
  // Without the discovery service: the data center's table, by address text.
  std::vector<model::Device> devices;
  if (!DataCenter) return devices;
  auto data = DataCenter->GetData(tag::DataCenterMemDataDeviceInfo);
  if (!data.ok()) return devices;  // nothing registered yet
  const auto* registry = zel::AnyCast<Registry>(*data);
  if (registry == nullptr || *registry == nullptr) {
    return zel::Errorf("parse message from zel message to imap.Map failed. data:%+v ",
                       std::string(data->type().name()));
  }
  for (const zel::Any& v : (*registry)->Values()) {
    if (const auto* d = zel::AnyCast<model::Device>(v)) devices.push_back(*d);
  }
  std::stable_sort(devices.begin(), devices.end(),
                   [](const model::Device& a, const model::Device& b) { return a.IP < b.IP; });
  return devices;
}

zel::Result<std::vector<model::Device>> Manager::GetProjectDeviceListBySN(const std::string& sn) {
  if (sn.empty()) return zel::Error("sn is empty");
  auto device = GetDeviceBySN(sn);
  if (!device.ok()) {
    logger_->Error("getDeviceBySN failed: %+v ,sn is %s", device.error(), sn);
    return device.error();
  }
  if (device->ProjectInfo.ProjectID.empty()) return std::vector<model::Device>{*device};
  auto all = GetDevices();
  if (!all.ok()) return zel::Errorf("GetDevices failed: %s", all.error());
  std::vector<model::Device> out;
  for (const model::Device& d : *all) {
    if (d.ProjectInfo.ProjectID == device->ProjectInfo.ProjectID) out.push_back(d);
  }
  return out;
}

zel::Result<std::vector<std::string>> Manager::GetSnListByProjectID(const std::string& id) {
  auto all = GetDevices();
  if (!all.ok()) {
    logger_->Error("getDevices failed %v", all.error());
    return all.error();
  }
  std::vector<std::string> sns;
  for (const auto& d : *all) {
    if (d.ProjectInfo.ProjectID == id) sns.push_back(d.SN);
  }
  return sns;
}

zel::Result<platform::http::Response> Manager::SendRequestToDevice(const std::string& sn, platform::http::Request req,
                                                                   const std::string& path) {
  auto device = GetDeviceBySN(sn);
  if (!device.ok()) {
    logger_->Error("get deviceInfo error: %v", device.error());
    return device.error();
  }
  if (device->IP.empty()) return zel::Error("SendHTTPRequest NewRequest failed: the device has no address");
  req.url = device->RequestURL(path);
  zel::MayBlock();
  auto res = platform::http::Do(req);
  if (!res.ok()) {
    zel::Error err("SendHTTPRequest do request failed: " + res.error().Text());
    logger_->Error("send request error: %v", err);
    return err;
  }
  return res;
}

// ---------------------------------------------------------------------------
// Change notification.

zel::Error Manager::SendProjectChangedRequest(const std::string& sn, const std::string& method,
                                              const std::string& path, const std::string& body) {
  platform::http::Request req;
  req.method = method;
  req.headers = {{"Content-Type", "application/json"}};
  req.body = body;
  req.timeout = StdTimeout();
  auto res = SendRequestToDevice(sn, std::move(req), path);
  if (!res.ok()) {
    logger_->Error("send Request To Device  FAILED: %v", res.error());
    return res.error();
  }
  DravikRsp rsp;
  if (auto err = zel::json::Unmarshal(res->body, rsp)) {
    logger_->Error("checkDravikRsp json.Unmarshal failed: %v", err);
    logger_->Error("checkDravikRsp FAILED: %v", err);
    return err;
  }
  if (rsp.Code != 0) {
    zel::Error err(rsp.Message);
    logger_->Error("checkDravikRsp FAILED: %v", err);
    return err;
  }
  return {};
}

zel::Error Manager::NotifyDravikProjectChanges(const std::vector<std::string>& sns, const std::string& method,
                                               const std::string& path, const std::string& body) {
  struct Group {
    std::mutex mu;
    std::condition_variable cv;
    size_t left = 0;
    size_t failed = 0;
  };
  auto g = std::make_shared<Group>();
  g->left = sns.size();
  auto done = [g](bool ok) {
    std::lock_guard lock(g->mu);
    if (!ok) ++g->failed;  // counted before the task marks itself done
    --g->left;
    g->cv.notify_all();
  };
  for (const std::string& sn : sns) {
    auto task = [this, sn, method, path, body, done] {
      zel::Error err = SendProjectChangedRequest(sn, method, path, body);
      if (err) logger_->Error("device[%s] request failed", sn);
      done(!err);
    };
    if (zel::Error err = Exception->Start(task)) {
      logger_->Error("device[%s] request failed", sn);
      done(false);
    }
  }
  std::unique_lock lock(g->mu);
  g->cv.wait(lock, [&] { return g->left == 0; });
  if (g->failed == sns.size() && !sns.empty()) {
    zel::Error err("all project change requests failed");
    logger_->Error("%v", err);
    return err;
  }
  logger_->Info("project change requests failed num: %d, all request num is %d", g->failed, sns.size());
  return {};
}

// ---------------------------------------------------------------------------
// Commands 1084-1086.

namespace {
const model::ProjectInfo* AsProjectInfo(const zel::Any& data) {
  if (const auto* p = zel::AnyCast<model::ProjectInfo>(data)) return p;
  if (const auto* pp = zel::AnyCast<model::ProjectInfo*>(data)) return *pp;
  return nullptr;
}
}  // namespace

zel::Reply Manager::CreateProject(const zel::IMessage& msg) {
  const model::ProjectInfo* in = AsProjectInfo(msg.GetData());
  if (in == nullptr) {
    zel::Error err("assert IMessage.data to *model.ProjectInfo failed");
    logger_->Error("%v", err);
    return zel::ReplyError(err, model::ProjectInfo{});
  }
  model::ProjectInfo info = *in;
  if (info.SnList.empty()) return zel::ReplyOk(info);
  info.DeviceProjectInfo.ProjectID = NewGUID();
  info.DeviceProjectInfo.UpdateTime = Now();
  std::vector<std::string> sns(info.SnList.begin(), info.SnList.end());
  if (zel::Error err = NotifyDravikProjectChanges(sns, "POST", kProjectPath, zel::json::Marshal(info))) {
    logger_->Error("createProject notify Dravik ProjectChanges failed %v", err);
    return zel::ReplyError(err, model::ProjectInfo{});
  }
  return zel::ReplyOk(info);
}

zel::Reply Manager::EditProject(const zel::IMessage& msg) {
  const model::ProjectInfo* in = AsProjectInfo(msg.GetData());
  if (in == nullptr) {
    zel::Error err("assert IMessage.data to *model.ProjectInfo failed");
    logger_->Error("%v", err);
    return zel::ReplyError(err, model::ProjectInfo{});
  }
  model::ProjectInfo info = *in;
  info.DeviceProjectInfo.UpdateTime = Now();
  auto present = GetSnListByProjectID(info.DeviceProjectInfo.ProjectID);
  if (!present.ok()) {
    logger_->Error("editProject getSnListByProjectID failed %v", present.error());
    return zel::ReplyError(present.error(), model::ProjectInfo{});
  }
  std::vector<std::string> wanted(info.SnList.begin(), info.SnList.end());
  std::vector<std::string> removed = corvane::util::sliceutil::FindDifferenceSet(*present, wanted);
  if (!removed.empty()) {
    const std::string body = zel::json::Marshal(IdentifyBody{info.DeviceProjectInfo.ProjectID});
    if (zel::Error err = NotifyDravikProjectChanges(removed, "DELETE", kProjectPath, body)) {
      logger_->Error("delProject notify Dravik ProjectChanges failed %v", err);
      logger_->Error("editProject remove Device ProjectInfo failed %v", err);
      return zel::ReplyError(err, model::ProjectInfo{});
    }
  }
  if (wanted.empty()) return zel::ReplyOk(info);
  if (zel::Error err = NotifyDravikProjectChanges(wanted, "PUT", kProjectPath, zel::json::Marshal(info))) {
    logger_->Error("editProject notify Dravik ProjectChanges failed %v", err);
    return zel::ReplyError(err, model::ProjectInfo{});
  }
  return zel::ReplyOk(info);
}

zel::Reply Manager::DelProject(const zel::IMessage& msg) {
  std::vector<std::string> ids;
  if (const auto* v = zel::AnyCast<std::vector<std::string>>(msg.GetData())) {
    ids = *v;
  } else if (const auto* p = zel::AnyCast<std::vector<std::string>*>(msg.GetData()); p != nullptr && *p != nullptr) {
    ids = **p;
  } else if (const auto* l = zel::AnyCast<zel::List<std::string>>(msg.GetData())) {
    ids.assign(l->begin(), l->end());
  } else {
    zel::Error err("assert IMessage.data to *[]string failed");
    logger_->Error("%v", err);
    return zel::ReplyError(err, std::vector<std::string>{});
  }
  for (const std::string& id : ids) {
    auto members = GetSnListByProjectID(id);
    if (!members.ok()) {
      logger_->Error("delProject getSnListByProjectId failed %v", members.error());
      return zel::ReplyError(members.error(), std::vector<std::string>{});
    }
    if (members->empty()) continue;
    if (zel::Error err = NotifyDravikProjectChanges(*members, "DELETE", kProjectPath, zel::json::Marshal(IdentifyBody{id}))) {
      logger_->Error("delProject notify Dravik ProjectChanges failed %v", err);
      logger_->Error("delProject notify Dravik ProjectChanges failed %v", err);
      return zel::ReplyError(err, std::vector<std::string>{});
    }
  }
  return zel::ReplyOk(ids);
}

// ---------------------------------------------------------------------------
// Device reports and the registry's changes.

const model::DataChangeWarp* Manager::ReportOf(const zel::IMessage& msg, zel::Error& bad) {
  const auto* warp = zel::AnyCast<model::DataChangeWarp>(msg.GetData());
  if (warp == nullptr) {
    bad = zel::Error("assert IMessage data to model.DataChangeWarp failed");
  } else if (!warp->Data.IsString()) {
    bad = zel::Error("assert reportData.Data to []byte failed");
  } else {
    return warp;
  }
  logger_->Error("%v", bad);
  return nullptr;
}

zel::Reply Manager::HandleDravikProjectChange(const zel::IMessage& msg) {
  zel::Error bad;
  const model::DataChangeWarp* warp = ReportOf(msg, bad);
  if (warp == nullptr) return zel::ReplyError(bad);
  model::DeviceProjectInfo reported;
  if (zel::Error err = zel::json::Unmarshal(warp->Data.AsString(), reported)) {
    logger_->Error("handle Dravik ProjectChange json.Unmarshal failed: %v", err);
    return zel::ReplyError(err);
  }
  auto stored = DataCenter->GetData(tag::DataCenterMemDataDeviceInfo, {zel::Any(warp->SN)});
  const auto* found = stored.ok() ? zel::AnyCast<model::Device>(*stored) : nullptr;
  if (found == nullptr) {
    zel::Error err("assert deviceData to model.Device failed");
    logger_->Error("%v", err);
    return zel::ReplyError(err);
  }
  model::Device device = *found;
  const uint32_t code = msg.GetCode();
  if (code == kDeviceProjectLeft) {
    device.ProjectInfo = model::DeviceProjectInfo{};
  } else {
    device.ProjectInfo = reported;
  }
  if (DeviceServer) (void)DeviceServer->UpdateDeviceInfo(device);
  if (Eventdispatcher) {
    model::ProjectChange change{reported.ProjectID, static_cast<int64_t>(code), device.SN};
    (void)Eventdispatcher->PostEvent(Eventdispatcher->AllocEvent(kProjectChangeEvent, change, objName_));
  }
  return zel::ReplyOk();
}

zel::Reply Manager::HandleDravikOnlineOffline(const zel::IMessage& msg) {
  const auto* change = zel::AnyCast<model::DataCenterChangeMsg>(msg.GetData());
  if (change == nullptr) {
    zel::Error err("assert IMessage data to model.DataCenterChangeMsg failed");
    logger_->Error("%v", err);
    return zel::ReplyError(err);
  }
  if (change->EventType == model::DataCenterEventType::Update) return zel::ReplyOk();
  model::DataCenterChangeMsg copy = *change;
  if (zel::Error err = Exception->Start([this, copy] { HandleDCMsgByOnlineOffline(copy); })) {
    logger_->Error("handleDravikOnlineOffline start task failed: %v", err);
  }
  return zel::ReplyOk();
}

void Manager::HandleDCMsgByOnlineOffline(model::DataCenterChangeMsg change) {
  if (change.EventType == model::DataCenterEventType::Delete) {
    const std::string* sn = change.Key.size() == 1 ? zel::AnyCast<std::string>(change.Key[0]) : nullptr;
    if (sn == nullptr) {
      logger_->Error("dataCenterMsg key is not right");
      return;
    }
    DeviceLeft(*sn);
    return;
  }
  if (change.EventType != model::DataCenterEventType::Add) return;
  const auto* device = zel::AnyCast<model::Device>(change.Data);
  if (device == nullptr) {
    logger_->Error("assert dataCenterMsg to model.Device failed");
    return;
  }
  platform::http::Request req;
  req.method = "GET";
  req.timeout = 2s;
  auto res = SendRequestToDevice(device->SN, std::move(req), kProjectPath);
  if (!res.ok()) {
    logger_->Error("handleDravikOnlineOffline doRequest failed: %v", res.error());
    return;
  }
  DravikRsp rsp;
  zel::Error err = zel::json::Unmarshal(res->body, rsp);
  if (!err && rsp.Code != 0) err = zel::Error(rsp.Message);
  if (err) {
    logger_->Error("handleDravikOnlineOffline checkDravikRsp failed: %v", err);
    return;
  }
  // The record as the registry holds it now, with the device's project. A
  // device that left while it was asked stays gone: its answer is dropped.
  auto current = GetDeviceBySN(device->SN);
  if (!current.ok()) {
    logger_->Info("handleDravikOnlineOffline: device %s is no longer registered, its project is dropped", device->SN);
    return;
  }
  model::Device updated = *current;
  if (updated.ProjectInfo == rsp.Data) return;  // nothing new to store or push
  updated.ProjectInfo = rsp.Data;
  if (DeviceServer) {
    if (zel::Error e = DeviceServer->UpdateDeviceInfo(updated)) {
      logger_->Info("handleDravikOnlineOffline: the project of device %s is dropped: %v", device->SN, e);
    }
  }
}

}  // namespace corvane::servicehandler::project::project
