// Export and import of project files, and their progress record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/common/util/fileutil/fileutil.h"
#include "corvane/common/util/numconvert/numconvert.h"
#include "corvane/plugin/servicehandler/project/project/project.h"
#include "zel/format.h"
#include "zel/json.h"

namespace corvane::servicehandler::project::project {

namespace model = corvane::protocol::model;
namespace fs = std::filesystem;

struct Manager::Transfer {
  int64_t operation = 0;
  std::string workDir;  // private, removed at the end
  std::string target;   // export: the wanted path; import: the file imported
  std::vector<model::DeviceProjectParam> params;  // export: the entries that select something
  std::atomic<bool> failed{false}, cancelled{false};
  std::atomic<size_t> pending{0};
  // Export: the checked per-device files by serial number.
  std::mutex mu;
  std::map<std::string, projectfile::ProjectFileInfo> files;
  // Import.
  model::ReqImportProjectParam request;
  projectfile::ProjectFileInfo info;
};

namespace {

// {"type":1,"path":"","fileType":[1?,2?]}, or none when nothing is selected.
std::optional<std::string> MakeRequestData(const model::DeviceProjectParam& p) {
  model::RspExportProjectParam r;
  r.Type = 1;
  r.FileType = zel::List<int64_t>::Empty();
  if (p.ResourceFile == 1) r.FileType.push_back(sourceFile);
  if (p.DeviceParam == 1) r.FileType.push_back(deviceParam);
  if (r.FileType.empty()) return std::nullopt;
  return zel::json::Marshal(r);
}

bool Selects(const model::DeviceProjectParam& p) { return p.ResourceFile == 1 || p.DeviceParam == 1; }

// A serial number names a file: nothing that leaves the directory or hides.
zel::Error CheckSerialNumber(const std::string& sn) {
  bool bad = sn.empty() || sn.find("..") != std::string::npos;
  for (unsigned char c : sn) bad = bad || c == '/' || c == '\\' || c < 0x20 || c == 0x7F;
  if (bad) return zel::Errorf("serial number %q cannot name a file", sn);
  return {};
}

std::string SingleFile(const std::string& dir, const std::string& sn) {
  return dir + "/" + sn + std::string(projectfile::kSingleSuffix);
}

void RemoveDir(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

// ---------------------------------------------------------------------------
// Progress.

model::ProjectProgress Manager::Progress() const {
  std::lock_guard lock(progressLock_);
  return progress_;
}

void Manager::SetProgressLocked(const std::string& id, int64_t operation, int64_t status) {
  progress_.ProjectID = id;
  progress_.OperationType = operation;
  progress_.Status = status;
  progress_.Progress = 0;
  deviceProgressMap_.clear();
  progressChanged_.notify_all();
}

void Manager::PushLocked() {
  lastActivity_ = std::chrono::steady_clock::now();
  progressChanged_.notify_all();
  if (!Pusher) return;
  model::DataChangeWarp msg;
  msg.Tag = kProgressPush;
  msg.Data = zel::json::ToValue(progress_);
  auto frame = corvane::protocol::uniform::Encode(msg);
  if (!frame.ok()) {
    logger_->Error("encode project progress failed: %v", frame.error());
    return;
  }
  (void)Pusher->Broadcast(*frame);
}

void Manager::Push() {
  std::lock_guard lock(progressLock_);
  PushLocked();
}

void Manager::SetStatus(int64_t status, bool push) {
  std::lock_guard lock(progressLock_);
  progress_.Status = status;
  progressChanged_.notify_all();
  if (push) PushLocked();
}

bool Manager::BusyLocked() const { return running_ != nullptr || progress_.Status == projectInOperation; }

zel::Reply Manager::GetProjectProgress(const zel::IMessage&) { return zel::ReplyOk(Progress()); }

zel::Result<projectfile::ProjectFileInfo> Manager::CheckProjectFile(const std::string& path) {
  auto info = projectfile::Check(path, [this](const std::string& line) { logger_->Error("%s", line); });
  if (info.ok()) {
    std::lock_guard lock(progressLock_);
    progress_.ProjectID = info->projectId;
    progress_.ProjectName = info->projectName;
  }
  return info;
}

// ---------------------------------------------------------------------------
// Export (1088).

zel::Reply Manager::ExportProject(const zel::IMessage& msg) {
  const auto* in = zel::AnyCast<model::ReqExportProjectParam>(msg.GetData());
  if (in == nullptr) {
    if (const auto* p = zel::AnyCast<model::ReqExportProjectParam*>(msg.GetData())) in = *p;
  }
  if (in == nullptr) {
    zel::Error err("assert IMessage.data to *model.ReqExportProjectParam failed");
    logger_->Error("%v", err);
    return zel::ReplyError(err);
  }
  std::error_code ec;
  if (in->ProjectFilePath.empty()) return zel::ReplyError(zel::Error("projectFilePath is empty"));
  if (fs::is_directory(in->ProjectFilePath, ec)) {
    return zel::ReplyError(zel::Errorf("projectFilePath %s is a directory", in->ProjectFilePath));
  }
  auto t = std::make_shared<Transfer>();
  t->operation = exportOperation;
  t->target = in->ProjectFilePath;
  std::set<std::string> seen;
  for (const auto& p : in->ExportParams) {
    if (!seen.insert(p.Sn).second) return zel::ReplyError(zel::Errorf("serial number %s is listed twice", p.Sn));
    if (Selects(p)) t->params.push_back(p);  // an entry that selects nothing stays out
  }
  if (t->params.empty()) return zel::ReplyError(zel::Error("no device selected for export"));
  {
    std::lock_guard lock(progressLock_);
    if (BusyLocked()) return zel::ReplyError(zel::Error("a project export or import is running"));
    auto dir = corvane::util::fileutil::MakePrivateDirBeside(t->target, "export");
    if (!dir.ok()) return zel::ReplyError(dir.error());
    t->workDir = *dir;
    running_ = t;
    ++operation_;
    SetProgressLocked(in->ProjectID, exportOperation, projectInOperation);
    PushLocked();
    currentOperationDeviceNum_ = static_cast<int64_t>(t->params.size());
    for (const auto& p : t->params) deviceProgressMap_[p.Sn] = 0;
  }
  t->pending = t->params.size();
  for (size_t i = 0; i < t->params.size(); ++i) {
    if (zel::Error err = Exception->Start([this, t, i] { ExportDevice(t, i); })) {
      logger_->Error("start project export task failed: %v", err);
      t->failed = true;
      SetStatus(projectOperationFailure, false);
      if (--t->pending == 0) BuildBigProjectFile(t);
    }
  }
  return zel::ReplyOk();
}

void Manager::ExportDevice(std::shared_ptr<Transfer> t, size_t index) {
  const model::DeviceProjectParam& p = t->params[index];
  auto fail = [&](const char* what, const zel::Error& err) {
    logger_->Error("%s%v", what, err);
    t->failed = true;
    SetStatus(projectOperationFailure, false);
  };
  [&] {
    if (zel::Error err = CheckSerialNumber(p.Sn)) return fail("send project export request, makeRequestData failed: ", err);
    auto body = MakeRequestData(p);
    if (!body) return;
    const std::string file = SingleFile(t->workDir, p.Sn);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail("create single project file failed: ", zel::Error(file + ": " + std::strerror(errno)));
    zel::Error writeErr;
    platform::http::Request req;
    req.method = "POST";
    req.headers = {{"Content-Type", "application/json"}};
    req.body = *body;
    req.timeout = std::chrono::minutes(config_.ExportTimeout);
    req.onBody = [&](std::string_view piece) {
      while (!piece.empty()) {
        ssize_t w = ::write(fd, piece.data(), piece.size());
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
          writeErr = zel::Error(std::strerror(errno));
          return false;
        }
        piece.remove_prefix(static_cast<size_t>(w));
      }
      return true;
    };
    auto res = SendRequestToDevice(p.Sn, std::move(req), kExportPath);
    ::close(fd);
    if (writeErr) return fail("send project export request, write file failed: ", writeErr);
    if (!res.ok()) return fail("send project export request, http.NewRequest failed: ", res.error());
    if (t->cancelled) return;
    auto info = CheckProjectFile(file);
    if (!info.ok()) return fail("exportProject checkProjectFile failed: ", info.error());
    std::lock_guard lock(t->mu);
    t->files[p.Sn] = std::move(*info);
  }();
  Push();
  if (--t->pending == 0) BuildBigProjectFile(t);
}

void Manager::BuildBigProjectFile(std::shared_ptr<Transfer> t) {
  [&] {
    if (t->failed || t->cancelled) return;
    projectfile::Description desc;
    std::vector<projectfile::BlockSource> blocks;
    for (const auto& p : t->params) {
      std::lock_guard lock(t->mu);
      auto it = t->files.find(p.Sn);
      if (it == t->files.end()) {
        logger_->Error("con\u2019t find ProjectFileInfo for %s in projectFileMap", p.Sn);
        t->failed = true;
        SetStatus(projectOperationFailure, false);
        return;
      }
      const auto& info = it->second;
      desc.nodes.insert(desc.nodes.end(), info.nodes.begin(), info.nodes.end());
      if (!info.positions.empty()) {
        const int64_t from = info.positions.front().offset;
        const int64_t to = info.positions.back().offset + info.positions.back().length;
        blocks.push_back({info.path, from, to - from});
      }
    }
    {
      std::lock_guard lock(progressLock_);
      desc.projectId = progress_.ProjectID;
      desc.projectName = progress_.ProjectName;
    }
    const std::string temp = t->workDir + "/build.kprj";
    zel::Error err = projectfile::Write(temp, config_.Version, desc, blocks, [&](projectfile::Step s) {
      const int64_t step = s == projectfile::Step::Header ? 85 : s == projectfile::Step::Description ? 90 : 95;
      {
        std::lock_guard lock(progressLock_);
        progress_.Progress = step;
        PushLocked();
      }
      if (buildStepHook_) buildStepHook_(step);
    });
    if (err) {
      logger_->Error("buildBigProjectFile failed: %v", err);
      t->failed = true;
      SetStatus(projectOperationFailure, false);
      return;
    }
    // The cancel and the file's placing exclude each other: a cancel answered
    // ok never leaves a file behind.
    std::lock_guard lock(progressLock_);
    if (t->cancelled) {
      // Cancelled while the file was built: the unfinished file goes with the
      // private directory, and the record is idle again.
      logger_->Info("project export cancelled while its file was built");
      SetProgressLocked("", 0, projectOperationIdle);
      return;
    }
    auto placed = corvane::util::fileutil::PlaceNewFile(temp, t->target);
    if (!placed.ok()) {
      logger_->Error("buildBigProjectFile place file failed: %v", placed.error());
      t->failed = true;
      progress_.Status = projectOperationFailure;
      return;
    }
    logger_->Info("project exported to %s", *placed);
    progress_.Progress = complete;
    progress_.Status = projectOperationComplete;
    PushLocked();
    SetProgressLocked("", 0, projectOperationIdle);
  }();
  Push();
  FinishTransfer(t);
}

void Manager::FinishTransfer(const std::shared_ptr<Transfer>& t) {
  RemoveDir(t->workDir);
  std::lock_guard lock(progressLock_);
  if (running_ != t) return;
  running_.reset();
  // The uploads went out; the import runs on until its devices report.
  if (t->operation == importOperation && progress_.Status == projectInOperation) {
    const uint64_t operation = operation_;
    if (zel::Error err = Exception->Start([this, operation] { WatchImportReports(operation); })) {
      logger_->Error("start project import watch failed: %v", err);
      progress_.Status = projectOperationFailure;
      PushLocked();
    }
  }
}

void Manager::WatchImportReports(uint64_t operation) {
  const auto limit = std::chrono::seconds(config_.ReportTimeout);
  std::unique_lock lock(progressLock_);
  for (;;) {
    if (operation_ != operation || progress_.Status != projectInOperation) return;
    const auto deadline = lastActivity_ + limit;
    if (std::chrono::steady_clock::now() >= deadline) break;
    progressChanged_.wait_until(lock, deadline);
  }
  logger_->Error("importProject: no device reported for %d s, the import failed", config_.ReportTimeout);
  progress_.Status = projectOperationFailure;
  PushLocked();
}

// ---------------------------------------------------------------------------
// Import (1087).

zel::Reply Manager::ImportProject(const zel::IMessage& msg) {
  const auto* in = zel::AnyCast<model::ReqImportProjectParam>(msg.GetData());
  if (in == nullptr) {
    if (const auto* p = zel::AnyCast<model::ReqImportProjectParam*>(msg.GetData())) in = *p;
  }
  if (in == nullptr) {
    zel::Error err("assert IMessage.data to *model.ReqImportProjectParam failed");
    logger_->Error("%v", err);
    return zel::ReplyError(err);
  }
  auto t = std::make_shared<Transfer>();
  t->operation = importOperation;
  t->target = in->ProjectFilePath;
  t->request = *in;
  // Targets that select nothing take no part (no cut, no upload, no share).
  size_t targets = 0;
  std::set<std::string> seen;
  for (auto& ip : t->request.ImportParams) {
    zel::List<model::DeviceProjectParam> kept = zel::List<model::DeviceProjectParam>::Empty();
    for (const auto& p : ip.Params) {
      if (!Selects(p)) continue;
      if (!seen.insert(p.Sn).second) return zel::ReplyError(zel::Errorf("serial number %s is listed twice", p.Sn));
      kept.push_back(p);
    }
    targets += kept.size();
    ip.Params = std::move(kept);
  }
  if (targets == 0) return zel::ReplyOk();
  {
    std::lock_guard lock(progressLock_);
    if (BusyLocked()) return zel::ReplyError(zel::Error("a project export or import is running"));
    auto dir = corvane::util::fileutil::MakePrivateDirBeside(t->target, "import");
    if (!dir.ok()) return zel::ReplyError(dir.error());
    t->workDir = *dir;
    running_ = t;
    ++operation_;
    currentOperationDeviceNum_ = static_cast<int64_t>(targets);
    SetProgressLocked("", importOperation, projectInOperation);
    PushLocked();
  }
  t->pending = targets;
  if (zel::Error err = Exception->Start([this, t] { FastImport(t); })) {
    logger_->Error("start project import task failed: %v", err);
    SetStatus(projectOperationFailure, true);
    FinishTransfer(t);
  }
  return zel::ReplyOk();
}

void Manager::FastImport(std::shared_ptr<Transfer> t) {
  auto info = CheckProjectFile(t->target);
  if (!info.ok()) {
    logger_->Error("importProject checkProjectFile failed: %v", info.error());
    SetStatus(projectOperationFailure, true);
    return FinishTransfer(t);
  }
  t->info = std::move(*info);
  if (t->request.ImportParams.size() != t->info.nodes.size()) {
    logger_->Error("wrong importParam!projectFileInfo len:%d,importParam len:%d", t->info.nodes.size(),
                   t->request.ImportParams.size());
    SetStatus(projectOperationFailure, true);
    return FinishTransfer(t);
  }
  {
    std::lock_guard lock(progressLock_);
    for (const auto& ip : t->request.ImportParams) {
      for (const auto& p : ip.Params) deviceProgressMap_[p.Sn] = 0;
    }
  }
  for (size_t i = 0; i < t->request.ImportParams.size(); ++i) {
    for (const auto& p : t->request.ImportParams[i].Params) {
      if (zel::Error err = Exception->Start([this, t, i, p] { ImportTarget(t, i, p); })) {
        logger_->Error("start project import task failed: %v", err);
        SetStatus(projectOperationFailure, true);
        if (--t->pending == 0) FinishTransfer(t);
      }
    }
  }
}

void Manager::ImportTarget(std::shared_ptr<Transfer> t, size_t node, model::DeviceProjectParam target) {
  [&] {
    auto fail = [&](const zel::Error& err) {
      logger_->Error("importProject sendImportRequest failed: %v", err);
      t->failed = true;
      SetStatus(projectOperationFailure, false);
    };
    if (zel::Error err = CheckSerialNumber(target.Sn)) return fail(err);
    const std::string file = SingleFile(t->workDir, target.Sn);
    projectfile::Description desc;
    {
      std::lock_guard lock(progressLock_);
      desc.projectId = progress_.ProjectID;
      desc.projectName = progress_.ProjectName;
    }
    desc.nodes = {t->info.nodes[node]};
    const auto& pos = t->info.positions[node];
    if (zel::Error err = projectfile::Write(file, config_.Version, desc, {{t->info.path, pos.offset, pos.length}})) {
      logger_->Error("%v", err);
      t->failed = true;
      SetStatus(projectOperationFailure, false);
      return;
    }
    {
      std::lock_guard lock(progressLock_);
      if (currentOperationDeviceNum_ > 0) progress_.Progress += importSplitOperationWeight / currentOperationDeviceNum_;
      PushLocked();
    }
    auto body = MakeRequestData(target);
    if (!body) return;
    if (zel::Error err = SendImportRequest(target.Sn, file, *body)) fail(err);
  }();
  // The last upload ends the transfer before its end is pushed: once a
  // client has seen it and the devices report the import complete, the next
  // operation is taken at once.
  if (--t->pending == 0) FinishTransfer(t);
  Push();
}

zel::Error Manager::SendImportRequest(const std::string& sn, const std::string& file, const std::string& config) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    zel::Error err(file + ": " + std::strerror(errno));
    logger_->Error("createReqBody open file failed:%v", err);
    logger_->Error("sendImportRequest createReqBody failed:%v", err);
    return err;
  }
  struct stat st {};
  ::fstat(fd, &st);
  boost::uuids::random_generator gen;
  std::string boundary = boost::uuids::to_string(gen());
  std::erase(boundary, '-');
  const std::string head = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"config\"\r\n\r\n" + config + "\r\n--" +
                           boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                           platform::http::QuoteEscape(file) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  const std::string tail = "\r\n--" + boundary + "--\r\n";
  const int64_t fileSize = st.st_size;
  int64_t sent = 0;  // of head + file + tail
  platform::http::Request req;
  req.method = "POST";
  req.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
  req.timeout = std::chrono::minutes(config_.ImportTimeout);
  req.uploadLength = static_cast<int64_t>(head.size()) + fileSize + static_cast<int64_t>(tail.size());
  req.upload = [&](char* buf, size_t max) -> zel::Result<size_t> {
    const int64_t h = static_cast<int64_t>(head.size());
    if (sent < h) {
      size_t n = std::min<size_t>(max, static_cast<size_t>(h - sent));
      std::memcpy(buf, head.data() + sent, n);
      sent += static_cast<int64_t>(n);
      return n;
    }
    if (sent < h + fileSize) {
      ssize_t r = ::pread(fd, buf, std::min<size_t>(max, static_cast<size_t>(h + fileSize - sent)), sent - h);
      if (r <= 0) {
        zel::Error err(r == 0 ? std::string("the file ended early") : std::string(std::strerror(errno)));
        logger_->Error("createReqBody ioCopy failed: %v", err);
        return err;
      }
      sent += r;
      return static_cast<size_t>(r);
    }
    const int64_t at = sent - h - fileSize;
    size_t n = std::min<size_t>(max, tail.size() - static_cast<size_t>(at));
    std::memcpy(buf, tail.data() + at, n);
    sent += static_cast<int64_t>(n);
    return n;
  };
  auto res = SendRequestToDevice(sn, std::move(req), kImportPath);
  ::close(fd);
  if (!res.ok()) {
    logger_->Error("sendImportRequest doRequest failed:%v", res.error());
    return res.error();
  }
  return {};
}

// ---------------------------------------------------------------------------
// Device reports, cancel, departures.

zel::Reply Manager::HandleDravikProjectProgress(const zel::IMessage& msg) {
  {
    std::lock_guard lock(progressLock_);
    if (progress_.Status != projectInOperation) return zel::NoReply();
  }
  zel::Error bad;
  const model::DataChangeWarp* warp = ReportOf(msg, bad);
  if (warp == nullptr) return zel::ReplyError(bad);
  model::DravikProjectProgress report;
  if (zel::Error err = zel::json::Unmarshal(warp->Data.AsString(), report)) {
    logger_->Error("handle Dravik ProjectChange json.Unmarshal failed: %v", err);
    return zel::ReplyError(err);
  }
  std::lock_guard lock(progressLock_);
  if (progress_.Status != projectInOperation) return zel::NoReply();
  lastActivity_ = std::chrono::steady_clock::now();  // a device that reports is alive
  if (report.State == dravikProjectFailedLackOfSpace || report.State == dravikProjectFailedOtherFailed) {
    if (running_) running_->failed = true;
    progress_.Status = projectOperationFailure;
    PushLocked();
    SetProgressLocked("", 0, projectOperationIdle);
    return zel::NoReply();
  }
  if (report.State == dravikProjectExportCancel) {
    if (running_) running_->cancelled = true;
    progress_.Status = projectOperationCancel;
    PushLocked();
    return zel::NoReply();
  }
  auto percent = corvane::util::numconvert::Float64ToInt(report.Percent);
  if (!percent.ok()) {
    logger_->Error("handle Dravik ProjectProgress percent failed: %v", percent.error());
    return zel::ReplyError(percent.error());
  }
  auto it = deviceProgressMap_.find(warp->SN);
  if (it != deviceProgressMap_.end() && it->second != *percent && currentOperationDeviceNum_ > 0) {
    it->second = *percent;
    int64_t sum = 0;
    for (const auto& [sn, v] : deviceProgressMap_) sum += v;
    const double avg = static_cast<double>(sum) / static_cast<double>(currentOperationDeviceNum_) * 0.8;
    if (progress_.OperationType == importOperation) {
      progress_.Progress = static_cast<int64_t>(avg) + importSplitOperationWeight;
    } else {
      auto rounded = corvane::util::numconvert::Float64ToInt(avg);
      progress_.Progress = rounded.ok() ? *rounded : 0;
    }
    PushLocked();
  }
  if (progress_.Progress >= complete) {
    progress_.Status = projectOperationComplete;
    PushLocked();
    SetProgressLocked("", 0, projectOperationIdle);
  }
  return zel::ReplyOk();
}

void Manager::DeviceLeft(const std::string& sn) {
  std::lock_guard lock(progressLock_);
  auto it = deviceProgressMap_.find(sn);
  if (it == deviceProgressMap_.end() || it->second == complete) return;
  if (running_) running_->failed = true;
  progress_.Status = projectOperationFailure;
  PushLocked();
}

zel::Reply Manager::CancelExport(const zel::IMessage&) {
  std::vector<std::string> sns;
  bool devicesExporting = false;
  {
    std::lock_guard lock(progressLock_);
    if (progress_.Status != projectInOperation || progress_.OperationType != exportOperation) {
      zel::Error err("there is no project export now");
      logger_->Error("%v", err);
      return zel::ReplyError(err);
    }
    devicesExporting = progress_.Progress < 80;
    for (const auto& [sn, v] : deviceProgressMap_) sns.push_back(sn);
    if (running_) running_->cancelled = true;
  }
  if (devicesExporting) {
    logger_->Info("cancelExport: %+v", sns);
    (void)NotifyDravikProjectChanges(sns, "DELETE", kExportPath, "{}");
  }
  std::lock_guard lock(progressLock_);
  progress_.Status = projectOperationCancel;
  PushLocked();
  return zel::ReplyOk();
}

}  // namespace corvane::servicehandler::project::project
