#include "corvane/plugin/servicehandler/ptz/ptz/internal/manager.h"

#include <algorithm>
#include <set>
#include <thread>

#include "corvane/common/protocol/config/system.h"
#include "corvane/common/protocol/model/messages.h"
#include "corvane/common/protocol/response/item_error.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "zel/blocking.h"
#include "zel/format.h"
#include "zel/json.h"

namespace corvane::servicehandler::ptz::ptz::internal {

namespace {

namespace tag = corvane::datacenter::api::tag;
namespace response = corvane::protocol::response;
using onvif::control::Ptz;

// Message data by value or by address.
template <class T>
const T* DataOf(const zel::IMessage& m) {
  if (const T* v = zel::AnyCast<T>(m.GetData())) return v;
  if (T* const* p = zel::AnyCast<T*>(m.GetData())) return *p;
  if (const T* const* p = zel::AnyCast<const T*>(m.GetData())) return *p;
  return nullptr;
}

std::string Address(const model::PtzSignalBase& b) { return zel::Format("%s:%d", b.IP, b.Port); }

zel::Reply Failed(const zel::Error& err) { return zel::ReplyError(err); }

// The reply of a failure with a shared item's code (500 for another error).
zel::Reply FailedWithItem(const zel::Error& err) {
  if (const auto* item = response::FindItem(err)) {
    return zel::ReplyError(static_cast<uint32_t>(item->Code), err);
  }
  return zel::ReplyError(err);
}

model::PtzSignalDetail DetailOf(const model::PtzSignalInfo& info, int64_t status) {
  model::PtzSignalDetail d;
  d.PtzSignalThumb.Status = status;
  d.PtzSignalThumb.PtzSignalInfo = info;
  return d;
}

bool KeepStatus(int64_t filter, int64_t status) {
  if (filter == 0) return true;
  if (filter == 1) return status == 1;
  if (filter == 2) return status == 0;
  return false;
}

}  // namespace

int64_t getPtzPresetOrder(const std::vector<model::PtzPreset>& stored, const std::string& token) {
  for (const auto& p : stored) {
    if (p.PtzPresetToken.PresetToken == token) return p.PtzPresetBase.Order;
  }
  return -1;
}

std::vector<model::PtzPreset> MergePresets(int64_t signalID,
                                           const std::vector<onvif::control::Preset>& camera,
                                           const std::vector<model::PtzPreset>& stored) {
  std::vector<model::PtzPreset> out;
  std::set<int64_t> used;
  for (const auto& c : camera) {
    model::PtzPreset p;
    p.PtzPresetBase.PtzSignalID.SignalID = signalID;
    p.PtzPresetBase.Order = getPtzPresetOrder(stored, c.Token);
    p.PtzPresetBase.Name = c.Name;
    p.PtzPresetToken.PresetToken = c.Token;
    if (p.PtzPresetBase.Order >= 0) used.insert(p.PtzPresetBase.Order);
    out.push_back(std::move(p));
  }
  int64_t next = 0;
  for (auto& p : out) {
    if (p.PtzPresetBase.Order != -1) continue;
    while (used.count(next) != 0) ++next;
    p.PtzPresetBase.Order = next;
    used.insert(next);
  }
  return out;
}

int64_t TotalPage(int64_t count, int64_t limit) {
  if (count == 0 || limit <= 0) return 1;
  return (count - 1) / limit + 1;
}

model::PtzSignalDetail WithoutPassword(model::PtzSignalDetail d) {
  d.PtzSignalThumb.PtzSignalInfo.PtzSignal.Password.clear();
  return d;
}

std::string LogText(const model::PtzSignal& s) {
  return zel::Format("{Account:%s Name:%s IP:%s Port:%d Speed:%d}", s.Account, s.PtzSignalBase.Name,
                     s.PtzSignalBase.IP, s.PtzSignalBase.Port, s.PtzSignalBase.Speed);
}

Manager::Manager() = default;

Manager::~Manager() { (void)OnShutdown(); }

std::string Manager::Source() const {
  return ObjName().empty() ? std::string(api::ObjectName) : ObjName();
}

std::shared_ptr<std::mutex> Manager::PresetLock(int64_t signalID) {
  std::lock_guard lock(presetLocksMu_);
  auto& m = presetLocks_[signalID];
  if (!m) m = std::make_shared<std::mutex>();
  return m;
}

zel::Error Manager::OnReady() {
  logger_ = zel::GetDefaultLogger();
  if (!logger_) return zel::Errorf("registerPlugin error %s", "no default logger");
  HandleCommand(api::CommandThumbList, &Manager::getPtzSignalThumbList);
  HandleCommand(api::CommandDetailList, &Manager::getPtzSignalDetailList);
  HandleCommand(api::CommandAdd, &Manager::addPtzSignal);
  HandleCommand(api::CommandUpdate, &Manager::updatePtzSignal);
  HandleCommand(api::CommandDelete, &Manager::deletePtzSignal);
  HandleCommand(api::CommandSetPreset, &Manager::SetPtzPreset);
  HandleCommand(api::CommandApplyPreset, &Manager::applyPtzPreset);
  HandleCommand(api::CommandControl, &Manager::controlPtzSignal);
  HandleCommand(api::CommandVideoURL, &Manager::getPtzVideoURL);
  return {};
}

zel::Error Manager::OnRun() {
  if (zel::Error err = Exception->Start([this] { getSignalInfoData(); })) {
    logger_->Error("start ptz refresh task failed: %v", err);
    return err;
  }
  if (zel::Error err = Exception->Start([this] { consumeControlPool(); })) {
    logger_->Error("start ptz control task failed: %v", err);
    return err;
  }
  return {};
}

// The component is never stopped: the refresh task and the control worker
// outlive a stop (a power request that leaves the program running) and end
// at shutdown.
zel::Error Manager::OnShutdown() {
  {
    std::lock_guard lock(stopMu_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  {
    std::lock_guard lock(controlMu_);
  }
  controlCv_.notify_all();
  return {};
}

// ---- records ------------------------------------------------------------------

zel::Result<std::vector<model::PtzSignalInfo>> Manager::getPtzSignalsFromDB(
    const model::PtzSignalQuery& q) {
  auto data = DataCenter->GetData(tag::DataCenterPtzSignals, {zel::Any(q)});
  if (!data.ok()) return data.error();
  const auto* list = zel::AnyCast<std::vector<model::PtzSignalInfo>>(*data);
  if (list == nullptr) return zel::Error("parse data to PtzSignalThumb error ");
  return *list;
}

zel::Result<model::PtzSignalInfo> Manager::getSignalInfo(int64_t signalID, std::string_view missing) {
  // Ids of 0 and below name no camera (a query without an id filter would
  // answer the first one).
  if (signalID > 0) {
    model::PtzSignalQuery q;
    q.PtzSignalThumb.PtzSignalInfo.PtzSignalID.SignalID = signalID;
    auto list = getPtzSignalsFromDB(q);
    if (!list.ok()) return list.error();
    if (!list->empty()) return list->front();
  }
  return zel::Error(std::string(missing) + std::to_string(signalID));
}

zel::Result<Ptz> Manager::getPtz(int64_t signalID) {
  auto info = getSignalInfo(signalID, "no signal info exist, signalID: ");
  if (!info.ok()) return info.error();
  const auto& s = info->PtzSignal;
  auto ptz = onvif::control::NewPtz(Address(s.PtzSignalBase), s.Account, s.Password);
  if (!ptz.ok()) logger_->Error("new ptz failed, signalID %d: %v", signalID, ptz.error());
  return ptz;
}

zel::Result<std::vector<model::PtzSignalDetail>> Manager::getSignalDetailFromMemory() {
  auto data = DataCenter->GetData(tag::DataCenterMemDataPtzDetails);
  if (!data.ok()) return data.error();
  if (const auto* list = zel::AnyCast<std::vector<model::PtzSignalDetail>>(*data)) return *list;
  zel::Error err = zel::Errorf("parse to []model.PtzSignalDetail failed . data : %+v", data->type().name());
  logger_->Error("%v", err);
  return err;
}

// ---- checks -------------------------------------------------------------------

PTZState Manager::checkConnectSignal(const std::string& address) {
  // The attempt runs on its own task; a result after the time-out is dropped.
  auto result = std::make_shared<std::promise<PTZState>>();
  std::future<PTZState> done = result->get_future();
  zel::Error started = Exception->Start([address, result] {
    PTZState st;
    auto dev = onvif::client::NewDevice(address);
    if (dev.ok()) {
      st.dev = std::move(*dev);
      st.status = 1;
    }
    result->set_value(std::move(st));
  });
  if (started) return {};
  if (done.wait_for(ConnectPTZTimeout) != std::future_status::ready) return {};
  return done.get();
}

zel::Result<bool> Manager::checkPTZConnect(const model::PtzSignal& s) {
  PTZState st = checkConnectSignal(Address(s.PtzSignalBase));
  if (st.status != 1 || !st.dev) return false;
  st.dev->SetAuth(s.Account, s.Password);
  logger_->Info("check ptz auth, account: %s", s.Account);
  auto body = st.dev->Call("media", "<trt:GetProfiles/>");
  pugi::xml_document doc;
  if (!body.ok() ||
      !onvif::client::FindReply(doc, *body, "./Envelope/Body/GetProfilesResponse").ok()) {
    return response::ErrPtzAuthorizeError.AsError();
  }
  auto it = st.dev->Services().find("ptz");
  if (it == st.dev->Services().end() || it->second.empty()) return response::ErrPtzNotSupport.AsError();
  return true;
}

zel::Error Manager::checkSignalParam(const model::PtzSignal& s, int64_t self) {
  auto all = getPtzSignalsFromDB({});
  if (!all.ok()) return response::ErrDB.AsError();
  for (const auto& other : *all) {
    if (other.PtzSignalID.SignalID == self) continue;
    if (other.PtzSignal.PtzSignalBase.Name == s.PtzSignalBase.Name) return response::ErrSignalNameExists;
    if (other.PtzSignal.PtzSignalBase.IP == s.PtzSignalBase.IP) return response::ErrIPExists;
  }
  if (s.PtzSignalBase.Port < PortMin || s.PtzSignalBase.Port > PortMax) return response::ErrPtzPortError;
  return {};
}

// ---- commands 1065 to 1069, 1074 ---------------------------------------------------

zel::Reply Manager::getPtzSignalThumbList(const zel::IMessage& msg) {
  const auto* q = DataOf<model::PtzSignalQuery>(msg);
  if (q == nullptr) return Failed(zel::Error("get thumb assert msg.data to model.PtzSignalQuery failed"));
  auto list = getPtzSignalsFromDB(*q);
  if (!list.ok()) return Failed(list.error());
  auto cached = getSignalDetailFromMemory();
  model::PtzSignalThumbList out;
  for (const auto& info : *list) {
    int64_t status = 0;
    if (cached.ok()) {
      for (const auto& d : *cached) {
        if (d.PtzSignalThumb.PtzSignalInfo.PtzSignalID.SignalID == info.PtzSignalID.SignalID) {
          status = d.PtzSignalThumb.Status;
          break;
        }
      }
    }
    if (!KeepStatus(q->PtzSignalThumb.Status, status)) continue;
    model::PtzSignalThumb t;
    t.Status = status;
    t.PtzSignalInfo = info;
    t.PtzSignalInfo.PtzSignal.Password.clear();
    out.List.push_back(std::move(t));
  }
  const auto count = static_cast<int64_t>(list->size());
  out.PageData = {count, q->Page, count, TotalPage(count, q->Limit)};
  return zel::ReplyOk(std::move(out));
}

zel::Reply Manager::getPtzSignalDetailList(const zel::IMessage& msg) {
  const auto* q = DataOf<model::PtzSignalQuery>(msg);
  if (q == nullptr) return Failed(zel::Error("get detail assert msg.data to model.PtzSignalQuery failed"));
  auto list = getPtzSignalsFromDB(*q);
  if (!list.ok()) return Failed(list.error());
  auto cached = getSignalDetailFromMemory();
  model::PtzSignalDetailList out;
  for (const auto& info : *list) {
    model::PtzSignalDetail d = DetailOf(info, 0);
    if (cached.ok()) {
      for (const auto& c : *cached) {
        if (c.PtzSignalThumb.PtzSignalInfo.PtzSignalID.SignalID == info.PtzSignalID.SignalID) {
          d = c;
          break;
        }
      }
    }
    if (!KeepStatus(q->PtzSignalThumb.Status, d.PtzSignalThumb.Status)) continue;
    out.List.push_back(WithoutPassword(std::move(d)));
  }
  const auto count = static_cast<int64_t>(list->size());
  out.PageData = {count, q->Page, count, TotalPage(count, q->Limit)};
  const int64_t selected = q->PtzSignalThumb.PtzSignalInfo.PtzSignalID.SignalID;
  if (selected > 0) {
    selectedSignalID_ = selected;
    startPresetPosting(selected);
  }
  return zel::ReplyOk(std::move(out));
}

zel::Reply Manager::addPtzSignal(const zel::IMessage& msg) {
  const auto* s = DataOf<model::PtzSignal>(msg);
  if (s == nullptr) return Failed(zel::Error("assert msg.data to model.PtzSignal failed"));
  reportFlag_ = false;
  if (zel::Error err = checkSignalParam(*s, 0)) {
    reportFlag_ = true;
    logger_->Error("add ptz signal %v failed: %v", LogText(*s), err);
    return FailedWithItem(err);
  }
  auto connected = checkPTZConnect(*s);
  if (!connected.ok()) {
    reportFlag_ = true;
    logger_->Error("add ptz signal %v failed: %v", LogText(*s), connected.error());
    return FailedWithItem(connected.error());
  }
  // Checked again with the store: an add or update that ran meanwhile may
  // have taken the name or the address.
  std::unique_lock records(lock_);
  if (zel::Error err = checkSignalParam(*s, 0)) {
    reportFlag_ = true;
    logger_->Error("add ptz signal %v failed: %v", LogText(*s), err);
    return FailedWithItem(err);
  }
  auto stored = DataCenter->SetData(tag::DataCenterPtzSignals, zel::Any(*s));
  records.unlock();
  zel::Error err = stored.error();
  const int64_t* id = stored.ok() ? zel::AnyCast<int64_t>(*stored) : nullptr;
  if (!err && id == nullptr) err = zel::Error("parsing data signalID to int error");
  if (err) {
    reportFlag_ = true;
    logger_->Error("store ptz signal %v failed: %v", LogText(*s), err);
    return FailedWithItem(response::ErrDB.CloneWithMsg("%s", err.Text()));
  }
  model::PtzSignalInfo info;
  info.PtzSignal = *s;
  info.PtzSignalID.SignalID = *id;
  startRefresh();
  startPresetPosting(*id);
  model::PtzSignalDetail d = WithoutPassword(DetailOf(info, *connected ? 1 : 0));
  d.Presets = zel::List<model::PtzPreset>(std::vector<model::PtzPreset>{});
  return zel::ReplyOk(std::move(d));
}

zel::Reply Manager::updatePtzSignal(const zel::IMessage& msg) {
  const auto* in = DataOf<model::PtzSignalInfo>(msg);
  if (in == nullptr) return Failed(zel::Error("assert msg.data to model.PtzSignalInfo failed"));
  reportFlag_ = false;
  const int64_t id = in->PtzSignalID.SignalID;
  auto stored = getSignalInfo(id, "no signal info exist, signalID: ");
  if (!stored.ok()) {
    reportFlag_ = true;
    return Failed(stored.error());
  }
  // The fields given empty or 0 keep the stored values; the merged record is
  // what is checked.
  model::PtzSignal merged = stored->PtzSignal;
  const model::PtzSignal& given = in->PtzSignal;
  if (!given.Account.empty()) merged.Account = given.Account;
  if (!given.Password.empty()) merged.Password = given.Password;
  if (!given.PtzSignalBase.Name.empty()) merged.PtzSignalBase.Name = given.PtzSignalBase.Name;
  if (!given.PtzSignalBase.IP.empty()) merged.PtzSignalBase.IP = given.PtzSignalBase.IP;
  if (given.PtzSignalBase.Port != 0) merged.PtzSignalBase.Port = given.PtzSignalBase.Port;
  if (given.PtzSignalBase.Speed != 0) merged.PtzSignalBase.Speed = given.PtzSignalBase.Speed;
  zel::Error err = checkSignalParam(merged, id);
  if (!err) err = checkPTZConnect(merged).error();
  // Checked again with the store, as an add is.
  std::unique_lock records(lock_, std::defer_lock);
  if (!err) {
    records.lock();
    err = checkSignalParam(merged, id);
  }
  if (err) {
    reportFlag_ = true;
    logger_->Error("update ptz signal %d %v failed: %v", id, LogText(merged), err);
    return FailedWithItem(err);
  }
  auto done = DataCenter->SetData(tag::DataCenterPtzSignals, zel::Any(given), {zel::Any(id)});
  records.unlock();
  if (!done.ok()) {
    reportFlag_ = true;
    logger_->Error("update ptz signal %d failed: %v", id, done.error());
    return FailedWithItem(response::ErrDB.CloneWithMsg("%s", done.error().Text()));
  }
  startRefresh();
  return zel::ReplyOk();
}

zel::Reply Manager::deletePtzSignal(const zel::IMessage& msg) {
  const auto* ids = DataOf<std::vector<model::PtzSignalID>>(msg);
  if (ids == nullptr) return Failed(zel::Error("delete assert msg.data to model.PtzSignalQuery failed"));
  std::lock_guard lock(lock_);
  reportFlag_ = false;
  if (zel::Error err = DataCenter->DeleteData(tag::DataCenterPtzSignals, {zel::Any(*ids)})) {
    // The cameras are still there: their presets stay too.
    logger_->Error("delete ptz signals failed: %v", err);
    reportFlag_ = true;
    return Failed(err);
  }
  std::vector<int64_t> plain;
  for (const auto& i : *ids) plain.push_back(i.SignalID);
  // A merge under way for one of them ends first, so that it cannot store
  // the presets of a deleted camera again.
  std::sort(plain.begin(), plain.end());
  plain.erase(std::unique(plain.begin(), plain.end()), plain.end());
  std::vector<std::unique_lock<std::mutex>> presetLocks;
  for (int64_t id : plain) presetLocks.emplace_back(*PresetLock(id));
  if (zel::Error err = DataCenter->DeleteData(tag::DataCenterPtzPresets, {zel::Any(plain)})) {
    logger_->Error("delete ptz presets failed: %v", err);
    reportFlag_ = true;
    return Failed(err);
  }
  const int64_t selected = selectedSignalID_.load();
  if (selected != model::InvalidPtzSignalID && std::find(plain.begin(), plain.end(), selected) != plain.end()) {
    startPresetPosting(selected);
    selectedSignalID_ = model::InvalidPtzSignalID;
  }
  startRefresh();
  return zel::ReplyOk();
}

zel::Reply Manager::getPtzVideoURL(const zel::IMessage& msg) {
  const auto* id = DataOf<model::PtzSignalID>(msg);
  if (id == nullptr) return Failed(zel::Error("assert msg data to model.PtzSignalID failed"));
  auto ptz = getPtz(id->SignalID);
  if (!ptz.ok()) return Failed(ptz.error());
  return zel::ReplyOk(std::string(ptz->GetVideoUrl(false)));
}

// ---- refresh --------------------------------------------------------------------

zel::Result<int64_t> Manager::getPtzTimeInterval() {
  auto data = DataCenter->GetData(tag::DataCenterSystemConfigRuntimeConfig);
  if (!data.ok()) {
    zel::Error err = zel::Errorf("ptz get data [tag.DataCenterSystemConfigRuntimeConfig] failed, err: %v",
                                 data.error());
    logger_->Error("%v", err);
    return err;
  }
  const auto* cfg = zel::AnyCast<corvane::protocol::config::SystemConfig>(*data);
  if (cfg == nullptr) {
    zel::Error err("assert config.SystemConfig failed");
    logger_->Error("%v", err);
    return err;
  }
  return cfg->Ptz.AccessPtzTimeInterval;
}

void Manager::getSignalInfoData() {
  updatePtzSignalsInfo();
  auto interval = getPtzTimeInterval();
  // An interval of 0 or below (or none to be read) is the default period.
  int64_t seconds = interval.ok() && *interval > 0 ? *interval : model::PtzTimeInterval;
  const auto period = std::chrono::seconds(seconds);
  auto next = std::chrono::steady_clock::now() + period;
  for (;;) {
    {
      std::unique_lock lock(stopMu_);
      if (stopCv_.wait_until(lock, next, [this] { return stopping_; })) return;
    }
    updatePtzSignalsInfo();
    // A cycle longer than the period delays the next; missed ticks are not made up.
    next += period;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;
  }
}

void Manager::startRefresh() {
  if (zel::Error err = Exception->Start([this] { updatePtzSignalsInfo(); }))
    logger_->Error("start ptz refresh cycle failed: %v", err);
}

void Manager::startPresetPosting(int64_t signalID) {
  if (zel::Error err = Exception->Start([this, signalID] { sendSignalPresetToTrellum(signalID); }))
    logger_->Error("start ptz preset posting failed: %v", err);
}

void Manager::updatePtzSignalsInfo() {
  const uint64_t cycle = ++cycleStarted_;
  auto all = getPtzSignalsFromDB({});
  if (!all.ok()) {
    logger_->Error("get ptz signals failed: %v", all.error());
    return;
  }
  std::vector<model::PtzSignalDetail> details(all->size());
  std::vector<std::thread> tasks;
  tasks.reserve(all->size());
  for (size_t i = 0; i < all->size(); ++i) {
    tasks.emplace_back([this, &details, &all, i] { details[i] = refreshOne((*all)[i]); });
  }
  for (auto& t : tasks) t.join();
  std::sort(details.begin(), details.end(), [](const auto& a, const auto& b) {
    return a.PtzSignalThumb.PtzSignalInfo.PtzSignalID.SignalID <
           b.PtzSignalThumb.PtzSignalInfo.PtzSignalID.SignalID;
  });
  for (auto& d : details) d = WithoutPassword(std::move(d));
  {
    // A cycle that started before the one whose result is in the cache does
    // not overwrite it: it may not know a camera added since.
    std::lock_guard lock(cycleMu_);
    if (cycle < cycleWritten_) {
      reportFlag_ = true;
      return;
    }
    cycleWritten_ = cycle;
    auto stored = DataCenter->SetData(tag::DataCenterMemDataPtzDetails, zel::Any(details));
    if (!stored.ok()) logger_->Error("save ptz details to memory failed: %v", stored.error());
    if (reportFlag_.load()) (void)SendBroadcast(details);
  }
  reportFlag_ = true;
}

model::PtzSignalDetail Manager::refreshOne(const model::PtzSignalInfo& info) {
  model::PtzSignalDetail d = DetailOf(info, 0);
  d.Presets = zel::List<model::PtzPreset>(std::vector<model::PtzPreset>{});
  checkSignalConnectedAddSupported(info, d);
  logger_->Debug("signal connected: %v, supported: %+v", d.PtzSignalThumb.Status, d.FuncSupport);
  const int64_t id = info.PtzSignalID.SignalID;
  if (d.PtzSignalThumb.Status == 1) {
    auto presets = getPresets(id);
    if (!presets.ok()) {
      logger_->Error("get presets of signal %d failed: %v", id, presets.error());
    } else {
      d.Presets = zel::List<model::PtzPreset>(*presets);
    }
    if (id == selectedSignalID_.load()) {
      sendEventMessage(api::EventPresetsChanged,
                       zel::Any(presets.ok() ? *presets : std::vector<model::PtzPreset>{}));
    }
  } else {
    logger_->Info("signal ip %+v can't connect,will get next ptzSignalInfo ",
                  info.PtzSignal.PtzSignalBase.IP);
  }
  return d;
}

void Manager::checkSignalConnectedAddSupported(const model::PtzSignalInfo& info,
                                               model::PtzSignalDetail& d) {
  const auto& s = info.PtzSignal;
  const std::string address = Address(s.PtzSignalBase);
  PTZState st = checkConnectSignal(address);
  if (st.status != 1) return;
  d.PtzSignalThumb.Status = 1;
  d.FuncSupport.ApertureSupport = onvif::control::CheckIris(address, s.Account, s.Password).value() ? 1 : 0;
  d.FuncSupport.ZoomSupport = onvif::control::CheckZoom(address, s.Account, s.Password).value() ? 1 : 0;
  d.FuncSupport.FocusSupport = onvif::control::CheckFocus(address, s.Account, s.Password).value() ? 1 : 0;
  d.FuncSupport.OnvifSupport = onvif::client::NewDevice(address).ok() ? 1 : 0;
}

zel::Result<std::vector<onvif::control::Preset>> Manager::getPresetsFormPtz(int64_t signalID) {
  auto info = getSignalInfo(signalID, "no signal info exist, signalID: ");
  if (!info.ok()) {
    logger_->Info("no signal exist for signalID %v", signalID);
    return std::vector<onvif::control::Preset>{};
  }
  const auto& s = info->PtzSignal;
  auto ptz = onvif::control::NewPtz(Address(s.PtzSignalBase), s.Account, s.Password);
  if (!ptz.ok()) {
    logger_->Error("new ptz failed, signalID %d: %v", signalID, ptz.error());
    return ptz.error();
  }
  auto presets = ptz->GetPresets();
  if (!presets.ok()) logger_->Error("get presets of signalID %d failed: %v", signalID, presets.error());
  return presets;
}

zel::Result<std::vector<model::PtzPreset>> Manager::getPresetsFromDB(int64_t signalID) {
  auto data = DataCenter->GetData(tag::DataCenterPtzPresets, {zel::Any(signalID)});
  if (!data.ok()) return data.error();
  const auto* list = zel::AnyCast<std::vector<model::PtzPreset>>(*data);
  if (list == nullptr) return zel::Error("parse presets to []model.PtzPreset failed");
  return *list;
}

zel::Result<std::vector<model::PtzPreset>> Manager::getPresets(int64_t signalID) {
  auto presetLock = PresetLock(signalID);
  std::lock_guard serial(*presetLock);
  auto camera = getPresetsFormPtz(signalID);
  if (!camera.ok()) return camera.error();
  auto stored = getPresetsFromDB(signalID);
  if (!stored.ok()) {
    logger_->Error("get stored presets of signalID %d failed: %v", signalID, stored.error());
    return stored.error();
  }
  std::vector<model::PtzPreset> merged = MergePresets(signalID, *camera, *stored);
  // One transaction: the stored list is replaced whole or stays as it was.
  auto done = DataCenter->SetData(tag::DataCenterPtzPresets, zel::Any(merged), {zel::Any(signalID)});
  if (!done.ok()) logger_->Error("save presets of signalID %d failed: %v", signalID, done.error());
  return merged;
}

void Manager::sendSignalPresetToTrellum(int64_t signalID) {
  auto presets = getPresets(signalID);
  if (!presets.ok()) {
    logger_->Error("get presets of signalID %d failed: %v", signalID, presets.error());
    return;
  }
  sendEventMessage(api::EventPresetsChanged, zel::Any(*presets));
}

zel::Error Manager::SendBroadcast(const std::vector<model::PtzSignalDetail>& list) {
  model::DataChangeWarp message;
  message.Tag = api::TagPtzDetails;
  message.Data = zel::json::ToValue(list);
  auto frame = protocol::uniform::Encode(message);
  if (!frame.ok()) {
    logger_->Error("encode ptz details failed: %v", frame.error());
    return frame.error();
  }
  zel::Error err = Pusher->Broadcast(*frame);
  if (err) logger_->Debug("push ptz details: %v", err);
  return err;
}

void Manager::sendEventMessage(uint32_t code, zel::Any data) {
  auto ev = EventDispatcher->AllocEvent(code, data, Source());
  if (zel::Error err = EventDispatcher->PostEvent(ev)) {
    logger_->Error("post failed. error: %v, \ndata:%+v", err, code);
  }
}

// ---- presets and movement ----------------------------------------------------------

zel::Result<std::string> Manager::getPresetToken(const Ptz& ptz, int64_t signalID, int64_t order) {
  auto stored = getPresetsFromDB(signalID);
  if (!stored.ok()) {
    logger_->Error("get stored presets failed: %v", stored.error());
    return stored.error();
  }
  for (const auto& p : *stored) {
    if (p.PtzPresetBase.Order == order) {
      logger_->Info("set preset: %+v", p);
      return p.PtzPresetToken.PresetToken;
    }
  }
  auto camera = ptz.GetPresets();
  if (!camera.ok()) {
    logger_->Error("get camera presets failed: %v", camera.error());
    return camera.error();
  }
  for (const auto& c : *camera) {
    if (getPtzPresetOrder(*stored, c.Token) == -1) {
      logger_->Info("add preset: %+v", c.Token);
      return c.Token;
    }
  }
  logger_->Info("add preset but no token");
  return std::string();
}

zel::Error Manager::setPtzPreset(int64_t signalID, int64_t order, const std::string& name) {
  auto ptz = getPtz(signalID);
  if (!ptz.ok()) return ptz.error();
  auto presetLock = PresetLock(signalID);
  std::lock_guard serial(*presetLock);
  auto token = getPresetToken(*ptz, signalID, order);
  if (!token.ok()) return token.error();
  auto newToken = ptz->SetPreset(*token, name);
  if (!newToken.ok()) return newToken.error();
  logger_->Info("set preset get new token: %s", *newToken);
  model::PtzPreset p;
  p.PtzPresetBase.PtzSignalID.SignalID = signalID;
  p.PtzPresetBase.Order = order;
  p.PtzPresetBase.Name = name;
  p.PtzPresetToken.PresetToken = *newToken;
  auto saved = DataCenter->SetData(tag::DataCenterPtzPresets, zel::Any(p));
  if (!saved.ok()) return saved.error();
  startRefresh();
  return {};
}

zel::Reply Manager::SetPtzPreset(const zel::IMessage& msg) {
  const auto* in = DataOf<model::PtzPresetBase>(msg);
  if (in == nullptr) return Failed(zel::Error("assert msg.data to model.PtzPresetBase failed"));
  reportFlag_ = false;
  model::PtzPresetBase p = *in;
  if (p.Name.empty()) p.Name = std::to_string(p.Order);
  logger_->Info(" %+v", p);
  if (zel::Error err = setPtzPreset(p.PtzSignalID.SignalID, p.Order, p.Name)) {
    logger_->Error("set ptz preset failed: %v", err);
    reportFlag_ = true;
    return Failed(err);
  }
  startRefresh();
  startPresetPosting(p.PtzSignalID.SignalID);
  return zel::ReplyOk();
}

zel::Error Manager::applyPreset(int64_t signalID, int64_t order) {
  auto ptz = getPtz(signalID);
  if (!ptz.ok()) return ptz.error();
  // Only a stored preset of that order is recalled: an order nobody set
  // names no position.
  auto stored = getPresetsFromDB(signalID);
  if (!stored.ok()) return stored.error();
  for (const auto& p : *stored) {
    if (p.PtzPresetBase.Order == order && !p.PtzPresetToken.PresetToken.empty())
      return ptz->GotoPreset(p.PtzPresetToken.PresetToken);
  }
  return zel::Errorf("no preset of order %d stored, signalID: %d", order, signalID);
}

zel::Reply Manager::applyPtzPreset(const zel::IMessage& msg) {
  const auto* in = DataOf<model::PtzPresetApply>(msg);
  if (in == nullptr) return Failed(zel::Error("assert msg.data to model.PtzPresetApply failed"));
  logger_->Info("applyPtzPreset: %+v", *in);
  if (zel::Error err = applyPreset(in->PtzSignalID.SignalID, in->Order)) {
    logger_->Error("apply ptz preset failed: %v", err);
    return Failed(err);
  }
  return zel::ReplyOk();
}

zel::Reply Manager::controlPtzSignal(const zel::IMessage& msg) {
  const auto* in = DataOf<model::PtzSignalControl>(msg);
  if (in == nullptr) return Failed(zel::Error("assert msg.data to model.PtzSignalControl failed"));
  logger_->Info(" %+v", *in);
  auto entry = std::make_shared<ControlEntry>();
  entry->control = *in;
  std::future<zel::Error> result = entry->result.get_future();
  {
    std::lock_guard lock(controlMu_);
    {
      // After shutdown no worker takes the command: refused, not left waiting.
      std::lock_guard stop(stopMu_);
      if (stopping_) return Failed(zel::Error("ptz control worker has ended"));
    }
    if (ptzControlPool_.size() >= PtzControlRequestMaxNum) {
      if (in->Command != model::Stop) {
        logger_->Info("more than 2 request,will give up");
        return zel::ReplyOk();
      }
      // A stop is never dropped: it takes the place of the newest waiting
      // move (whose sender is answered as for a dropped command). When only
      // stops wait, the waiting one stops the camera all the same.
      auto move = std::find_if(ptzControlPool_.rbegin(), ptzControlPool_.rend(),
                               [](const auto& e) { return e->control.Command != model::Stop; });
      if (move == ptzControlPool_.rend()) {
        logger_->Info("more than 2 request, a stop already waits");
        return zel::ReplyOk();
      }
      logger_->Info("more than 2 request, the stop replaces a waiting move");
      (*move)->result.set_value(zel::Error());
      *move = entry;
    } else {
      ptzControlPool_.push_back(entry);
    }
  }
  controlCv_.notify_one();
  zel::MayBlock();
  zel::Error err = result.get();
  if (err) return Failed(err);
  return zel::ReplyOk();
}

void Manager::consumeControlPool() {
  for (;;) {
    std::shared_ptr<ControlEntry> entry;
    {
      std::unique_lock lock(controlMu_);
      controlCv_.wait(lock, [this] {
        std::lock_guard stop(stopMu_);
        return stopping_ || !ptzControlPool_.empty();
      });
      if (ptzControlPool_.empty()) return;  // stopping
      entry = ptzControlPool_.front();
      ptzControlPool_.pop_front();
    }
    entry->result.set_value(controlSignal(entry->control));
  }
}

zel::Error Manager::controlSignal(const model::PtzSignalControl& c) {
  auto info = getSignalInfo(c.PtzSignalID.SignalID, "no signal info exist , signalID: ");
  if (!info.ok()) {
    logger_->Error("%v", info.error());
    return info.error();
  }
  const auto& s = info->PtzSignal;
  auto ptz = onvif::control::NewPtz(Address(s.PtzSignalBase), s.Account, s.Password);
  if (!ptz.ok()) {
    logger_->Error("new ptz failed: %v", ptz.error());
    return ptz.error();
  }
  // Speed 7 asks for the camera's full range; beyond it (or below 0) the
  // ratio is held to 0..1, so no velocity leaves the camera's own space.
  const double ratio =
      std::clamp(static_cast<double>(c.Speed) / static_cast<double>(model::TapPosition), 0.0, 1.0);
  zel::Error err;
  switch (c.Command) {
    case model::Stop: err = ptz->Stop(true, true); break;
    case model::DirectionBigIris:
    case model::DirectionSmallIris: err = ptz->Iris(static_cast<int>(c.Command), ratio); break;
    case model::DirectionBigFocus:
    case model::DirectionSmallFocus: err = ptz->Focus(static_cast<int>(c.Command), ratio); break;
    default: err = ptz->Control(static_cast<int>(c.Command), ratio); break;
  }
  if (err) logger_->Error("ptz control %d failed: %v", c.Command, err);
  return err;
}

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Manager>(); }

}  // namespace corvane::servicehandler::ptz::ptz::internal
