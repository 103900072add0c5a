#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/handlers/midi.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "corvane/common/protocol/udp/frame.h"
#include "corvane/plugin/datacenter/api/tag/tag.h"
#include "zel/format.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers {

namespace tag = corvane::datacenter::api::tag;
namespace config = corvane::protocol::config;
namespace pudp = corvane::protocol::udp;

namespace {

constexpr uint32_t EventMediaTakeCut = 1021;
constexpr int64_t ProgramTBar = 3;
constexpr uint32_t PushTBar = 0x101304;
constexpr uint32_t PushMIDIReport = 0x10031C;
constexpr uint32_t PushCapState = 0x101341;
constexpr int64_t MIDIMcu = 1;

zel::Reply Ok(zel::Any data = {}) { return zel::Reply(Common::MakeFastMessage(0, std::move(data))); }
zel::Reply Failed(const zel::Error& err, zel::Any data = {}) {
  return zel::Reply(Common::MakeFastMessage(500, std::move(data)), err);
}

// The travel bounds a calibration gives the MCU: (high, low).
std::pair<int64_t, int64_t> Bounds(const model::BarCalibrationParams& p) {
  return {p.Height - p.Tolerance - MIDI::toleranceDeFault, p.Low + p.Tolerance + MIDI::toleranceDeFault};
}

bool BarIndexValid(int64_t id) { return id >= 0 && id <= MIDI::maxBarIndex; }

// A travel the map can use and the MCU can take: low below high, both within
// the MCU's 16-bit values.
bool Usable(const model::BarCalibrationParams& p) {
  const auto [high, low] = Bounds(p);
  return low >= 0 && high <= 0xFFFF && high > low;
}

uint8_t LightBrightness(float coefficient, int64_t brightness) {
  const int64_t v = static_cast<int64_t>(static_cast<int32_t>(coefficient)) * brightness;
  return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

// The body of the T-bar request.
struct ReqScreenSystemTBar {
  uint32_t Percent = 0;
  int32_t EffectSelect = 1;
  static constexpr std::string_view TypeName = "model.ReqScreenSystemTBar";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Percent", &ReqScreenSystemTBar::Percent, "percent"),
                      zel::Field("EffectSelect", &ReqScreenSystemTBar::EffectSelect, "effectSelect")};
  }
};

const pudp::Frame* FrameOf(const zel::IMessage& message) {
  const auto* frame = zel::AnyCast<pudp::Frame>(message.GetData());
  return frame != nullptr && !frame->RequestBody.empty() ? frame : nullptr;
}

}  // namespace

MIDI::MIDI(std::shared_ptr<Common> common)
    : KeyHandler(common), tasks_(common->Collaborators().Exception), clientTBar_(common, stdHTTPTimeout) {
  armTimer(std::chrono::microseconds(10));
  (void)tasks_.Start([this] { timerLoop(); });
  (void)tasks_.Start([this] { consumeBarReport(); });
}

MIDI::~MIDI() { Shutdown(); }

void MIDI::Shutdown() {
  stopping_.store(true);
  {
    std::lock_guard lock(timerMu_);
    timerCv_.notify_all();
  }
  {
    std::lock_guard lock(queueMu_);
    queueCv_.notify_all();
  }
  {
    std::lock_guard lock(barLock_);
    for (auto& [index, slot] : barPositionDataChanMap_) {
      std::lock_guard l(slot->mu);
      slot->cv.notify_all();
    }
  }
  tasks_.Wait();
}

bool MIDI::Gated(const char* logText) {
  if (common_->keyEventState.IsSupportTrigger()) return false;
  common_->Logger()->Info(logText, common_->keyEventState.Text());
  return true;
}

// ---- direction timer ----------------------------------------------------------------

void MIDI::armTimer(std::chrono::steady_clock::duration after) {
  std::lock_guard lock(timerMu_);
  deadline_ = std::chrono::steady_clock::now() + after;
  timerCv_.notify_all();
}

void MIDI::timerLoop() {
  std::unique_lock lock(timerMu_);
  while (!stopping_.load()) {
    if (!deadline_) {
      timerCv_.wait(lock);
      continue;
    }
    if (timerCv_.wait_until(lock, *deadline_) != std::cv_status::timeout) continue;  // re-armed or stopping
    if (!deadline_ || std::chrono::steady_clock::now() < *deadline_) continue;
    deadline_.reset();
    lock.unlock();
    if (auto* mcu = common_->Collaborators().Mcu) (void)mcu->SendToMCUControlTBar(timerEnable());
    lock.lock();
  }
}

// The enable value the timer sends: the stroke direction, unless a lock is in
// force, whose own value it keeps (the stop's and the lid's first: they also
// switch the light off).
uint8_t MIDI::timerEnable() const {
  if (stopLocked_.load() ||
      common_->keyEventState.CapState.load() == static_cast<int64_t>(model::CapClose)) {
    return static_cast<uint8_t>(model::TBarLockedAndCloseLight);
  }
  if (lockState_.load()) return static_cast<uint8_t>(model::TBarLockedAndOpenLight);
  return currentDirection_.load();
}

// ---- bar reports ------------------------------------------------------------------------

zel::Reply MIDI::HandleMCUReportBarData(const zel::IMessage& message) {
  const auto& log = common_->Logger();
  if (Gated("tbar data not report, KeyEventState is %+v")) return zel::NoReply();
  const pudp::Frame* frame = FrameOf(message);
  if (frame == nullptr) {
    zel::Error err("assert zel message to udp.FrameRequestBody failed");
    log->Error("%v", err);
    return zel::NoReply(err);
  }
  model::McuBarData bar;
  if (zel::Error err = pudp::DecodeUserData(frame->RequestBody[0].Data, bar)) {
    log->Error("udp Decode user data failed,err:%v", err);
    return zel::NoReply(err);
  }
  {
    std::lock_guard lock(lastBarLock_);
    const uint32_t previous = lastSeq_;
    lastSeq_ = frame->Head.FrameSeqNumber;
    const int64_t diff = static_cast<int64_t>(previous) - static_cast<int64_t>(lastSeq_);
    if (diff >= 1 && diff <= 10) {
      log->Error("package lastSeq is invalid mcuTBar =%v ,before lastSeq =%v ,current lastSeq =%v", bar, previous,
                 lastSeq_);
      return zel::NoReply();
    }
  }
  if (bar.Index == model::TBar) {
    // The step runs here, so direction and ends follow every reading; only
    // the sending waits for the device.
    TBarStep step = handleTBar(bar.Index, bar.ADCValue);
    if (step.err) {
      log->Error("HandleMCUReportBarData call handleTBar err ,err =%v", step.err);
    } else {
      std::lock_guard lock(queueMu_);
      if (barHandleChan_.size() >= kTBarQueue) {
        log->Error("tbar queue full, dropped the oldest unsent reading %+v", barHandleChan_.front());
        barHandleChan_.pop_front();
      }
      barHandleChan_.push_back({step.direction, step.percent});
      queueCv_.notify_all();
    }
  }
  if (zel::Error err = dealFaberBar(bar.Index, bar.ADCValue)) {
    log->Error("HandleMCUReportBarData call dealFaberBar err ,err =%v", err);
    return zel::NoReply(err);
  }
  return zel::NoReply();
}

std::optional<model::BarCalibrationParams> MIDI::calibrationOf(int64_t index) {
  std::lock_guard lock(calMu_);
  auto it = barCalibrationParamsMap_.find(index);
  if (it == barCalibrationParamsMap_.end()) return std::nullopt;
  return it->second;
}

std::pair<int64_t, double> MIDI::calculateMapping(int64_t index, int64_t adc) {
  int64_t map = adc;
  auto params = calibrationOf(index);
  if (!params || !Usable(*params)) {
    // A stored travel whose bounds meet or cross maps nothing: as uncalibrated.
    common_->Logger()->Info("bar is not calibration ,index is %v", index);
  } else {
    const auto [high, low] = Bounds(*params);
    const double step = static_cast<double>(high - low) / 128.0;
    map = static_cast<int64_t>(static_cast<double>(adc - low) / step * static_cast<double>(stdLevel));
  }
  map = std::clamp<int64_t>(map, 0, adcValueMax);
  return {map, static_cast<double>(map) / static_cast<double>(adcValueMax) * 100.0};
}

MIDI::TBarStep MIDI::handleTBar(int64_t index, int64_t adc) {
  std::lock_guard lock(tbarStepMu_);
  const auto [map, percent] = calculateMapping(index, adc);
  common_->Logger()->Info("handleTBar mapValue =%v percentValue =%v ,m.lastAdcValue.Load=%v ", map, percent,
                          lastAdcValue_.load());
  const uint8_t dir = currentDirection_.load();
  const double value = dir == model::TBarDirectionDown ? 100.0 - percent : percent;
  const auto p = static_cast<uint32_t>(value);
  const int64_t last = lastAdcValue_.load();
  if (last == map) return {dir, p, zel::Errorf("handleTBar mapValue invalid value =%v", map)};
  if (last == 0 || last == adcValueMax) {
    armTimer(std::chrono::steady_clock::duration::zero());
    common_->PostEventMessage(EventMediaTakeCut, ProgramTBar);
  }
  lastAdcValue_.store(map);
  if (map == adcValueMax || map == 0) {
    currentDirection_.store(static_cast<uint8_t>(map == adcValueMax ? model::TBarDirectionDown : model::TBarDirectionUp));
    armTimer(std::chrono::seconds(1));
  }
  if ((p == 0 || p == 100) && map != 0 && map != adcValueMax) {
    return {0, 0, zel::Errorf("handleTBar err ,invalid adcValue =%v", adc)};
  }
  return {dir, p, {}};
}

void MIDI::consumeBarReport() {
  std::unique_lock lock(queueMu_);
  while (!stopping_.load()) {
    if (barHandleChan_.empty()) {
      queueCv_.wait(lock);
      continue;
    }
    const model::TBarReportData reading = barHandleChan_.front();
    barHandleChan_.pop_front();
    sending_ = true;
    lock.unlock();
    if (isOpenTessil.load()) {
      sendTBarToDravikByHTTP(reading.Direction, reading.Percent);
      common_->Logger()->Info("open tessil , tbar report data =%v", reading);
    } else if (!isAgingTest.load()) {
      common_->Logger()->Info("report tbar data:%+v", reading);
      if (zel::Error err = common_->Push(PushTBar, zel::json::ToValue(reading))) {
        common_->Logger()->Error("push broadcast failed,err:%+v", err);
      }
      common_->Logger()->Info("not open protect , tbar report data =%v", reading);
    }
    lock.lock();
    sending_ = false;
    queueCv_.notify_all();
  }
}

void MIDI::Flush() {
  std::unique_lock lock(queueMu_);
  queueCv_.wait(lock, [&] { return stopping_.load() || (barHandleChan_.empty() && !sending_); });
}

void MIDI::sendTBarToDravikByHTTP(uint8_t direction, uint32_t percent) {
  static constexpr DeviceRequester::Texts kTexts{
      "sendTBarToDravikByHTTP call Marshal err ,err =%v ,barReportData =%+v",
      "sendTBarToDravikByHTTP call SendHTTPRequest err ,err =%v", "sendTBarToDravik success ,url = %s ,param =%v"};
  const ReqScreenSystemTBar body{percent, 1};
  const std::string record = zel::Format("%+v", body);
  (void)clientTBar_.Send(zel::json::TryMarshal(body), record, "PUT", "tessil/v1/screen/selected/tbar", kTexts,
                         [&](const std::string& performanceTime) {
                           common_->Logger()->Info(
                               "sendTBarToDravikByHTTP headers  performanceTime =%v info =%v ,realADC =%v",
                               performanceTime, record, static_cast<int64_t>(direction));
                         });
}

void MIDI::initTBar() {
  auto* mcu = common_->Collaborators().Mcu;
  if (mcu == nullptr) return;
  auto pos = mcu->GetBarPosition(static_cast<uint8_t>(model::TBar));
  if (!pos.ok()) {
    common_->Logger()->Error("initTBar call GetBarPosition err,err =%v", pos.error());
    return;
  }
  const auto [map, percent] = calculateMapping(model::TBar, *pos);
  (void)percent;
  if (map == adcValueMax || map == 0) {
    currentDirection_.store(static_cast<uint8_t>(map == adcValueMax ? model::TBarDirectionDown : model::TBarDirectionUp));
    armTimer(std::chrono::seconds(1));
  }
}

// ---- T-bar lock ---------------------------------------------------------------------------

void MIDI::HandleAction(int64_t /*key*/, Action action) {
  if (action != key::TBarLock) return;
  if (zel::Error err = lockTBar()) common_->Logger()->Error("lock tBar err is %v", err);
}

zel::Error MIDI::lockTBar() {
  stopLocked_.store(false);
  const bool wasLocked = lockState_.exchange(!lockState_.load());
  const int64_t enable = wasLocked ? currentDirection_.load() : model::TBarLockedAndOpenLight;
  if (zel::Error err = UpdateTBar(enable)) {
    common_->Logger()->Error("updateTBar failed:%s", err.Text());
    return err;
  }
  return {};
}

zel::Error MIDI::UpdateTBar(int64_t enable) {
  const auto& log = common_->Logger();
  auto* mcu = common_->Collaborators().Mcu;
  if (mcu == nullptr) return zel::Error("no MCU");
  if (zel::Error err = mcu->SendToMCUControlTBar(static_cast<uint8_t>(enable))) {
    log->Error("updateTBar SendToMCUControlTBar failed,err:%v", err);
    return err;
  }
  const key::State state = enable == model::TBarLockedAndOpenLight || enable == model::TBarLockedAndCloseLight
                               ? key::LockTBarKeyEnable
                               : key::LockTBarKeyDisable;
  if (zel::Error err = common_->RefreshFuncKey(key::TBarLock, state)) {
    log->Error("updateTBar Refresh LockTBarKey failed, state[%d:%s] err:%s", static_cast<int64_t>(state),
               key::String(state), err.Text());
    return err;
  }
  return {};
}

zel::Error MIDI::LockAtStop() {
  // Set first: a timer expiring meanwhile keeps the lock too.
  stopLocked_.store(true);
  return UpdateTBar(model::TBarLockedAndCloseLight);
}

zel::Reply MIDI::unlockTBarAfterUpgrade(const zel::IMessage& /*message*/) {
  stopLocked_.store(false);
  if (zel::Error err = UpdateTBar(currentDirection_.load())) {
    common_->Logger()->Error("unlock t-bar after upgrade failed: %s", err.Text());
    return zel::NoReply(err);
  }
  return zel::NoReply();
}

zel::Reply MIDI::getTBarPosition(const zel::IMessage& /*message*/) {
  auto* mcu = common_->Collaborators().Mcu;
  auto pos = mcu ? mcu->GetBarPosition(static_cast<uint8_t>(model::TBar)) : zel::Result<int64_t>(zel::Error("no MCU"));
  if (!pos.ok()) {
    common_->Logger()->Error("barPosition call GetBarPosition error =%v", pos.error());
    return Failed(pos.error());
  }
  const TBarStep step = handleTBar(model::TBar, *pos);
  return Ok(model::TBarReportData{step.direction, step.percent});
}

// ---- calibration ----------------------------------------------------------------------------

void MIDI::initBarCalibrationParams() {
  const auto& log = common_->Logger();
  auto* dc = common_->Collaborators().DataCenter;
  if (dc == nullptr) return;
  auto data = dc->GetData(tag::DataCenterBarCalibrationParams);
  if (!data.ok()) {
    log->Error("initBarCalibrationParams get data error = %v", data.error());
    return;
  }
  std::vector<model::BarCalibrationParams> list;
  if (const auto* v = zel::AnyCast<std::vector<model::BarCalibrationParams>>(*data)) {
    // A row of an id the MCU cannot address would calibrate another bar.
    for (const auto& p : *v) {
      if (BarIndexValid(p.Index)) {
        list.push_back(p);
      } else {
        log->Error("initBarCalibrationParams call mcu = %v",
                   zel::Errorf("bar id %d is out of range 0-%d, its calibration is not used", p.Index, maxBarIndex));
      }
    }
  }
  if (list.empty()) list.push_back({model::TBar, heightDeFault, lowDeFault, 0});
  for (const auto& p : list) {
    {
      std::lock_guard lock(calMu_);
      barCalibrationParamsMap_[p.Index] = p;
    }
    if (!Usable(p)) {
      log->Error("initBarCalibrationParams call mcu = %v", zel::Errorf("bar %d: travel bounds do not fit", p.Index));
      continue;
    }
    const auto [high, low] = Bounds(p);
    if (auto* mcu = common_->Collaborators().Mcu) {
      if (zel::Error err = mcu->CalibrationBar(static_cast<uint8_t>(p.Index), static_cast<uint16_t>(high),
                                               static_cast<uint16_t>(low))) {
        log->Error("initBarCalibrationParams call mcu = %v", err);
      }
    }
  }
  std::lock_guard lock(calMu_);
  log->Info("initBarCalibrationParams %+v", barCalibrationParamsMap_);
}

zel::Error MIDI::dealBarCalibration(const model::BarCalibrationInfo& info) {
  auto read = [&](std::vector<int64_t>& into) -> zel::Error {
    auto* mcu = common_->Collaborators().Mcu;
    auto pos = mcu ? mcu->GetBarPosition(static_cast<uint8_t>(info.ID)) : zel::Result<int64_t>(zel::Error("no MCU"));
    if (!pos.ok()) {
      common_->Logger()->Error("dealBarCalibration call GetBarPosition error =%v", pos.error());
      return pos.error();
    }
    std::lock_guard lock(calMu_);
    into.push_back(*pos);
    ++calibrationTime_;
    return {};
  };
  switch (info.Signal) {
    case model::BottomCalibration:
      return read(barLList_);
    case model::TopCalibration:
      return read(barHList_);
    case model::ToleranceCalibration:
    case model::StartCalibration: {
      std::lock_guard lock(calMu_);
      if (info.Signal == model::ToleranceCalibration) {
        model::BarCalibrationParams entry;
        if (auto it = barCalibrationParamsMap_.find(info.ID); it != barCalibrationParamsMap_.end()) entry = it->second;
        entry.Tolerance = info.Tolerance;
        // A tolerance that leaves no travel is refused before anything changes.
        if (!Usable(entry)) {
          const auto [high, low] = Bounds(entry);
          return zel::Errorf("calibration travel too short: bounds %d..%d", low, high);
        }
        barCalibrationParamsMap_[info.ID] = entry;
      }
      calibrationTime_ = 0;
      barHList_.clear();
      barLList_.clear();
      return {};
    }
    default:
      return {};
  }
}

zel::Error MIDI::saveMaxAndMin(int64_t id) {
  model::BarCalibrationParams entry;
  {
    std::lock_guard lock(calMu_);
    if (barHList_.size() < maxCalibrationTimes || barLList_.size() < maxCalibrationTimes) {
      return zel::Errorf("calibration needs %d top and %d bottom samples, got %d and %d", maxCalibrationTimes,
                         maxCalibrationTimes, static_cast<int64_t>(barHList_.size()),
                         static_cast<int64_t>(barLList_.size()));
    }
    auto it = barCalibrationParamsMap_.find(id);
    if (it != barCalibrationParamsMap_.end()) entry = it->second;
    entry.Height = *std::max_element(barHList_.begin(), barHList_.begin() + maxCalibrationTimes);
    entry.Low = *std::min_element(barLList_.begin(), barLList_.begin() + maxCalibrationTimes);
  }
  if (!Usable(entry)) {
    const auto [high, low] = Bounds(entry);
    return zel::Errorf("calibration travel too short: bounds %d..%d", low, high);
  }
  {
    std::lock_guard lock(calMu_);
    barCalibrationParamsMap_[id] = entry;
  }
  return storeCalibration(id, entry, "saveMaxAndMin call set data err ,err =%v");
}

zel::Error MIDI::saveTolerance(int64_t id) {
  return storeCalibration(id, calibrationOf(id).value_or(model::BarCalibrationParams{}),
                          "saveTolerance call set data err ,err =%v");
}

zel::Error MIDI::storeCalibration(int64_t id, const model::BarCalibrationParams& entry, const char* failureLog) {
  auto* dc = common_->Collaborators().DataCenter;
  auto set = dc ? dc->SetData(tag::DataCenterBarCalibrationParams, entry, {zel::Any(id)})
                : zel::Result<zel::Any>(zel::Error("no data center"));
  if (!set.ok()) {
    common_->Logger()->Error(failureLog, set.error());
    return set.error();
  }
  return {};
}

zel::Error MIDI::sendMcuBarCalibrationParams(int64_t id) {
  auto entry = calibrationOf(id).value_or(model::BarCalibrationParams{});
  zel::Error err;
  if (!Usable(entry)) {
    const auto [high, low] = Bounds(entry);
    err = zel::Errorf("calibration travel too short: bounds %d..%d", low, high);
  } else if (auto* mcu = common_->Collaborators().Mcu) {
    const auto [high, low] = Bounds(entry);
    err = mcu->CalibrationBar(static_cast<uint8_t>(id), static_cast<uint16_t>(high), static_cast<uint16_t>(low));
  } else {
    err = zel::Error("no MCU");
  }
  if (err) common_->Logger()->Error("sendMcuBarCalibrationParams call CalibrationBar err ,err =%v", err);
  return err;
}

zel::Reply MIDI::BarCalibration(const zel::IMessage& message) {
  const auto& log = common_->Logger();
  model::BarCalibrationInfo info;
  if (const auto* i = zel::AnyCast<model::BarCalibrationInfo>(message.GetData())) info = *i;
  // The MCU takes the bar index as one byte: any other id would reach
  // another bar there while the table keeps it under its own.
  if (!BarIndexValid(info.ID)) {
    zel::Error err = zel::Errorf("bar id %d is out of range 0-%d", info.ID, maxBarIndex);
    log->Error("BarCalibration call dealBarCalibration failed: %v", err);
    return Failed(err);
  }
  if (zel::Error err = dealBarCalibration(info)) {
    log->Error("BarCalibration call dealBarCalibration failed: %v", err);
    return Failed(err);
  }
  int64_t samples = 0;
  {
    std::lock_guard lock(calMu_);
    samples = calibrationTime_;
  }
  if (samples == 2 * maxCalibrationTimes) {
    if (zel::Error err = saveMaxAndMin(info.ID)) {
      log->Error("BarCalibration call saveMaxAndMin failed: %v", err);
      return Failed(err);
    }
    if (zel::Error err = sendMcuBarCalibrationParams(info.ID)) {
      log->Error("BarCalibration call sendMcuBarCalibrationParams failed: %v", err);
      return Failed(err);
    }
  }
  if (info.Signal == model::ToleranceCalibration) {
    if (zel::Error err = saveTolerance(info.ID)) {
      log->Error("BarCalibration call saveTolerance failed: %v", err);
      return Failed(err);
    }
    if (zel::Error err = sendMcuBarCalibrationParams(info.ID)) {
      log->Error("BarCalibration call sendMcuBarCalibrationParams failed: %v", err);
      return Failed(err);
    }
  }
  return Ok(zel::json::Value(zel::json::Object{}));
}

zel::Reply MIDI::getTBarTolerance(const zel::IMessage& /*message*/) {
  const int64_t tolerance = calibrationOf(model::TBar).value_or(model::BarCalibrationParams{}).Tolerance;
  zel::json::Object out;
  out["tolerance"] = tolerance;
  return Ok(zel::json::Value(std::move(out)));
}

// ---- faders -------------------------------------------------------------------------------------

zel::Reply MIDI::notifyBarPosition(const zel::IMessage& message) {
  std::shared_lock hold(barTakeOverLock_);
  std::vector<model::BarPosition> list;
  if (const auto* v = zel::AnyCast<std::vector<model::BarPosition>>(message.GetData())) {
    list = *v;
  } else if (const auto* l = zel::AnyCast<zel::List<model::BarPosition>>(message.GetData())) {
    list.assign(l->begin(), l->end());
  }
  for (const auto& position : list) {
    auto index = getMIDIIndex(position.Unique, model::MIDIBindFader);
    if (!index.ok()) {
      common_->Logger()->Error("notifyBarPosition call getMIDIIndex err ,err =%v", index.error());
      continue;
    }
    barCurrentLimiting(*index, position);
  }
  return Ok();
}

void MIDI::barCurrentLimiting(int64_t index, const model::BarPosition& position) {
  std::shared_ptr<FaderSlot> slot;
  {
    std::lock_guard lock(barLock_);
    auto& s = barPositionDataChanMap_[index];
    if (!s) {
      s = std::make_shared<FaderSlot>();
      auto started = s;
      (void)tasks_.Start([this, index, started] { consumeBarPosition(index, started); });
    }
    slot = s;
  }
  std::lock_guard lock(slot->mu);
  slot->position = position;  // the newest replaces one not yet taken
  slot->cv.notify_all();
}

void MIDI::consumeBarPosition(int64_t index, std::shared_ptr<FaderSlot> slot) {
  const auto& log = common_->Logger();
  for (;;) {
    model::BarPosition position;
    {
      std::unique_lock lock(slot->mu);
      slot->cv.wait(lock, [&] { return stopping_.load() || slot->position.has_value(); });
      if (stopping_.load()) return;
      position = *slot->position;
      slot->position.reset();
    }
    auto* mcu = common_->Collaborators().Mcu;
    auto hw = mcu ? mcu->GetBarPosition(static_cast<uint8_t>(index)) : zel::Result<int64_t>(zel::Error("no MCU"));
    if (!hw.ok()) {
      log->Error("notifyBarPosition call GetBarPosition error =%v", hw.error());
      continue;
    }
    log->Info("notifyBarPosition hwPosition =%v", *hw);
    const auto percent = static_cast<int64_t>(calculateMapping(index, *hw).second);
    const bool aging = isAgingTest.load();
    zel::Error err = aging ? mcu->SendTakeOverInfo(index, 1, percent) : mcu->SendTakeOverInfo(index, 0, position.Position);
    if (err) {
      log->Error("notifyBarPosition call SendTakeOverInfo error ,err =%v", err);
      continue;
    }
    faBarInfoSafeMap_.Lock();
    faBarInfoSafeMap_.FaBarTakeOverInfoMap[index] = {percent, position.Position, !aging};
    faBarInfoSafeMap_.Unlock();
  }
}

zel::Error MIDI::dealFaberBar(int64_t index, int64_t adc) {
  const auto& log = common_->Logger();
  auto unique = getMIDIUnique(index, model::MIDIBindFader);
  if (!unique.ok()) {
    log->Error("index =%v bar is not bind", index);
    return {};
  }
  const double percent = calculateMapping(index, adc).second;
  const auto end = static_cast<int64_t>(percent);
  faBarInfoSafeMap_.Lock();
  struct Unlock {
    model::FaBarTakeOverInfoSafeMap& m;
    ~Unlock() { m.Unlock(); }
  } unlock{faBarInfoSafeMap_};
  model::FaBarTakeOverInfo& entry = faBarInfoSafeMap_.FaBarTakeOverInfoMap[index];
  if (entry.BarIsTakeOverBySw) {
    const int64_t start = entry.HardWarePosition;
    const int64_t threshold = entry.SoftWarePosition;
    log->Info("startPosition =%v, thresholdPosition =%v endPosition =%v", start, threshold, end);
    if ((start <= threshold && threshold <= end) || (start >= threshold && threshold >= end)) {
      entry.BarIsTakeOverBySw = false;
      if (auto* mcu = common_->Collaborators().Mcu) {
        if (zel::Error err = mcu->SendTakeOverInfo(index, 1, end)) {
          log->Error("HandleMCUReportBarData call SendTakeOverInfo mode =1 error =%v", err);
          return err;
        }
      }
    }
  }
  entry.HardWarePosition = end;
  if (!entry.BarIsTakeOverBySw) {
    return reportMIDIToTessil(*unique, model::MIDIBindFader, 0, static_cast<float>(end));
  }
  log->Info("bar is token over by software");
  return {};
}

// ---- bindings -------------------------------------------------------------------------------------

zel::Result<std::vector<model::MIDIBinding>> MIDI::getBinding() {
  auto* dc = common_->Collaborators().DataCenter;
  if (dc == nullptr) return zel::Error("get midi binding failed . error no data center");
  auto data = dc->GetData(tag::DataCenterMemDataMIDIBindings);
  if (!data.ok()) return zel::Errorf("get midi binding failed . error %v", data.error());
  if (const auto* v = zel::AnyCast<std::vector<model::MIDIBinding>>(*data)) return *v;
  if (const auto* l = zel::AnyCast<zel::List<model::MIDIBinding>>(*data)) {
    return std::vector<model::MIDIBinding>(l->begin(), l->end());
  }
  return zel::Error("parse data to []model.MIDIBinding error");
}

zel::Result<std::string> MIDI::getMIDIUnique(int64_t index, int64_t type) {
  auto bindings = getBinding();
  if (!bindings.ok()) return bindings.error();
  for (const auto& b : *bindings) {
    if (b.LightIndex == index && b.Attribute.Type == type) return b.Attribute.Unique;
  }
  return zel::Errorf("access binding unique info error. index:%v, midiType %v ", index, type);
}

zel::Result<int64_t> MIDI::getMIDIIndex(const std::string& unique, int64_t type) {
  auto bindings = getBinding();
  if (!bindings.ok()) return bindings.error();
  for (const auto& b : *bindings) {
    if (b.Attribute.Unique == unique && b.Attribute.Type == type) return b.LightIndex;
  }
  return zel::Errorf("access binding unique info error. unique:%v, midiType %v ", unique, type);
}

zel::Error MIDI::reportMIDIToTessil(const std::string& unique, int64_t type, int64_t frameValue, float value) {
  const model::MIDIReportData data{unique, value, type, frameValue};
  common_->Logger()->Info("report %v data:%+v", type, data);
  if (zel::Error err = common_->Push(PushMIDIReport, zel::json::ToValue(data))) {
    common_->Logger()->Error("push broadcast failed,err:%v", err);
    return err;
  }
  return {};
}

zel::Reply MIDI::bindingMIDI(const zel::IMessage& message) {
  std::unique_lock hold(barTakeOverLock_);
  const auto* attributes = zel::AnyCast<model::Attributes>(message.GetData());
  if (attributes == nullptr) {
    zel::Error err("get key mode failed");
    common_->Logger()->Error("%v", err);
    return Failed(err);
  }
  common_->Logger()->Info("bindingMIDI attributes:%+v", *attributes);
  common_->Logger()->Info("....................... midi binding start .......................\n");
  model::MidiBindResData res =
      midiBinding(std::vector<model::Attribute>(attributes->List.begin(), attributes->List.end()));
  common_->Logger()->Info("....................... midi binding end .......................\n");
  if (res.Err) return Failed(res.Err);
  return Ok(res.Attributes);
}

model::MidiBindResData MIDI::midiBinding(const std::vector<model::Attribute>& attributes) {
  const auto& log = common_->Logger();
  model::MidiBindResData res;
  res.Attributes.List = zel::List<model::Attribute>::Empty();
  auto* dc = common_->Collaborators().DataCenter;
  if (attributes.empty()) {
    zel::Error del = dc ? dc->DeleteData(tag::DataCenterMemDataMIDIBindings) : zel::Error("no data center");
    if (del) {
      log->Error("delete midi binding failed . error %v", del);
      log->Error("delete binding failed: %s", del.Text());
    }
    BatchControlMIDILights(model::BrightnessZero);
    return res;
  }
  auto groups = getMIDILightXMLData();
  if (!groups.ok() || groups->empty()) {
    log->Error(" midi light xml not found or error happened %v", groups.ok() ? zel::Error() : groups.error());
    if (!groups.ok()) res.Err = groups.error();
    return res;
  }
  auto [bound, rest] = reBindMIDILights(attributes, getMIDILightXMLInfo(*groups));
  std::vector<model::MIDIBinding> all = bound;
  all.insert(all.end(), rest.begin(), rest.end());
  auto set = dc ? dc->SetData(tag::DataCenterMemDataMIDIBindings, all) : zel::Result<zel::Any>(zel::Error("no data center"));
  if (!set.ok()) {
    res.Err = zel::Errorf("save midi binding failed . error %v", set.error());
    return res;
  }
  if (zel::Error err = refreshMIDILights(all)) {
    res.Err = err;
    return res;
  }
  for (const auto& b : bound) res.Attributes.List.push_back(b.Attribute);
  return res;
}

std::pair<std::vector<model::MIDIBinding>, std::vector<model::MIDIBinding>> MIDI::reBindMIDILights(
    const std::vector<model::Attribute>& attributes, const std::vector<model::LightXMLInfo>& lights) {
  const auto& log = common_->Logger();
  log->Info("midiLights %+v", lights);
  const size_t n = lights.size();
  size_t c = 0;
  std::vector<model::MIDIBinding> bound, rest;
  for (size_t k = 0; k < attributes.size(); ++k) {
    if (k >= n || c >= n) {
      bound.push_back({{attributes[k].Unique, model::MIDIUnBind}, 0, {}});
      continue;
    }
    const model::LightXMLInfo& l = lights[c];
    zel::Result<model::Light> stored = zel::Error("not read");
    for (size_t attempt = 0; attempt < n && !stored.ok(); ++attempt) {
      stored = getMIDIByType(l.Light.LightType, l.Light.Index);
    }
    if (!stored.ok()) continue;
    const int64_t type = l.Light.LightType == static_cast<int64_t>(model::MidiKnobLight)    ? model::MIDIBindKnob
                         : l.Light.LightType == static_cast<int64_t>(model::MidiFaderLights) ? model::MIDIBindFader
                                                                                            : model::MIDIUnBind;
    model::LightMcu mcu{.Index = static_cast<uint8_t>(l.McuValue),
                        .Mode = 0,
                        .Brightness = LightBrightness(l.Coefficient, stored->Brightness),
                        .R = static_cast<uint8_t>(stored->Color.R),
                        .G = static_cast<uint8_t>(stored->Color.G),
                        .B = static_cast<uint8_t>(stored->Color.B),
                        .OnHoldTime = static_cast<uint16_t>(l.OnHoldTime),
                        .OffHoldTime = static_cast<uint16_t>(l.OffHoldTime)};
    bound.push_back({{attributes[k].Unique, type}, l.Light.Index, mcu});
    ++c;
  }
  for (; c < n; ++c) {
    model::MIDIBinding off;
    off.LightMcu.Index = static_cast<uint8_t>(lights[c].McuValue);
    rest.push_back(off);
  }
  log->Info("reBindMIDILights %+v", bound);
  return {bound, rest};
}

// ---- lights -----------------------------------------------------------------------------------------

zel::Result<config::LightConfig> MIDI::GetLightXML() {
  auto* dc = common_->Collaborators().DataCenter;
  if (dc == nullptr) return zel::Error("get light xml data failed . error no data center");
  auto data = dc->GetData(tag::DataCenterLightManagerXMLConfig);
  if (!data.ok()) return zel::Errorf("get light xml data failed . error %v", data.error());
  const auto* cfg = zel::AnyCast<config::LightConfig>(*data);
  if (cfg == nullptr) {
    common_->Logger()->Error("assert data to system config failed,data:%v", std::string(data->type().name()));
    return zel::Error("assert data to system config failed");
  }
  return *cfg;
}

zel::Result<std::vector<config::LightData>> MIDI::getMIDILightXMLData() {
  auto cfg = GetLightXML();
  if (!cfg.ok()) return cfg.error();
  std::vector<config::LightData> out;
  for (const auto& group : cfg->Device.Lights.Light) {
    if (group.LightType == static_cast<int64_t>(model::MidiKnobLight) ||
        group.LightType == static_cast<int64_t>(model::MidiFaderLights)) {
      out.push_back(group);
    }
  }
  common_->Logger()->Info("getMIDILightXMLData %+v", static_cast<int64_t>(out.size()));
  return out;
}

std::vector<model::LightXMLInfo> MIDI::getMIDILightXMLInfo(const std::vector<config::LightData>& groups) {
  std::vector<model::LightXMLInfo> out;
  for (const auto& group : groups) {
    for (const auto& one : group.LightOnes) {
      model::LightXMLInfo info;
      info.Light = {.LightType = group.LightType,
                    .Mode = 0,
                    .Index = one.Index,
                    .OnOff = one.OnOff.Value,
                    .Position = one.Position,
                    .Brightness = one.Brightness.Value,
                    .Color = {one.Color.R.Value, one.Color.G.Value, one.Color.B.Value}};
      info.McuValue = one.McuValue;
      info.OnHoldTime = one.OnHoldTime;
      info.OffHoldTime = one.OffHoldTime;
      info.Coefficient = one.Brightness.Coefficient;
      out.push_back(info);
    }
  }
  return out;
}

zel::Result<std::vector<model::Light>> MIDI::GetLightToDb(const model::LightReq& req) {
  auto* dc = common_->Collaborators().DataCenter;
  if (dc == nullptr) return zel::Error("get light failed . err : no data center");
  auto data = dc->GetData(tag::DataCenterLight, {zel::Any(req)});
  if (!data.ok()) return zel::Errorf("get light failed . err : %+v", data.error());
  const auto* stored = zel::AnyCast<std::vector<model::Light>>(*data);
  if (stored == nullptr) return zel::Errorf("%+v parse to light arr failed ", std::string(data->type().name()));
  std::vector<model::Light> lights = *stored;
  auto cfg = GetLightXML();
  if (!cfg.ok()) {
    common_->Logger()->Error("%v", cfg.error());
    return cfg.error();
  }
  for (auto& l : lights) {
    auto one = cfg->Device.Lights.GetLight(l.LightType, l.Index);
    if (!one.ok()) return zel::Errorf("get light xml parameter error . error %v", one.error());
    l.Position = one->Position;
  }
  return lights;
}

zel::Result<model::Light> MIDI::getMIDIByType(int64_t lightType, int64_t index) {
  common_->Logger()->Info("lightType is %+v , lightIndex is %+v", lightType, index);
  auto lights = GetLightToDb({lightType, index});
  if (!lights.ok() || lights->empty()) {
    zel::Error err = lights.ok() ? zel::Error("record not found") : lights.error();
    common_->Logger()->Error("get light from db failed. %v", err);
    return err;
  }
  return lights->front();
}

zel::Error MIDI::refreshMIDILights(std::vector<model::MIDIBinding> bindings) {
  std::stable_partition(bindings.begin(), bindings.end(), [](const model::MIDIBinding& b) {
    return b.LightMcu.R == 0 && b.LightMcu.G == 0 && b.LightMcu.B == 0;
  });
  std::vector<model::LightMcu> list;
  for (auto& b : bindings) {
    b.LightMcu.Mode = 0;
    list.push_back(b.LightMcu);
  }
  common_->Logger()->Info("send mcu light %+v", list);
  auto* mcu = common_->Collaborators().Mcu;
  zel::Error err = mcu ? mcu->SetMcuLight(list, MIDIMcu) : zel::Error("no MCU");
  if (err) {
    zel::Error e = zel::Errorf("control light. set mcu by %+v error : %v", list, err);
    common_->Logger()->Error("%v", e);
    return e;
  }
  return {};
}

void MIDI::BatchControlMIDILights(int64_t brightness) {
  const auto& log = common_->Logger();
  auto groups = getMIDILightXMLData();
  if (!groups.ok()) {
    log->Error("getMIDILightXmlConfig err is %v", groups.error());
    return;
  }
  if (groups->empty()) {
    log->Error("getMIDILightXmlConfig lights is empty, please check light.xml");
    return;
  }
  std::vector<model::LightMcu> list;
  for (const auto& group : *groups) {
    for (const auto& one : group.LightOnes) {
      model::Light stored;
      if (auto l = getMIDIByType(group.LightType, one.Index); l.ok()) {
        stored = *l;
      } else {
        log->Error("getMIDIByType err is %v", l.error());
      }
      const int64_t b = brightness == model::BrightnessNotSpecified ? stored.Brightness : brightness;
      log->Info("specificBrightness is %v, brightness is %v, lightType is %v", b, brightness, group.LightType);
      model::LightMcu mcu{.Index = static_cast<uint8_t>(one.McuValue),
                          .OnHoldTime = static_cast<uint16_t>(one.OnHoldTime),
                          .OffHoldTime = static_cast<uint16_t>(one.OffHoldTime)};
      if (brightness != model::BrightnessZero) {
        mcu.Brightness = LightBrightness(one.Brightness.Coefficient, b);
        mcu.R = static_cast<uint8_t>(stored.Color.R);
        mcu.G = static_cast<uint8_t>(stored.Color.G);
        mcu.B = static_cast<uint8_t>(stored.Color.B);
      }
      list.push_back(mcu);
    }
  }
  log->Info("capState is %+v lightMcu is %+v ", common_->keyEventState.CapState.load(), list);
  auto* mcu = common_->Collaborators().Mcu;
  if (zel::Error err = mcu ? mcu->SetMcuLight(list, MIDIMcu) : zel::Error("no MCU")) {
    log->Error("controlMIDILight err is %v", err);
  }
}

zel::Error MIDI::recoveryMidiLights() {
  const auto& log = common_->Logger();
  auto bindings = getBinding();
  if (!bindings.ok()) log->Error("getBinding err is %v", bindings.error());
  if (!bindings.ok() || bindings->empty()) {
    log->Info("handleOpenCap has no binding");
    BatchControlMIDILights(model::BrightnessZero);
    return bindings.ok() ? zel::Error() : bindings.error();
  }
  log->Info("handleOpenCap has binding");
  if (zel::Error err = refreshMIDILights(*bindings)) {
    log->Error("refreshMIDILights err is %v", err);
    return err;
  }
  return {};
}

zel::Reply MIDI::handleRecoveryMidiLight(const zel::IMessage& /*message*/) {
  if (zel::Error err = recoveryMidiLights()) {
    common_->Logger()->Error("handleRecoveryMidiLight err is %v", err);
    return zel::NoReply(err);
  }
  return zel::NoReply();
}

// ---- knobs --------------------------------------------------------------------------------------------

zel::Reply MIDI::KnobChanged(const zel::IMessage& message) {
  const auto& log = common_->Logger();
  log->Info("in KnobChanged , m.KeyEventState is %+v", common_->keyEventState.Text());
  if (Gated("knob data not report, KeyEventState is %+v")) return zel::NoReply();
  const pudp::Frame* frame = FrameOf(message);
  if (frame == nullptr) {
    zel::Error err("assert zel message to udp.FrameRequestBody failed");
    log->Error("%v", err);
    return zel::NoReply(err);
  }
  log->Info("udpFrame.RequestBody.Data: %v", frame->RequestBody[0].Data);
  model::KnobMCUData knob;
  if (zel::Error err = pudp::DecodeUserData(frame->RequestBody[0].Data, knob)) {
    zel::Error e = zel::Errorf("udp Decode user knob data failed,err:%v", err);
    log->Error("%v", e);
    return zel::NoReply(e);
  }
  log->Info("receive MCU knob Data %+v", knob);
  std::lock_guard lock(knobMu_);
  log->Info("....................... knob change start .......................\n");
  knobValueChanged(knob);
  log->Info("....................... knob change end .......................\n");
  return zel::NoReply();
}

void MIDI::knobValueChanged(const model::KnobMCUData& knob) {
  const auto& log = common_->Logger();
  const bool left = (knob.ADCValue & 0x8000) != 0;
  int64_t frames = knob.ADCValue & 0x7FFF;
  if (left) frames = -frames;
  log->Info("knob direction :%v change value :%v", static_cast<int64_t>(left ? model::KnobLeft : model::KnobRight),
            frames);
  if (frames == 0) return;
  const int64_t perFrame = (static_cast<int64_t>(knob.Tick) - preKnobTime_) / frames;
  preKnobTime_ = knob.Tick;
  const int64_t t = perFrame < 0 ? -perFrame : perFrame;
  int64_t divisor = model::StepCoefficient60_Max;
  if (t < model::DeltaT5) {
    divisor = model::StepCoefficient0_5;
  } else if (t < model::DeltaT10) {
    divisor = model::StepCoefficient5_10;
  } else if (t < model::DeltaT15) {
    divisor = model::StepCoefficient10_15;
  } else if (t < model::DeltaT20) {
    divisor = model::StepCoefficient15_20;
  } else if (t < model::DeltaT35) {
    divisor = model::StepCoefficient20_35;
  } else if (t < model::DeltaT60) {
    divisor = model::StepCoefficient35_60;
  }
  const float value = static_cast<float>(frames) / static_cast<float>(divisor);
  log->Info(" params: frameValue= %v, rangeNum= %v, value=%v ,tick =%v", frames, divisor, value,
            static_cast<int64_t>(knob.Tick));
  auto unique = getMIDIUnique(knob.Index, model::MIDIBindKnob);
  if (!unique.ok()) return;
  (void)reportMIDIToTessil(*unique, model::MIDIBindKnob, frames, value);
}

// ---- lid and self-check --------------------------------------------------------------------------------

zel::Result<config::FeatureDeviceConfig> MIDI::GetFeatureConfig() {
  auto* dc = common_->Collaborators().DataCenter;
  if (dc == nullptr) return zel::Error("get feature config failed: no data center");
  auto data = dc->GetData(tag::DataCenterFeatureXMLConfig);
  if (!data.ok()) return zel::Errorf("get feature config failed: %s", data.error().Text());
  const auto* feature = zel::AnyCast<config::FeatureConfig>(*data);
  if (feature == nullptr) {
    zel::Error err = zel::Errorf("get feature config failed: %s", "data type error");
    common_->Logger()->Error("%v", err);
    return err;
  }
  common_->Logger()->Info("get featureConfig from xml %+v", feature->Device.TypeName.CNName);
  return feature->Device;
}

zel::Reply MIDI::handleCapEvent(const zel::IMessage& message) {
  const auto& log = common_->Logger();
  auto feature = GetFeatureConfig();
  if (!feature.ok()) {
    log->Error("GetFeatureConfig err is %v", feature.error());
    return zel::NoReply();
  }
  if (feature->Caps.Support == 0) {
    log->Info("device not support cap");
    common_->keyEventState.CapState.store(static_cast<int64_t>(model::CapOpen));
    return zel::NoReply();
  }
  const auto* frame = zel::AnyCast<pudp::Frame>(message.GetData());
  if (frame == nullptr) {
    zel::Error err("assert zel message to udp.FrameRequestBody failed");
    log->Error("%v", err);
    return zel::NoReply(err);
  }
  log->Info("in midi serviceHandler, device_index is %v ", static_cast<int64_t>(frame->FrameBody.DeviceIndex));
  if (frame->FrameBody.DeviceIndex != pudp::DeviceIndexOfMainMCU) return zel::NoReply();
  const pudp::Bytes data = frame->RequestBody.empty() ? pudp::Bytes{} : frame->RequestBody[0].Data;
  log->Info("in midi serviceHandler, data is %v ", data);
  if (data.empty()) {
    log->Error("mcu report cap status data is empty");
    return zel::NoReply();
  }
  if (data[0] != model::Cap) {
    log->Info("mcu report not cap state ,index is  %v", static_cast<int64_t>(data[0]));
    return zel::NoReply();
  }
  if (data.size() < 2) {
    // The state byte is missing: the lid stays as it is.
    log->Error("mcu report cap status without state byte, data is %v", data);
    return zel::NoReply();
  }
  log->Info("in midi serviceHandler, cap status is %v ", static_cast<int64_t>(data[1]));
  (void)HandleByCapState(static_cast<model::CapState>(data[1]));
  return zel::NoReply();
}

zel::Error MIDI::HandleByCapState(model::CapState state) {
  const auto& log = common_->Logger();
  stopLocked_.store(false);
  common_->keyEventState.CapState.store(static_cast<int64_t>(state));
  log->Info("in handleByCapState m.KeyEventState.CapState is %+v", common_->keyEventState.Text());
  auto* mcu = common_->Collaborators().Mcu;
  zel::Error tbar;
  if (state == model::CapOpen) {
    log->Info("handleOpenCap");
    if (zel::Error err = recoveryMidiLights()) log->Error("recoveryMidiLights err is %v", err);
    tbar = mcu ? mcu->SendToMCUControlTBar(static_cast<uint8_t>(model::TBarDirectionUp)) : zel::Error("no MCU");
  } else {
    log->Info("handle close cap");
    BatchControlMIDILights(model::BrightnessLevel1);
    tbar = mcu ? mcu->SendToMCUControlTBar(static_cast<uint8_t>(model::TBarLockedAndCloseLight)) : zel::Error("no MCU");
  }
  if (tbar) log->Error("close TBar error, SendToMCUControlTBar err is %v", tbar);
  const model::CapStateReport report{state};
  log->Info("handleByCapState report data =%v", report);
  return common_->Push(PushCapState, zel::json::ToValue(report));
}

zel::Reply MIDI::getCapState(const zel::IMessage& /*message*/) {
  const auto& log = common_->Logger();
  auto feature = GetFeatureConfig();
  if (!feature.ok()) {
    log->Error("getCapState call GetFeatureConfig err,err =%v", feature.error());
    return Failed(feature.error());
  }
  if (feature->Caps.Support == 0) return Failed(zel::Error("no support cap"));
  auto cap = common_->GetCapState();
  if (!cap.ok()) {
    log->Error("getCapState err is %v", cap.error());
    return Failed(cap.error());
  }
  const model::CapStateReport report{*cap};
  log->Info("in keyboard command, capState is %+v", report);
  return Ok(report);
}

zel::Reply MIDI::handleVRQKeySelfCheckStateChanged(const zel::IMessage& message) {
  const auto& log = common_->Logger();
  std::optional<int64_t> state;
  if (const auto* s = zel::AnyCast<model::KeySelfCheckState>(message.GetData())) state = static_cast<int64_t>(*s);
  if (!state) {
    zel::Error err("message.GetData() is not model.KeySelfCheckState");
    log->Error("%v", err);
    return zel::NoReply(err);
  }
  log->Info("in midi serviceHandler, keySelfCheckState is %v ", *state);
  common_->keyEventState.KeySelfCheckState.store(*state);
  return zel::NoReply();
}

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers
