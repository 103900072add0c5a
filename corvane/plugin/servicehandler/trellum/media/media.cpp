#include "corvane/plugin/servicehandler/trellum/media/media.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "zel/json.h"
#include "corvane/common/util/sliceutil/sliceutil.h"
#include "zel/list.h"

namespace corvane::servicehandler::trellum::media {
namespace {

namespace tag = datacenter::api::tag;
namespace config = protocol::config;
using ServerList = std::vector<model::MediaServerDetail>;

using corvane::util::sliceutil::ListOf;

// An integer of any width as the message data.
std::optional<int64_t> IntOf(const zel::Any& data) {
  if (const auto* v = zel::AnyCast<int64_t>(data)) return *v;
  if (const auto* v = zel::AnyCast<int>(data)) return *v;
  if (const auto* v = zel::AnyCast<int32_t>(data)) return *v;
  if (const auto* v = zel::AnyCast<uint8_t>(data)) return *v;
  if (const auto* v = zel::AnyCast<uint32_t>(data)) return *v;
  return std::nullopt;
}

constexpr model::MediaProgramInfo kNoSelection{-1, -1, ""};

}  // namespace

std::string MediaServerAddr(const std::string& ip, int64_t port) {
  return ip + ":" + std::to_string(port);
}

void MediaServerIPPort(const std::string& key, std::string& ip, int64_t& port) {
  ip.clear();
  port = 0;
  const auto colon = key.find(':');
  if (colon == std::string::npos || key.find(':', colon + 1) != std::string::npos) return;
  ip = key.substr(0, colon);
  const std::string p = key.substr(colon + 1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
  port = (ec == std::errc() && end == p.data() + p.size()) ? v : 0;
}

model::MediaProgram ConvertProgram(const quorin::QuorinProgram& p) {
  size_t n = p.ProgramName.size();
  while (n > 0 && p.ProgramName[n - 1] == 0) --n;
  model::MediaProgram out;
  out.ProgramID = p.ProgramID;
  out.ProgramName.assign(reinterpret_cast<const char*>(p.ProgramName.data()), n);
  out.ProgramIndex = p.ProgramIndex;
  out.IsEmpty = p.IsEmpty;
  return out;
}

int64_t TotalPages(int64_t total, int64_t limit) {
  if (total <= 0 || limit <= 0) return 1;
  return (total - 1) / limit + 1;
}

Manager::Manager() : selectedProgram_(kNoSelection) {}

Manager::~Manager() { (void)OnShutdown(); }

std::string Manager::Source() const {
  return ObjName().empty() ? std::string(api::ObjectName) : ObjName();
}

int64_t Manager::Now() const {
  if (nowMs_) return nowMs_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

zel::Reply Manager::HandleMessage(const zel::IMessage& message) {
  if (message.GetType() == zel::kMessageTypeEvent) {
    zel::Reply r = Component::HandleMessage(message);
    if (!r.ok() && r.error().Text() == "eventMessage code is not defined") {
      return zel::NoReply(zel::Error("message type is not defined"));
    }
    return r;
  }
  return Component::HandleMessage(message);
}

// ---- lifecycle --------------------------------------------------------------

zel::Error Manager::OnReady() {
  if (!logger_) {
    auto logger = zel::GetLogger(api::LoggerName, api::LoggerName);
    if (!logger.ok()) return logger.error();
    logger_ = *logger;
  }
  HandleCommand(api::CommandServerList, &Manager::MediaServerDetailList);
  HandleCommand(api::CommandServerListRoute, &Manager::MediaServerDetailList);
  HandleCommand(api::CommandDeleteServers, &Manager::DeleteServers);
  HandleCommand(api::CommandPlayProgram, &Manager::Play);
  HandleEvent(api::EventOnline, &Manager::HandleOnline);
  HandleEvent(api::EventOffline, &Manager::HandleOffline);
  HandleEvent(api::EventProgramUpdate, &Manager::ProgramUpdate);
  HandleEvent(api::EventThumbnail, [](const zel::IMessage&) { return zel::NoReply(); });
  HandleEvent(api::EventProgramUpdate2, &Manager::ProgramUpdate);
  HandleEvent(api::EventProgramDelete, &Manager::ProgramDelete);
  HandleEvent(api::EventProgramList, &Manager::ProgramReport);
  HandleEvent(api::EventProgramPicked, &Manager::ProgramPicked);
  HandleEvent(api::EventTakeCutTBar, &Manager::Play);
  HandleEvent(api::EventProgramsUnbound, &Manager::Unbound);
  {
    std::lock_guard lock(programLock_);
    receivedPrograms_.clear();
  }
  if (Exception) {
    {
      std::lock_guard lock(stopMu_);
      stopping_ = false;
      monitorDone_ = false;
    }
    if (zel::Error err = Exception->StartTask([this] { Monitor(); })) {
      std::lock_guard lock(stopMu_);
      monitorDone_ = true;
      logger_->Error("start mediaServerOnlineMonitor failed: %v", err);
    }
  }
  return {};
}

zel::Reply Manager::SystemMessage(const zel::IMessage& message) {
  if (message.GetCode() != zel::kSystemRun) return Component::SystemMessage(message);
  // Every stored server starts offline; without the stored list the
  // component takes no command or event at all (and the program runs on).
  auto servers = GetMediaServerList(model::MediaServerQuery{});
  if (!servers.ok()) {
    logger_->Error("getMediaServerList:%s", servers.error());
    ClearHandlers();
    return zel::NoReply();
  }
  for (auto s : *servers) {
    s.MediaBase.State = model::Offline;
    if (auto saved = SaveMediaServer(s); !saved.ok()) {
      logger_->Error("Manager run update server state to offline failed: %v", saved.error());
    }
  }
  return Component::SystemMessage(message);
}

// The online monitor runs for the life of the program: a stop (a power
// request that leaves the program running) changes nothing, and the monitor
// ends at shutdown.
zel::Error Manager::OnShutdown() {
  std::unique_lock lock(stopMu_);
  stopping_ = true;
  stopCv_.notify_all();
  // The monitor ends within one wait; nothing of it may outlive the object.
  stopCv_.wait(lock, [&] { return monitorDone_; });
  return {};
}

void Manager::Monitor() {
  std::unique_lock lock(stopMu_);
  while (!stopping_) {
    stopCv_.wait_for(lock, std::chrono::milliseconds(api::CheckTimeIntervalMs),
                     [&] { return stopping_; });
    if (stopping_) break;
    lock.unlock();
    CheckOffline();
    lock.lock();
  }
  monitorDone_ = true;
  stopCv_.notify_all();
}

void Manager::CheckOffline() {
  const int64_t now = Now();
  std::vector<std::string> offline;
  {
    std::lock_guard lock(timesMu_);
    for (const auto& [key, at] : mediaServerOnlineTime_) {
      if (now - at > api::OfflineAfterMs) offline.push_back(key);
    }
  }
  if (offline.empty()) return;
  logger_->Info("mediaServerOnlineMonitor check offline server: %+v", offline);
  MediaServerOffline(offline);
}

void Manager::DropGathered(const std::string& key) {
  std::lock_guard lock(programLock_);
  receivedPrograms_.erase(key);
}

std::map<std::string, size_t> Manager::Gathered() const {
  std::lock_guard lock(programLock_);
  std::map<std::string, size_t> out;
  for (const auto& [key, list] : receivedPrograms_) out[key] = list.size();
  return out;
}

std::vector<std::string> Manager::OnlineKeys() const {
  std::lock_guard lock(timesMu_);
  std::vector<std::string> keys;
  for (const auto& [key, at] : mediaServerOnlineTime_) keys.push_back(key);
  return keys;
}

model::MediaProgramInfo Manager::SelectedProgram() const {
  std::lock_guard lock(selectionLock_);
  return selectedProgram_;
}

void Manager::ResetSelectedProgram() {
  std::lock_guard lock(selectionLock_);
  selectedProgram_ = kNoSelection;
}

// ---- store, push, events ----------------------------------------------------

zel::Result<ServerList> Manager::GetMediaServerList(const model::MediaServerQuery& query) {
  auto data = DataCenter->GetData(tag::DataCenterMediaServers, {zel::Any(query)});
  if (!data.ok()) {
    logger_->Error("get media server err: %v", data.error());
    return zel::Errorf("get media server err: %v", data.error());
  }
  ServerList scratch;
  const ServerList* list = ListOf(*data, scratch);
  if (list == nullptr) {
    logger_->Error("parse data to MediaServerDetail error ");
    return zel::Error("parse data to MediaServerDetail error ");
  }
  return *list;
}

zel::Result<ServerList> Manager::ServersAt(const std::string& ip, int64_t port) {
  model::MediaServerQuery q;
  q.MediaBase.IP = ip;
  q.MediaBase.Port = port;
  return GetMediaServerList(q);
}

zel::Result<int64_t> Manager::SaveMediaServer(const model::MediaServerDetail& server) {
  auto done = DataCenter->SetData(tag::DataCenterMediaServers, zel::Any(server));
  if (!done.ok()) return done.error();
  auto id = IntOf(*done);
  if (!id) return zel::Error("convert serverID failed");
  return *id;
}

zel::Error Manager::SaveServerPrograms(int64_t serverID,
                                       const std::vector<model::MediaProgram>& programs) {
  return DataCenter->SetData(tag::DataCenterMediaPrograms, zel::Any(programs), {zel::Any(serverID)})
      .error();
}

zel::Error Manager::ReportMediaServerInfo(const ServerList& servers) {
  logger_->Info("reportMediaServerInfo: %+v", servers);
  model::DataChangeWarp msg;
  msg.Tag = api::PushMediaServers;
  msg.Data = zel::json::ToValue(servers);
  auto frame = protocol::uniform::Encode(msg);
  if (!frame.ok()) return frame.error();
  if (!Pusher) return zel::Error("protocolhandler.websocket.websocket is not set");
  return Pusher->Broadcast(*frame);
}

void Manager::PushServerAt(const std::string& ip, int64_t port) {
  auto servers = ServersAt(ip, port);
  if (servers.ok()) (void)ReportMediaServerInfo(*servers);
}

zel::Error Manager::SendEvent(uint32_t code, zel::Any data, std::string source) {
  if (!EventDispatcher) return zel::Error("eventDispatcher is not set");
  return EventDispatcher->SendEvent(
      EventDispatcher->AllocEvent(code, std::move(data), std::move(source)));
}

// ---- packets ----------------------------------------------------------------

zel::Result<const model::QuorinResponse*> Manager::ParseMessage(const zel::IMessage& msg) {
  const auto* r = zel::AnyCast<model::QuorinResponse>(msg.GetData());
  if (r == nullptr) {
    zel::Error err("assert msg.data to model.QuorinResponse failed");
    logger_->Error("%v", err);
    return err;
  }
  if (r->Data.Data.empty()) {
    zel::Error err("receive quorin data length is 0");
    logger_->Error("%v", err);
    return err;
  }
  return r;
}

bool Manager::IsSupport(const std::string& softName) {
  if (softName.empty()) return false;
  auto data = DataCenter->GetData(tag::DataCenterFeatureXMLConfig);
  zel::Error err;
  const config::FeatureConfig* cfg = nullptr;
  if (!data.ok()) {
    err = zel::Errorf("error getting feature config:%v", data.error());
  } else if ((cfg = zel::AnyCast<config::FeatureConfig>(*data)) == nullptr) {
    err = zel::Errorf("parse config.FeatureConfig err %+v", data->type().name());
  }
  if (err) {
    logger_->Error("get media config failed: %s", err);
    return false;
  }
  const auto& names = cfg->Device.Media.SupportNames;
  for (const auto& name : names) {
    if (softName.find(name) != std::string::npos) return true;
  }
  logger_->Info("not supported media server: %s, support:[%v]", softName, names);
  return false;
}

zel::Reply Manager::HandleOnline(const zel::IMessage& msg) {
  auto parsed = ParseMessage(msg);
  if (!parsed.ok()) {
    logger_->Error("handleReceiveMediaServerOnlinePackage ParseMessage failed: %v",
                   parsed.error());
    return zel::NoReply(parsed.error());
  }
  const model::QuorinResponse& r = **parsed;
  model::QuorinDetectionInfo info = quorin::DecodeOnlineOfflineData(r.Data.Data[0].Value);
  info.Port = r.Addr.Port;
  if (!IsSupport(info.SoftName)) return zel::NoReply();
  logger_->Info("receive media server online package:%+v", info);
  const std::string key = MediaServerAddr(r.Addr.IP, info.Port);
  std::lock_guard online(onlineLock_);
  bool known = false;
  bool pending = false;
  {
    std::lock_guard lock(timesMu_);
    known = mediaServerOnlineTime_.count(key) != 0;
    pending = programsPending_.count(key) != 0;
  }
  bool mark = true;
  if (!known) {
    // The server is reached where its packets come from, whatever address
    // its detection record names.
    if (info.IP != r.Addr.IP) {
      logger_->Warn("media server at %s:%d reports the address %s; the sender's address is used",
                    r.Addr.IP, r.Addr.Port, info.IP);
    }
    bool stored = false;
    if (zel::Error err = MediaServerOnline(info, r.Addr.IP, stored)) {
      logger_->Error("handleReceiveMediaServerOnlinePackage mediaServerOnline failed: %v", err);
    }
    // A record that did not go in is tried again with the next answer.
    mark = stored;
  } else if (pending) {
    if (zel::Error err = MediaAPI->GetMediaServerPrograms(r.Addr.IP, info.Port)) {
      logger_->Error("mediaServerOnline GetMediaServerPrograms: %v", err);
    } else {
      std::lock_guard lock(timesMu_);
      programsPending_.erase(key);
    }
  }
  if (mark) {
    std::lock_guard lock(timesMu_);
    mediaServerOnlineTime_[key] = Now();
  }
  return zel::ReplyOk();
}

zel::Error Manager::MediaServerOnline(const model::QuorinDetectionInfo& info,
                                      const std::string& ip, bool& stored) {
  logger_->Info("media server online: %+v", info);
  model::MediaServerDetail record;
  record.MediaBase = model::MediaBase{0,  info.SoftName, model::Online, ip, info.Port, 0,
                                      info.SoftVersion};
  record.HostName = info.HostName;
  auto id = SaveMediaServer(record);
  if (!id.ok()) {
    logger_->Error("mediaServerOnline saveMediaServer: %v", id.error());
    return id.error();
  }
  stored = true;
  model::DeleteProgram del;
  del.ServerID = *id;
  if (zel::Error err = DataCenter->DeleteData(tag::DataCenterMediaPrograms, {zel::Any(del)})) {
    logger_->Error("mediaServerOnline DeleteData tag.DataCenterMediaPrograms failed: %v", err);
  }
  const std::string key = MediaServerAddr(ip, info.Port);
  {
    std::lock_guard lock(programLock_);
    receivedPrograms_[key].clear();
  }
  if (zel::Error err = MediaAPI->GetMediaServerPrograms(ip, info.Port)) {
    logger_->Error("mediaServerOnline GetMediaServerPrograms: %v", err);
    std::lock_guard lock(timesMu_);
    programsPending_.insert(key);
    return err;
  }
  std::lock_guard lock(timesMu_);
  programsPending_.erase(key);
  return {};
}

zel::Reply Manager::HandleOffline(const zel::IMessage& msg) {
  auto parsed = ParseMessage(msg);
  if (!parsed.ok()) {
    logger_->Error("handleReceiveMediaServerOfflinePackage ParseMessage failed: %v",
                   parsed.error());
    return zel::NoReply(parsed.error());
  }
  const model::QuorinResponse& r = **parsed;
  model::QuorinDetectionInfo info = quorin::DecodeOnlineOfflineData(r.Data.Data[0].Value);
  info.Port = r.Addr.Port;
  if (IsSupport(info.SoftName)) {
    logger_->Info("receive media server offline package:%+v", info);
    MediaServerOffline({MediaServerAddr(r.Addr.IP, info.Port)});
  }
  return zel::NoReply();
}

void Manager::MediaServerOffline(const std::vector<std::string>& keys) {
  std::lock_guard online(onlineLock_);
  for (const auto& key : keys) {
    logger_->Info("media server offline: %+v", key);
    {
      std::lock_guard lock(timesMu_);
      mediaServerOnlineTime_.erase(key);
      programsPending_.erase(key);
    }
    DropGathered(key);
    std::string ip;
    int64_t port = 0;
    MediaServerIPPort(key, ip, port);
    auto servers = ServersAt(ip, port);
    if (!servers.ok() || servers->empty()) {
      logger_->Error("get media server failed: %v, or not find record",
                     servers.ok() ? zel::Error() : servers.error());
      continue;
    }
    model::MediaServerDetail server = servers->front();
    server.MediaBase.State = model::Offline;
    if (auto saved = SaveMediaServer(server); !saved.ok()) {
      logger_->Error("handleReceiveMediaServerOfflinePackage saveMediaServer failed: %v",
                     saved.error());
      continue;
    }
    (void)ReportMediaServerInfo({server});
  }
}

// ---- commands ---------------------------------------------------------------

zel::Reply Manager::MediaServerDetailList(const zel::IMessage& msg) {
  const auto* query = zel::AnyCast<model::MediaServerQuery>(msg.GetData());
  if (query == nullptr) {
    zel::Error err("assert msg.data to model.MediaServerQuery failed");
    logger_->Error("%v", err);
    return zel::ReplyError(err, model::MediaServerList{});
  }
  auto page = GetMediaServerList(*query);
  if (!page.ok()) return zel::ReplyError(page.error(), model::MediaServerList{});
  // The count of every match, whatever page was asked for.
  int64_t total = static_cast<int64_t>(page->size());
  if (query->Limit > 0) {
    model::MediaServerQuery all = *query;
    all.Limit = 0;
    all.Page = 0;
    auto every = GetMediaServerList(all);
    if (!every.ok()) return zel::ReplyError(every.error(), model::MediaServerList{});
    total = static_cast<int64_t>(every->size());
  }
  model::MediaServerList out;
  out.PageData.Count = static_cast<int64_t>(page->size());
  out.PageData.Page = query->Page;
  out.PageData.TotalCount = total;
  out.PageData.TotalPage = TotalPages(total, query->Limit);
  out.List = zel::List<model::MediaServerDetail>::Empty();
  for (auto& s : *page) out.List.push_back(std::move(s));
  return zel::ReplyOk(std::move(out));
}

zel::Reply Manager::DeleteServers(const zel::IMessage& msg) {
  std::vector<int64_t> scratch;
  const std::vector<int64_t>* ids = ListOf(msg.GetData(), scratch);
  if (ids == nullptr) {
    zel::Error err("assert msg.data to model.MediaServerID failed");
    logger_->Error("%v", err);
    return zel::ReplyError(err);
  }
  for (int64_t id : *ids) {
    model::MediaServerQuery q;
    q.MediaBase.ServerID = id;
    auto found = GetMediaServerList(q);
    if (!found.ok() || found->empty()) {
      logger_->Error("get media server failed: %v, or not find record",
                     found.ok() ? zel::Error() : found.error());
      continue;
    }
    for (const auto& s : *found) {
      const std::string key = MediaServerAddr(s.MediaBase.IP, s.MediaBase.Port);
      {
        std::lock_guard lock(timesMu_);
        mediaServerOnlineTime_.erase(key);
        programsPending_.erase(key);
      }
      DropGathered(key);
    }
  }
  if (zel::Error err = DataCenter->DeleteData(tag::DataCenterMediaServers, {zel::Any(*ids)})) {
    logger_->Error("delete mediaServer failed : %v", err);
    return zel::ReplyError(zel::Errorf("delete mediaServer failed : %v", err));
  }
  if (zel::Error err = SendEvent(api::EventServersDeleted, zel::Any(*ids), Source())) {
    logger_->Error("send EventDeleteQuorinMediaServer failed: %s", err);
    logger_->Error("sendDeleteMediaServerEvent failed: %v", err);
  }
  {
    std::lock_guard lock(selectionLock_);
    if (std::find(ids->begin(), ids->end(), selectedProgram_.ServerID) != ids->end()) {
      selectedProgram_ = kNoSelection;
    }
  }
  return zel::ReplyOk();
}

// ---- programs ---------------------------------------------------------------

std::optional<zel::Reply> Manager::ReadPrograms(const zel::IMessage& msg,
                                                const model::QuorinResponse*& packet,
                                                std::vector<quorin::QuorinProgram>& records) {
  auto parsed = ParseMessage(msg);
  if (!parsed.ok()) {
    logger_->Error("mediaProgramUpdate ParseMessage failed: %v", parsed.error());
    return zel::NoReply(parsed.error());
  }
  packet = *parsed;
  auto decoded = quorin::DecodeQuorinProgramData(packet->Data.Data[0].Value);
  if (!decoded.ok()) {
    logger_->Error("mediaProgramUpdate DecodeQuorinProgramData failed: %s, programMsg: %+v",
                   decoded.error(), *packet);
    return zel::NoReply(decoded.error());
  }
  if (decoded->empty()) return zel::NoReply();
  records = std::move(*decoded);
  return std::nullopt;
}

zel::Reply Manager::ProgramReport(const zel::IMessage& msg) {
  const model::QuorinResponse* packet = nullptr;
  std::vector<quorin::QuorinProgram> decoded;
  if (auto stop = ReadPrograms(msg, packet, decoded)) return *stop;
  const model::QuorinResponse& r = *packet;
  const std::vector<quorin::QuorinProgram>* records = &decoded;
  const std::string key = MediaServerAddr(r.Addr.IP, r.Addr.Port);
  std::vector<quorin::QuorinProgram> complete;
  {
    std::lock_guard lock(programLock_);
    // A list is gathered only for a server that came online (its record
    // stored, its list asked for) and has not gone since; what any other
    // sender sends is dropped before anything of it is kept.
    auto it = receivedPrograms_.find(key);
    if (it == receivedPrograms_.end()) {
      logger_->Debug("program list from %s dropped: no media server online there", key);
      return zel::NoReply();
    }
    logger_->Info("receive media server report program: %+v", records->size());
    if (records->front().ProgramCount > api::MaxGatheredPrograms) {
      logger_->Error("program list of %s dropped: %d programs announced, at most %d are kept", key,
                     records->front().ProgramCount, api::MaxGatheredPrograms);
      return zel::NoReply();
    }
    auto& gathered = it->second;
    gathered.insert(gathered.end(), records->begin(), records->end());
    // A complete list is taken out, so the next list starts afresh whatever
    // becomes of this one.
    if (static_cast<uint32_t>(gathered.size()) >= records->front().ProgramCount) {
      complete.swap(gathered);
    }
  }
  if (complete.empty()) return zel::ReplyOk();
  auto servers = ServersAt(r.Addr.IP, r.Addr.Port);
  if (!servers.ok() || servers->empty()) {
    zel::Error err = servers.ok() ? zel::Error() : servers.error();
    logger_->Error("not find media server with ip[%s] port[%d], err: %v", r.Addr.IP, r.Addr.Port,
                   err);
    return zel::NoReply(err);
  }
  std::vector<model::MediaProgram> programs;
  programs.reserve(complete.size());
  for (const auto& p : complete) programs.push_back(ConvertProgram(p));
  if (zel::Error err = SaveServerPrograms(servers->front().MediaBase.ServerID, programs)) {
    logger_->Error("MediaProgramReport saveServerPrograms failed: %v", err);
    return zel::NoReply(err);
  }
  logger_->Info("receive all programs, media server online");
  PushServerAt(r.Addr.IP, r.Addr.Port);
  return zel::ReplyOk();
}

zel::Reply Manager::ProgramUpdate(const zel::IMessage& msg) {
  const model::QuorinResponse* packet = nullptr;
  std::vector<quorin::QuorinProgram> decoded;
  if (auto stop = ReadPrograms(msg, packet, decoded)) return *stop;
  const model::QuorinResponse& r = *packet;
  const std::vector<quorin::QuorinProgram>* records = &decoded;
  logger_->Info("receive media server update program: %+v", records->size());
  auto servers = ServersAt(r.Addr.IP, r.Addr.Port);
  if (!servers.ok() || servers->empty()) {
    zel::Error err = servers.ok() ? zel::Error() : servers.error();
    logger_->Error("not find server with ip[%s] port[%d], err: %v", r.Addr.IP, r.Addr.Port, err);
    return zel::ReplyError(err);
  }
  const int64_t serverID = servers->front().MediaBase.ServerID;
  std::vector<model::MediaProgram> programs;
  std::vector<model::MediaProgramInfo> infos;
  for (const auto& p : *records) {
    programs.push_back(ConvertProgram(p));
    infos.push_back({programs.back().ProgramID, serverID, programs.back().ProgramName});
  }
  logger_->Info("update programs: %+v", programs);
  if (zel::Error err = SaveServerPrograms(serverID, programs)) {
    logger_->Error("mediaProgramUpdate saveServerPrograms failed: %v", err);
    return zel::ReplyError(zel::Error(err.Text()));
  }
  if (zel::Error err = SendEvent(api::EventProgramsChanged, zel::Any(std::move(infos)), "")) {
    logger_->Error("send EventQuorinUpdateMediaProgram failed: %s", err);
  }
  PushServerAt(r.Addr.IP, r.Addr.Port);
  return zel::ReplyOk();
}

zel::Error Manager::DeletePrograms(int64_t serverID, const std::vector<int64_t>& ids) {
  {
    std::lock_guard lock(selectionLock_);
    if (selectedProgram_.ServerID == serverID &&
        (ids.empty() ||
         std::find(ids.begin(), ids.end(), selectedProgram_.ProgramID) != ids.end())) {
      selectedProgram_ = kNoSelection;
    }
  }
  model::DeleteProgram del;
  del.ServerID = serverID;
  del.ProgramIDs = zel::List<int64_t>::Empty();
  for (int64_t id : ids) del.ProgramIDs.push_back(id);
  if (zel::Error err = DataCenter->DeleteData(tag::DataCenterMediaPrograms, {zel::Any(del)})) {
    logger_->Error("deletePrograms DeleteData DataCenterMediaPrograms failed: %v", err);
    return err;
  }
  return {};
}

zel::Reply Manager::ProgramDelete(const zel::IMessage& msg) {
  auto parsed = ParseMessage(msg);
  if (!parsed.ok()) {
    logger_->Error("MediaProgramDelete ParseMessage failed: %v", parsed.error());
    return zel::NoReply(parsed.error());
  }
  const model::QuorinResponse& r = **parsed;
  auto ids = quorin::DecodeQuorinProgramIDs(r.Data.Data[0].Value);
  if (!ids.ok()) {
    logger_->Error("decode programIDs failed: %v", ids.error());
    return zel::ReplyError(ids.error());
  }
  logger_->Info("receive media server delete program: %+v", *ids);
  auto servers = ServersAt(r.Addr.IP, r.Addr.Port);
  if (!servers.ok() || servers->empty()) {
    zel::Error err = servers.ok() ? zel::Error() : servers.error();
    logger_->Error("not find media server with ip[%s] port[%d], err: %s", r.Addr.IP, r.Addr.Port,
                   err);
    return zel::NoReply(err);
  }
  const int64_t serverID = servers->front().MediaBase.ServerID;
  if (zel::Error err = DeletePrograms(serverID, *ids)) {
    logger_->Error("delete programIDs failed: %v", err);
    return zel::ReplyError(err);
  }
  model::DeleteProgram del;
  del.ServerID = serverID;
  del.ProgramIDs = zel::List<int64_t>::Empty();
  for (int64_t id : *ids) del.ProgramIDs.push_back(id);
  if (zel::Error err = SendEvent(api::EventProgramsDeleted, zel::Any(del), Source())) {
    zel::Error out = zel::Errorf("send unbind event to keyboard failed: %s", err);
    logger_->Error("%v", out);
    logger_->Error("sendDeleteProgramsEvent failed: %v", out);
    return zel::ReplyError(out);
  }
  PushServerAt(r.Addr.IP, r.Addr.Port);
  return zel::ReplyOk();
}

zel::Reply Manager::ProgramPicked(const zel::IMessage& msg) {
  const auto* pick = zel::AnyCast<model::MediaProgramInfo>(msg.GetData());
  if (pick == nullptr) {
    zel::Error err("assert msg.data to model.MediaProgramSelected failed");
    logger_->Error("%v", err);
    return zel::ReplyError(err);
  }
  logger_->Info("-------------------------- selected %+v ", *pick);
  {
    std::lock_guard lock(selectionLock_);
    selectedProgram_ = *pick;
  }
  model::MediaServerQuery q;
  q.MediaBase.ServerID = pick->ServerID;
  auto servers = GetMediaServerList(q);
  if (!servers.ok() || servers->empty()) {
    zel::Error err = servers.ok() ? zel::Error() : servers.error();
    logger_->Error("not find media server with serverID[%d], err: %v", pick->ServerID, err);
    return zel::NoReply(err);
  }
  const auto& server = servers->front().MediaBase;
  if (zel::Error err = MediaAPI->ControlMediaPrograms(
          hwcontroller::trellum::media::api::ProgramSelected, server.IP, server.Port,
          {pick->ProgramID})) {
    zel::Error out = zel::Errorf(" send select media programs failed. error: %v", err);
    logger_->Error("%v", out);
    return zel::ReplyError(out);
  }
  return zel::ReplyOk();
}

zel::Reply Manager::Play(const zel::IMessage& msg) {
  auto type = IntOf(msg.GetData());
  if (!type) {
    zel::Error err("assert msg.data to model.PlayProgramType failed");
    logger_->Error("%v", err);
    return zel::ReplyError(err);
  }
  // The selection is taken out at once: two plays at the same time cannot
  // both play the one pick.
  model::MediaProgramInfo pick;
  {
    std::lock_guard lock(selectionLock_);
    pick = selectedProgram_;
    if (pick.ServerID == -1 || pick.ProgramID == -1) {
      zel::Error err("no program were chosen");
      logger_->Error("%v", err);
      return zel::ReplyError(err);
    }
    selectedProgram_ = kNoSelection;
  }
  auto restore = [&] {
    std::lock_guard lock(selectionLock_);
    if (selectedProgram_.ServerID == -1 && selectedProgram_.ProgramID == -1) selectedProgram_ = pick;
  };
  model::MediaServerQuery q;
  q.MediaBase.ServerID = pick.ServerID;
  auto servers = GetMediaServerList(q);
  if (!servers.ok() || servers->empty()) {
    zel::Error err = zel::Errorf("media server [%d] not find: %v", pick.ServerID,
                                 servers.ok() ? zel::Error() : servers.error());
    logger_->Error("%v", err);
    restore();
    return zel::ReplyError(err);
  }
  const auto& server = servers->front().MediaBase;
  if (zel::Error err =
          MediaAPI->ControlMediaPrograms(*type, server.IP, server.Port, {pick.ProgramID})) {
    zel::Error out = zel::Errorf("play program type %v, error: %v", *type, err);
    logger_->Error("%v", out);
    restore();
    return zel::ReplyError(out);
  }
  return zel::ReplyOk();
}

zel::Reply Manager::Unbound(const zel::IMessage& msg) {
  std::vector<model::MediaProgramInfo> scratch;
  const auto* list = ListOf(msg.GetData(), scratch);
  if (list == nullptr) {
    zel::Error err("assert msg.data to model.MediaProgramSelected failed");
    logger_->Error("%v", err);
    return zel::ReplyError(err);
  }
  std::lock_guard lock(selectionLock_);
  if (list->empty()) {
    selectedProgram_ = kNoSelection;
  } else {
    for (const auto& p : *list) {
      if (p.ServerID == selectedProgram_.ServerID && p.ProgramID == selectedProgram_.ProgramID) {
        selectedProgram_ = kNoSelection;
        break;
      }
    }
  }
  return zel::ReplyOk();
}

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Manager>(); }

const zel::ComponentRecord Component{std::string(api::ComponentID), std::string(api::Version),
                                     &New};

}  // namespace corvane::servicehandler::trellum::media
