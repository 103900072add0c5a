#include "corvane/plugin/servicehandler/logexport/logexport/logexport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "corvane/common/protocol/config/system.h"
#include "corvane/common/protocol/model/device_http.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/common/util/fileutil/fileutil.h"
#include "platform/http/http.h"
#include "zel/blocking.h"
#include "zel/format.h"
#include "zel/json.h"

namespace corvane::servicehandler::logexport::logexport {

namespace model = corvane::protocol::model;
namespace config = corvane::protocol::config;
namespace tag = corvane::datacenter::api::tag;
namespace fileutil = corvane::util::fileutil;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One device-log export request.
struct Manager::Job {
  std::vector<std::string> sns;
  std::string exportPath;
  std::string workDir;  // the downloads; removed at the end
  std::atomic<bool> failed{false};
  std::atomic<size_t> pending{0};
  std::mutex mu;  // downloads
  std::vector<std::string> downloads;
};

namespace {

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Manager>(); }

struct DravikRsp {
  int64_t Code = 0;
  std::string Message;
  zel::json::Value Data;
  static constexpr std::string_view TypeName = "model.DravikRsp";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Code", &DravikRsp::Code, "code"), zel::Field("Message", &DravikRsp::Message, "message"),
                      zel::Field("Data", &DravikRsp::Data, "data")};
  }
};

struct Notice {
  int64_t Progress = 0;
  static constexpr std::string_view TypeName = "logexport.notice";
  static constexpr auto Fields() { return std::tuple{zel::Field("Progress", &Notice::Progress, "progress")}; }
};

struct DiskList {
  zel::List<model::UDiskInfo> List;
  static constexpr std::string_view TypeName = "logexport.disks";
  static constexpr auto Fields() { return std::tuple{zel::Field("List", &DiskList::List, "list")}; }
};

const char* JsonKind(const zel::json::Value& v) {
  if (v.IsString()) return "string";
  if (v.IsObject()) return "map[string]interface {}";
  if (v.IsArray()) return "[]interface {}";
  if (v.IsNull()) return "<nil>";
  return "float64";
}

}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "0.0.1", &New};

void RegisterPlugin() {
  (void)zel::RegisterPlugin(
      {.ID = "go.corvane.servicehandler.logexport", .version = "0.0.1", .components = {Component}});
}

Manager::~Manager() {
  std::unique_lock lock(lock_);
  exportFlag_ = false;
  pushCv_.notify_all();
  pushCv_.wait_for(lock, 5s, [&] { return !pushTaskRunning_; });
}

zel::Error Manager::OnInit(const std::string& initParm) {
  Config c;
  if (!initParm.empty()) {
    if (auto err = zel::json::Unmarshal(initParm, c)) return err;
  }
  if (c.CompressLogTimeout <= 0) c.CompressLogTimeout = 10;
  config_ = c;
  return {};
}

zel::Error Manager::OnReady() {
  HandleCommand(kDeviceLogExport, &Manager::DeviceLogExport);
  HandleCommand(kSoftwareLogExport, &Manager::SoftWareLogExport);
  HandleCommand(kEnableDiskPush, &Manager::EnableLogExport);
  HandleCommand(kSoftwareLogProgress, &Manager::GetSoftWareLogExportProgress);
  HandleEvent(kClientDisconnected, &Manager::HandleWSDisconnected);
  return {};
}

zel::Error Manager::OnRun() {
  zel::LoggerPtr logger = zel::GetDefaultLogger();
  if (!logger) return zel::Error("get default logger failed");
  logger_ = std::move(logger);
  std::lock_guard lock(softMu_);
  softwareLogExportProgress_ = {model::ExportCompleteStatus, 0};
  return {};
}

zel::Error Manager::OnStop() {
  std::vector<std::string> sns;
  {
    std::lock_guard lock(jobsMu_);
    for (const auto& j : jobs_) sns.insert(sns.end(), j->sns.begin(), j->sns.end());
  }
  if (!sns.empty()) {
    logger_->Info("stop export log sn list:%v", sns);
    // Sent here and waited for: the program is going away.
    for (const auto& sn : sns) SendNotice(sn, exportFailure);
  }
  return {};
}

// The disk-list push goes on past a stop that leaves the program running
// (until it is turned off or its control client leaves); it ends at
// shutdown.
zel::Error Manager::OnShutdown() {
  std::lock_guard lock(lock_);
  StopDiskPushLocked();
  return {};
}

void Manager::Broadcast(uint32_t t, const zel::json::Value& data) {
  if (!Pusher) return;
  model::DataChangeWarp msg;
  msg.Tag = t;
  msg.Data = data;
  auto frame = corvane::protocol::uniform::Encode(msg);
  if (frame.ok()) (void)Pusher->Broadcast(*frame);
}

// ---------------------------------------------------------------------------
// Device logs (1055).

zel::Reply Manager::DeviceLogExport(const zel::IMessage& msg) {
  const auto* in = zel::AnyCast<model::ReqDeviceLogExportParam>(msg.GetData());
  if (in == nullptr) {
    if (const auto* p = zel::AnyCast<model::ReqDeviceLogExportParam*>(msg.GetData())) in = *p;
  }
  if (in == nullptr) {
    zel::Error err("assert msg.data to model.ReqDeviceLogExport failed");
    logger_->Error("%v", err);
    return zel::ReplyError(err);
  }
  if (in->SnList.empty()) {
    zel::Error err("no snList");
    logger_->Error("%v", err);
    return zel::ReplyError(err);
  }
  // A device's download is named by its address: a device listed twice
  // would collide with itself and fail the whole export.
  std::set<std::string> seen;
  for (const auto& sn : in->SnList) {
    if (!seen.insert(sn).second) {
      zel::Error err = zel::Errorf("serial number %s is listed twice", sn);
      logger_->Error("%v", err);
      return zel::ReplyError(err);
    }
  }
  std::error_code ec;
  if (in->ExportPath.empty() || fs::is_directory(in->ExportPath, ec)) {
    return zel::ReplyError(zel::Errorf("exportPath %q is not a file path", in->ExportPath));
  }
  auto job = std::make_shared<Job>();
  job->sns.assign(in->SnList.begin(), in->SnList.end());
  job->exportPath = in->ExportPath;
  auto dir = fileutil::MakePrivateDirBeside(in->ExportPath, "logs");
  if (!dir.ok()) return zel::ReplyError(dir.error());
  job->workDir = *dir;
  {
    std::lock_guard lock(jobsMu_);
    jobs_.push_back(job);
  }
  job->pending = job->sns.size();
  for (const std::string& sn : job->sns) {
    if (zel::Error err = Exception->Start([this, job, sn] { ExportDeviceLog(job, sn); })) {
      logger_->Error("deviceLogExport start task failed: %v", err);
      job->failed = true;
      if (--job->pending == 0) SummaryDeviceLog(job);
    }
  }
  return zel::ReplyOk();
}

void Manager::ExportDeviceLog(std::shared_ptr<Job> job, std::string sn) {
  [&] {
    auto fail = [&] { job->failed = true; };
    auto data = DataCenter->GetData(tag::DataCenterMemDataDeviceInfo, {zel::Any(sn)});
    if (!data.ok()) {
      logger_->Error("deviceLogExport get tag[DataCenterMemDataDeviceInfo] failed %v", data.error());
      return fail();
    }
    const auto* device = zel::AnyCast<model::Device>(*data);
    if (device == nullptr) {
      logger_->Error("deviceLogExport assert interface to model.Device failed");
      return fail();
    }
    logger_->Info("device[%s] send compress request now", device->IP);
    model::HTTPContext ctx;
    ctx.URL = "tessil/v1/node/compresslog";
    ctx.Method = "PUT";
    ctx.ContentType = "application/json";
    const std::string body = zel::json::Marshal(model::ReqCompressLogInfo{});
    ctx.Data.assign(body.begin(), body.end());
    ctx.Timeout = std::chrono::minutes(config_.CompressLogTimeout);
    zel::MayBlock();
    auto res = model::SendHTTPRequest(*device, ctx);
    if (!res.ok()) {
      logger_->Error("send http request failed %v", res.error());
      return fail();
    }
    DravikRsp rsp;
    zel::Error err = zel::json::Unmarshal(res->body, rsp);
    if (err) logger_->Error("getHTTPResponseData unmarshal rspData FAILED: %v", err);
    if (!err && rsp.Code != 0) err = zel::Error(rsp.Message);
    if (err) {
      logger_->Error("exportDeviceLog getHTTPResponseData failed: %v", err);
      return fail();
    }
    logger_->Info("exportDeviceLog dataItf: %+v type:%T", zel::json::Serialize(rsp.Data), JsonKind(rsp.Data));
    if (!rsp.Data.IsObject()) {
      logger_->Error("assert response data to map[string]interface{} failed, real type: %s", JsonKind(rsp.Data));
      return fail();
    }
    const zel::json::Value* path = rsp.Data.Find("path");
    if (path == nullptr || !path->IsString()) {
      logger_->Error("exportDeviceLog get rsp data failed: path parameter does not exist");
      return fail();
    }
    logger_->Info("device[%s] compress complete, send export request", device->IP);
    std::string where = path->AsString();
    while (!where.empty() && where.front() == '/') where.erase(0, 1);

    logger_->Info("device[%s] receive log data and write file", device->IP);
    const std::string file = job->workDir + "/" + device->IP + ".zip";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      logger_->Error("Create file failed %v", std::strerror(errno));
      return fail();
    }
    {
      std::lock_guard lock(job->mu);
      job->downloads.push_back(file);
    }
    // Read to the end of the answer; with a Content-Length the device hears
    // its share (received x 80 / length) whenever the whole percent changes.
    int64_t total = -1, received = 0, last = 0;
    std::string writeErr;
    platform::http::Request req;
    req.method = "GET";
    req.url = device->RequestURL(where);
    req.headers = {{"Content-Type", "application/json"}};
    req.timeout = std::chrono::minutes(config_.CompressLogTimeout);
    req.onHeaders = [&](const platform::http::Headers& h) {
      std::string_view cl = platform::http::HeaderValue(h, "Content-Length");
      if (!cl.empty()) total = std::atoll(std::string(cl).c_str());
    };
    req.onBody = [&](std::string_view piece) {
      while (!piece.empty()) {
        ssize_t w = ::write(fd, piece.data(), piece.size());
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
          writeErr = std::strerror(errno);
          return false;
        }
        piece.remove_prefix(static_cast<size_t>(w));
        received += w;
      }
      if (total > 0) {
        const int64_t now = std::min<int64_t>(received, total) * receiveComplete / total;
        if (now != last) {
          last = now;
          NoticeDravikCompressProgress(now, {sn});
        }
      }
      return true;
    };
    auto got = platform::http::Do(req);
    bool ok = got.ok() && writeErr.empty();
    if (!writeErr.empty()) logger_->Error("write file failed: %v", writeErr);
    if (!got.ok()) logger_->Error("send http request failed %v", got.error());
    if (ok) logger_->Info("device[%s] write file completed, size:%d", device->IP, received);
    if (::fsync(fd) != 0) logger_->Error("sync file failed %v", std::strerror(errno));
    if (::close(fd) != 0) logger_->Error("Close file failed %v", std::strerror(errno));
    logger_->Info("device[%s] sync and close file completed", device->IP);
    if (!ok) return fail();
    if (last != receiveComplete) NoticeDravikCompressProgress(receiveComplete, {sn});
  }();
  if (--job->pending == 0) SummaryDeviceLog(job);
}

void Manager::SummaryDeviceLog(std::shared_ptr<Job> job) {
  auto cleanup = [&] {
    std::error_code ec;
    fs::remove_all(job->workDir, ec);
    if (ec) logger_->Error("summaryDeviceLog DeleteFiles failed: %v", ec.message());
    std::lock_guard lock(jobsMu_);
    std::erase(jobs_, job);
  };
  if (job->failed) {
    NoticeDravikCompressProgress(exportFailure, job->sns);
    logger_->Error("export progress failed, do not perform summaryDeviceLog");
    return cleanup();
  }
  std::vector<std::string> files;
  {
    std::lock_guard lock(job->mu);
    files = job->downloads;
  }
  const std::string temp = job->workDir + "/archive.zip";
  double last = 0;
  zel::Error err = fileutil::ZipFiles(files, temp, [&](fileutil::FileProcess p) {
    const double now = p.TotalSize == 0 ? 100.0
                                        : static_cast<double>(p.CurrentSize) * 20.0 / static_cast<double>(p.TotalSize) + 80;
    if (now != last) {
      last = now;
      NoticeDravikCompressProgress(static_cast<int64_t>(now), job->sns);
    }
  });
  if (!err) {
    auto placed = fileutil::PlaceNewFile(temp, job->exportPath);
    if (placed.ok()) {
      logger_->Info("device logs exported to %s", *placed);
    } else {
      err = placed.error();
    }
  }
  if (err) {
    job->failed = true;
    NoticeDravikCompressProgress(exportFailure, job->sns);
    logger_->Error("compressSoftwareLogWithProgress ZipFiles failed: %v", err);
  } else if (last != 100) {
    NoticeDravikCompressProgress(100, job->sns);
  }
  cleanup();
}

void Manager::NoticeDravikCompressProgress(int64_t value, const std::vector<std::string>& sns) {
  // In parallel to the devices, and waited for, so that each device hears
  // its values in order.
  struct Group {
    std::mutex mu;
    std::condition_variable cv;
    size_t left = 0;
  };
  auto g = std::make_shared<Group>();
  g->left = sns.size();
  auto done = [g] {
    std::lock_guard lock(g->mu);
    --g->left;
    g->cv.notify_all();
  };
  for (const std::string& sn : sns) {
    if (!Exception || Exception->Start([this, sn, value, done] {
          SendNotice(sn, value);
          done();
        })) {
      SendNotice(sn, value);
      done();
    }
  }
  std::unique_lock lock(g->mu);
  g->cv.wait(lock, [&] { return g->left == 0; });
}

void Manager::SendNotice(const std::string& sn, int64_t value) {
  logger_->Info("notice Dravik[%+v] Compress Progress:%d", sn, value);
  auto data = DataCenter->GetData(tag::DataCenterMemDataDeviceInfo, {zel::Any(sn)});
  if (!data.ok()) {
    logger_->Error("handleCompressProgress get tag[DataCenterMemDataDeviceInfo] failed %v", data.error());
    return;
  }
  const auto* device = zel::AnyCast<model::Device>(*data);
  if (device == nullptr) {
    logger_->Error("handleCompressProgress assert interface to model.Device failed");
    return;
  }
  if (device->IP.empty()) {
    logger_->Error("SendHTTPRequest NewRequest failed: the device has no address");
    return;
  }
  platform::http::Request req;
  req.method = "PUT";
  req.url = device->RequestURL("tessil/v1/node/compresslog/notice");
  req.headers = {{"Content-Type", "application/json"}};
  req.body = zel::json::Marshal(Notice{value});
  req.timeout = 2s;
  zel::MayBlock();
  auto res = platform::http::Do(req);
  if (!res.ok()) logger_->Error("handleCompressProgress send http request failed %v", res.error());
}

// ---------------------------------------------------------------------------
// Own logs (1056, 1057).

zel::Reply Manager::SoftWareLogExport(const zel::IMessage& msg) {
  const auto* path = zel::AnyCast<std::string>(msg.GetData());
  if (path == nullptr) {
    zel::Error err("assert message.data to string failed");
    logger_->Error("%v", err);
    return zel::ReplyError(err);
  }
  auto data = DataCenter->GetData(tag::DataCenterSystemConfigRuntimeConfig);
  if (!data.ok()) {
    logger_->Error("softWareLogExport get runtime config failed: %v", data.error());
    return zel::ReplyError(data.error());
  }
  const auto* sys = zel::AnyCast<config::SystemConfig>(*data);
  if (sys == nullptr) {
    zel::Error err("assert config.SystemConfig failed");
    logger_->Error("%v", err);
    return zel::ReplyError(err);
  }
  std::error_code ec;
  if (path->empty() || fs::is_directory(*path, ec)) {
    return zel::ReplyError(zel::Errorf("exportPath %q is not a file path", *path));
  }
  std::vector<std::string> kept;
  for (const auto& lp : sys->LogPaths) {
    if (fileutil::IsExist(lp.Path)) {
      kept.push_back(lp.Path);
    } else {
      logger_->Info("logPath.Path:[%s] is not exist", lp.Path);
    }
  }
  {
    std::lock_guard lock(softMu_);
    if (softwareRunning_) return zel::ReplyError(zel::Error("a software log export is running"));
    auto dir = fileutil::MakePrivateDirBeside(*path, "logs");
    if (!dir.ok()) return zel::ReplyError(dir.error());
    softwareRunning_ = true;
    softwareLogExportProgress_ = {model::ExportingStatus, 0};
    std::string target = *path, work = *dir;
    if (zel::Error err = Exception->Start([this, target, work, kept] { SoftwareZip(target, work, kept); })) {
      softwareRunning_ = false;
      softwareLogExportProgress_ = {model::ExportCompleteStatus, 0};
      std::filesystem::remove_all(work, ec);
      return zel::ReplyError(err);
    }
  }
  return zel::ReplyOk();
}

void Manager::PushSoftwareProgress() {
  model::LogExportProgress p;
  {
    std::lock_guard lock(softMu_);
    p = softwareLogExportProgress_;
  }
  Broadcast(kSoftwareLogPush, zel::json::ToValue(p));
}

void Manager::SoftwareZip(std::string target, std::string workDir, std::vector<std::string> paths) {
  const std::string temp = workDir + "/archive.zip";
  zel::Error err = fileutil::ZipFiles(paths, temp, [&](fileutil::FileProcess p) {
    {
      std::lock_guard lock(softMu_);
      softwareLogExportProgress_.Progress =
          p.TotalSize == 0 ? 0 : static_cast<int32_t>(p.CurrentSize * 99 / p.TotalSize);
    }
    PushSoftwareProgress();
  });
  if (!err) {
    auto placed = fileutil::PlaceNewFile(temp, target);
    if (placed.ok()) {
      logger_->Info("software logs exported to %s", *placed);
    } else {
      err = placed.error();
    }
  }
  {
    std::lock_guard lock(softMu_);
    if (err) {
      softwareLogExportProgress_.Status = model::ExportFailedStatus;
      logger_->Error("compressSoftwareLogWithProgress ZipFiles failed: %v", err);
    } else {
      softwareLogExportProgress_ = {model::ExportCompleteStatus, 100};
    }
  }
  PushSoftwareProgress();
  std::error_code ec;
  fs::remove_all(workDir, ec);
  std::lock_guard lock(softMu_);
  softwareLogExportProgress_ = {model::ExportCompleteStatus, 0};
  softwareRunning_ = false;
}

zel::Reply Manager::GetSoftWareLogExportProgress(const zel::IMessage&) {
  std::lock_guard lock(softMu_);
  return zel::ReplyOk(softwareLogExportProgress_);
}

// ---------------------------------------------------------------------------
// Disk-list push (1064, 1007).

zel::Reply Manager::EnableLogExport(const zel::IMessage& msg) {
  const auto* on = zel::AnyCast<bool>(msg.GetData());
  if (on == nullptr) {
    zel::Error err("assert message.data to bool failed");
    logger_->Error("%v", err);
    return zel::ReplyError(err);
  }
  std::lock_guard lock(lock_);
  if (*on == exportFlag_) return zel::ReplyError(500, zel::Error());
  exportFlag_ = *on;
  if (!*on) {
    pushCv_.notify_all();
  } else if (!pushTaskRunning_) {
    pushTaskRunning_ = true;
    if (zel::Error err = Exception->Start([this] { DiskPushTask(); })) {
      pushTaskRunning_ = false;
      exportFlag_ = false;
      return zel::ReplyError(err);
    }
  }
  return zel::ReplyOk();
}

void Manager::StopDiskPushLocked() {
  exportFlag_ = false;
  pushCv_.notify_all();
}

void Manager::DiskPushTask() {
  std::unique_lock lock(lock_);
  for (;;) {
    pushCv_.wait_for(lock, tick_, [&] { return !exportFlag_; });
    if (!exportFlag_) break;
    lock.unlock();
    auto disks = SystemService->GetUDisks();
    if (!disks.ok()) {
      logger_->Error("broadcastUDisks getUDisks failed: %v", disks.error());
    } else {
      DiskList list{*disks};
      if (list.List.empty()) list.List = zel::List<model::UDiskInfo>::Empty();
      Broadcast(kDiskListPush, zel::json::ToValue(list));
    }
    lock.lock();
  }
  pushTaskRunning_ = false;
  pushCv_.notify_all();
}

zel::Reply Manager::HandleWSDisconnected(const zel::IMessage& msg) {
  const auto* type = zel::AnyCast<model::ClientType>(msg.GetData());
  if (type == nullptr) {
    zel::Error err("assert message.data to model.ClientType failed");
    logger_->Error("%v", err);
    return zel::NoReply(err);
  }
  logger_->Info("handleWSDisconnected clientType: %v", static_cast<int64_t>(*type));
  const int64_t t = static_cast<int64_t>(*type);
  if (t == 0 || t == 2 || t == 8 || t == 9) {
    std::lock_guard lock(lock_);
    if (exportFlag_) StopDiskPushLocked();
  }
  return zel::NoReply();
}

}  // namespace corvane::servicehandler::logexport::logexport
