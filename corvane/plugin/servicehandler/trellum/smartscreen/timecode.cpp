// The time code of the smart screen: the record that drives the time-code
// MCU, its reports, the panel's time-code keys and the aging interface test.
//
// A change runs under opMu_ from its MCU call to its last field, and swaps
// the whole record under recordMu_; the saver and the readers copy the
// record under recordMu_ only, so none of them sees half a change and none
// waits for the MCU. The change notice (event 1014) goes out after the unit,
// because the control panel reads the record back from its handler.
#include <chrono>
#include <sstream>

#include "corvane/common/protocol/binary/layout.h"
#include "corvane/common/protocol/udp/frame.h"
#include "corvane/plugin/servicehandler/trellum/mvr/report.h"
#include "corvane/plugin/servicehandler/trellum/smartscreen/smartscreen.h"
#include "zel/format.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::smartscreen {
namespace {

namespace tag = datacenter::api::tag;
using namespace std::chrono_literals;

constexpr int64_t kDefaultOutput = 7;
constexpr int64_t kGenerator = model::TimeCodeSourceGEN;
constexpr int64_t kLoopBackTest = 4;
constexpr int64_t kSourceNumber = 4;
constexpr int64_t kFPSNumber = 4;
constexpr int64_t kNoSignal = 255;
constexpr int64_t kPause = 0;
constexpr int64_t kPlay = 1;

std::vector<int64_t> Parts(const std::string& t) {
  std::vector<int64_t> out;
  std::stringstream in(t);
  for (std::string part; std::getline(in, part, ':');) {
    int64_t v = 0;
    try {
      size_t used = 0;
      v = std::stoll(part, &used);
      if (used != part.size()) v = 0;
    } catch (...) {
      v = 0;
    }
    out.push_back(v);
  }
  out.resize(std::max<size_t>(out.size(), 4), 0);
  return out;
}

// Every value the MCU record can carry.
zel::Error Fits(const model::TimeCodeInfo& info) {
  if (info.State != kPause && info.State != kPlay) return zel::Errorf("the play state %d is invalid", info.State);
  if (info.FPS < 0 || info.FPS >= kFPSNumber) return zel::Errorf("the frame rate %d is invalid", info.FPS);
  if (info.SelectedSource < 0 || info.SelectedSource > kLoopBackTest) {
    return zel::Errorf("the time code source %d is invalid", info.SelectedSource);
  }
  return {};
}

const int64_t* IntData(const zel::IMessage& msg) { return zel::AnyCast<int64_t>(msg.GetData()); }

zel::Reply Answer(const zel::Result<bool>& done) {
  if (!done.ok()) return zel::ReplyError(done.error());
  return zel::ReplyOk();
}

}  // namespace

bool TimeAtOrAfter(const std::string& a, const std::string& b) { return Parts(a) >= Parts(b); }

bool SameTime(const std::string& a, const std::string& b) {
  return !a.empty() && !b.empty() && Parts(a) == Parts(b);
}

TimeCode::~TimeCode() { StopSaver(); }

model::TimeCodeInfo TimeCode::Info() const {
  std::lock_guard lock(recordMu_);
  return timeCodeInfo_;
}

void TimeCode::sendEvent(uint32_t code, zel::Any data) {
  if (c_.eventdispatcher == nullptr) return;
  zel::Error err = c_.eventdispatcher->SendEvent(
      c_.eventdispatcher->AllocEvent(code, std::move(data), c_.source), zel::DeliveryPolicy::Default);
  if (err) c_.logger->Error("sendEvent [EventEnterTimeCode] failed: %v", err);
}

void TimeCode::changeNotice() { sendEvent(api::EventRefreshTimeCode, zel::Any(std::string())); }

zel::Error TimeCode::setParam(const model::TimeCodeInfo& info, bool control, bool type, bool params) {
  if (zel::Error err = Fits(info)) return err;
  return c_.mcu->SetTimeCodeParam(info, control, type, params);
}

zel::Error TimeCode::saveAndReport(const model::TimeCodeInfo& info) {
  auto saved = c_.dataCenter->SetData(tag::DataCenterSmartScreenTimeCode, zel::Any(info));
  if (!saved.ok()) {
    c_.logger->Error("ticker save timeCodeInfo failed: %v", saved.error());
    return saved.error();
  }
  if (zel::Error err = mvr::Push(c_.pusher, api::TagTimeCodeInfo, zel::json::ToValue(info))) {
    c_.logger->Error("push time code info failed, err: %v", err);
  }
  return {};
}

zel::Error TimeCode::Save() { return saveAndReport(Info()); }

zel::Error TimeCode::commit(const model::TimeCodeInfo& info, const char* log) {
  {
    std::lock_guard lock(recordMu_);
    timeCodeInfo_ = info;
  }
  if (zel::Error err = saveAndReport(info)) {
    c_.logger->Error("%s%v", log, err);
    return err;
  }
  return {};
}

// ---- Start and saver -------------------------------------------------------------

void TimeCode::Start() {
  auto got = c_.dataCenter->GetData(tag::DataCenterSmartScreenTimeCode);
  const model::TimeCodeInfo* stored = got.ok() ? zel::AnyCast<model::TimeCodeInfo>(*got) : nullptr;
  if (stored == nullptr) {
    zel::Error err = got.ok() ? zel::Error("assert interface to model.TimeCodeInfo failed")
                              : zel::Errorf("getTimeCodeInfoFormDB GetData tag[DataCenterSmartScreenTimeCode] Failed: %s",
                                            got.error().Text());
    c_.logger->Error("initTimeCode failed: %v", err);
    return;
  }
  model::TimeCodeInfo info = *stored;
  const bool fresh = info == model::TimeCodeInfo{};
  info.Output = kDefaultOutput;
  info.TimeCodeTime.SourceStatus = 0;
  if (info.TimeCodeStartEndTime.StartTime.empty() && info.TimeCodeStartEndTime.EndTime.empty()) {
    info.TimeCodeStartEndTime.StartTime = c_.config.DefaultStartTime;
    info.TimeCodeStartEndTime.EndTime = c_.config.DefaultEndTime;
  }
  if (fresh) {
    info.SelectedSource = model::TimeCodeSourceLTC;
    info.TimeCodeMemoryAttribute.IsFrameDisplay = 1;
  }
  {
    std::lock_guard lock(recordMu_);
    timeCodeInfo_ = info;
  }
  auto saverWait = [this] {
    std::unique_lock lock(saverMu_);
    return !saverCv_.wait_for(lock, saverInterval, [this] { return saverStop_; });
  };
  if (c_.exception != nullptr) {
    {
      std::lock_guard lock(saverMu_);
      saverRunning_ = true;
    }
    zel::Error started = c_.exception->StartTask([this, saverWait] {
      while (saverWait()) {
        auto saved = c_.dataCenter->SetData(tag::DataCenterSmartScreenTimeCode, zel::Any(Info()));
        if (!saved.ok()) c_.logger->Error("ticker save timeCodeInfo failed: %v", saved.error());
      }
      std::lock_guard lock(saverMu_);
      saverRunning_ = false;
      saverDone_.notify_all();
    });
    if (started) {
      std::lock_guard lock(saverMu_);
      saverRunning_ = false;
      c_.logger->Error("start time code saver failed: %v", started);
    }
  }
  if (zel::Error err = setParam(info, true, true, true)) {
    c_.logger->Error("initTimeCode ControlTimeCode failed: %v", err);
  }
}

void TimeCode::StopSaver() {
  std::unique_lock lock(saverMu_);
  saverStop_ = true;
  saverCv_.notify_all();
  saverDone_.wait(lock, [this] { return !saverRunning_; });
}

// ---- Generator operations ----------------------------------------------------------

zel::Result<bool> TimeCode::setPlayState(int64_t state) {
  std::lock_guard op(opMu_);
  model::TimeCodeInfo info = Info();
  if (info.SelectedSource != kGenerator) return false;
  if (state == kPlay && SameTime(info.TimeCodeTime.CurrentTime, info.TimeCodeStartEndTime.EndTime)) {
    return false;
  }
  info.State = state;
  if (zel::Error err = setParam(info, true, true, false)) {
    c_.logger->Error("SetTimeCodePlayState ControlTimeCode failed: %v", err);
    return err;
  }
  if (zel::Error err = commit(info, "SetTimeCodePlayState update timeCodeInfo failed: ")) {
    return zel::Result<bool>(true, err);
  }
  return true;
}

zel::Result<bool> TimeCode::setFPS(int64_t fps) {
  std::lock_guard op(opMu_);
  model::TimeCodeInfo info = Info();
  if (info.SelectedSource != kGenerator) return false;
  if (fps != info.FPS && info.State != kPause) {
    zel::Error err("the FPS cannot be modified in the non-paused state");
    c_.logger->Error("%v", err);
    return err;
  }
  model::TimeCodeInfo sent = info;
  sent.FPS = fps;
  sent.TimeCodeStartEndTime.StartTime = info.TimeCodeTime.CurrentTime;
  if (zel::Error err = setParam(sent, true, true, true)) {
    c_.logger->Error("SetTimeCodeFPS SetTimeCodeParam failed: %v", err);
    return err;
  }
  info.FPS = fps;
  if (zel::Error err = commit(info, "SetTimeCodeMemoryAttribute update timeCodeInfo failed: ")) {
    return zel::Result<bool>(true, err);
  }
  return true;
}

zel::Result<bool> TimeCode::setStartEndTime(const model::TimeCodeStartEndTime& t) {
  std::lock_guard op(opMu_);
  model::TimeCodeInfo info = Info();
  if (info.SelectedSource != kGenerator) return false;
  if (t == info.TimeCodeStartEndTime) return false;
  info.TimeCodeStartEndTime = t;
  info.TimeCodeTime.CurrentTime = t.StartTime;
  info.State = kPause;
  if (zel::Error err = setParam(info, true, true, true)) {
    c_.logger->Error("setStartEndTime SetTimeCodeParam failed: %v", err);
    return err;
  }
  if (zel::Error err = commit(info, "setStartEndTime update timeCodeInfo failed: ")) {
    return zel::Result<bool>(true, err);
  }
  return true;
}

zel::Result<bool> TimeCode::resetTo(const std::string& time) {
  std::lock_guard op(opMu_);
  model::TimeCodeInfo info = Info();
  if (info.SelectedSource != kGenerator) return false;
  if (TimeAtOrAfter(time, info.TimeCodeStartEndTime.EndTime)) {
    zel::Error err("the time parameter is invalid: The start time has expired");
    c_.logger->Error("%v", err);
    return err;
  }
  model::TimeCodeInfo sent = info;
  sent.TimeCodeStartEndTime.StartTime = time;
  if (zel::Error err = setParam(sent, true, true, true)) {
    c_.logger->Error("ResetTimeCode SetTimeCodeParam failed: %v", err);
    return err;
  }
  info.TimeCodeTime.CurrentTime = time;
  if (zel::Error err = commit(info, "resetTimeCode update timeCodeInfo failed: ")) {
    return zel::Result<bool>(true, err);
  }
  return true;
}

zel::Result<bool> TimeCode::setSource(int64_t source) {
  std::lock_guard op(opMu_);
  model::TimeCodeInfo info = Info();
  model::TimeCodeInfo sent = info;
  bool all = false;
  if (source == kGenerator) {
    const std::string& now = info.TimeCodeTime.CurrentTime;
    if (!now.empty() && !TimeAtOrAfter(now, info.TimeCodeStartEndTime.EndTime)) {
      sent.TimeCodeStartEndTime.StartTime = now;
    } else {
      info.TimeCodeTime.CurrentTime = info.TimeCodeStartEndTime.StartTime;
    }
    info.TimeCodeTime.SourceStatus = 0;
    all = true;
  } else {
    info.TimeCodeTime.SourceStatus = kNoSignal;
    info.State = kPause;
  }
  info.SelectedSource = source;
  sent.SelectedSource = source;
  sent.State = info.State;
  sent.TimeCodeTime = info.TimeCodeTime;
  if (zel::Error err = setParam(sent, all, true, all)) {
    c_.logger->Error("SetTimeCodePlayState ControlTimeCode failed: %v", err);
    return err;
  }
  if (zel::Error err = commit(info, "SetTimeCodePlayState update timeCodeInfo failed: ")) {
    return zel::Result<bool>(true, err);
  }
  return true;
}

void TimeCode::keepOutputSwitch(model::TimeCodeInfo& info, bool logRange) {
  info.SelectedSource = kGenerator;
  info.TimeCodeTime.SourceStatus = 0;
  const std::string& now = info.TimeCodeTime.CurrentTime;
  const auto& range = info.TimeCodeStartEndTime;
  if (TimeAtOrAfter(now, range.StartTime) && !TimeAtOrAfter(now, range.EndTime)) {
    info.State = kPlay;
    info.TimeCodeStartEndTime.StartTime = now;
    if (logRange) c_.logger->Info("当前时间在开始-结束时间范围内: %+v", info);
  } else {
    info.State = kPause;
    info.TimeCodeTime.CurrentTime = range.EndTime;
    if (logRange) c_.logger->Info("当前时间超出了开始-结束时间范围: %+v", info);
  }
}

zel::Result<bool> TimeCode::setMemoryAttribute(const model::TimeCodeMemoryAttribute& m) {
  std::lock_guard op(opMu_);
  model::TimeCodeInfo info = Info();
  if (m.IsKeepOutput == 1 && info.TimeCodeTime.SourceStatus == kNoSignal) {
    model::TimeCodeInfo prepared = info;
    keepOutputSwitch(prepared, true);
    if (zel::Error err = setParam(prepared, true, true, true)) {
      c_.logger->Error("SetTimeCodeMemoryAttribute SetTimeCodeParam failed: %v", err);
      return err;
    }
    info = prepared;
  }
  info.TimeCodeMemoryAttribute = m;
  if (zel::Error err = commit(info, "SetTimeCodeMemoryAttribute update timeCodeInfo failed: ")) {
    return zel::Result<bool>(true, err);
  }
  return true;
}

// ---- ISmartScreen ---------------------------------------------------------------

namespace {
// Sends the change notice when the record changed (also when only its save
// failed) and logs a failure with `log`.
zel::Error Notified(const zel::Result<bool>& done, const char* log, zel::ILogger& logger,
                    const std::function<void()>& notice) {
  if (*done) notice();
  if (!done.ok()) logger.Error("%s%v", log, done.error());
  return done.error();
}
}  // namespace

zel::Error TimeCode::PutNextTimeCodeFPS() {
  auto done = setFPS((Info().FPS + 1) % kFPSNumber);
  return Notified(done, "set ControlAttribute failed: ", *c_.logger, [this] { changeNotice(); });
}

zel::Error TimeCode::PutNextTimeCodeSource() {
  auto done = setSource((Info().SelectedSource + 1) % kSourceNumber);
  return Notified(done, "set TimeCodeStatus failed: ", *c_.logger, [this] { changeNotice(); });
}

zel::Error TimeCode::PutTimeCodeState() {
  auto done = setPlayState(Info().State == kPause ? kPlay : kPause);
  return Notified(done, "set TimeCodeStatus failed: ", *c_.logger, [this] { changeNotice(); });
}

zel::Error TimeCode::ResetTimeCodeToStartTime() {
  auto done = resetTo(Info().TimeCodeStartEndTime.StartTime);
  return Notified(done, "Reset TimeCode To StartTime failed: ", *c_.logger,
                  [this] { changeNotice(); });
}

// ---- Commands ---------------------------------------------------------------------

zel::Reply TimeCode::getTimeCodeSetting(const zel::IMessage&) {
  sendEvent(api::EventEnterTimeCode, zel::Any());
  return zel::ReplyOk(Info());
}

#define CORVANE_TIMECODE_INT_COMMAND(Name, Call, Log)                                        \
  zel::Reply TimeCode::Name(const zel::IMessage& msg) {                                      \
    const int64_t* v = IntData(msg);                                                         \
    if (v == nullptr) return zel::ReplyError(zel::Error("assert message data to int failed")); \
    auto done = Call(*v);                                                                    \
    (void)Notified(done, Log, *c_.logger, [this] { changeNotice(); });                \
    return Answer(done);                                                                     \
  }
CORVANE_TIMECODE_INT_COMMAND(SetTimeCodePlayState, setPlayState, "Set TimeCode State failed: ")
CORVANE_TIMECODE_INT_COMMAND(SetTimeCodeSource, setSource, "Set TimeCode source failed: ")
CORVANE_TIMECODE_INT_COMMAND(SetTimeCodeFPS, setFPS, "set TimeCode FPS failed: ")
#undef CORVANE_TIMECODE_INT_COMMAND

zel::Reply TimeCode::SetTimeCodeMemoryAttribute(const zel::IMessage& msg) {
  const auto* m = zel::AnyCast<model::TimeCodeMemoryAttribute>(msg.GetData());
  if (m == nullptr) {
    return zel::ReplyError(zel::Error("assert message data to *model.TimeCodeMemoryAttribute failed"));
  }
  auto done = setMemoryAttribute(*m);
  if (*done) changeNotice();
  return Answer(done);
}

zel::Reply TimeCode::SetTimeCodeStartEndTime(const zel::IMessage& msg) {
  const auto* t = zel::AnyCast<model::TimeCodeStartEndTime>(msg.GetData());
  if (t == nullptr) return zel::ReplyError(zel::Error("assert message data to int failed"));
  auto done = setStartEndTime(*t);
  (void)Notified(done, "set TimeCode FPS failed: ", *c_.logger, [this] { changeNotice(); });
  return Answer(done);
}

zel::Reply TimeCode::ResetTimeCode(const zel::IMessage& msg) {
  const auto* t = zel::AnyCast<model::TimeCodeTime>(msg.GetData());
  if (t == nullptr) {
    zel::Error err("assert message.Data to *model.TimeCodeTime failed");
    c_.logger->Error("%v", err);
    return zel::ReplyError(err);
  }
  auto done = resetTo(t->CurrentTime);
  (void)Notified(done, "ResetTimeCode failed: ", *c_.logger, [this] { changeNotice(); });
  return Answer(done);
}

zel::Reply TimeCode::CaptureTime(const zel::IMessage&) {
  std::string captured;
  {
    std::lock_guard op(opMu_);
    model::TimeCodeInfo info = Info();
    if (info.TimeCodeTime.CurrentTime.empty()) {
      // Answered with a text: a failure without one reads as success.
      return zel::ReplyError(zel::Error("there is no current time to capture"));
    }
    info.CaptureTime = info.TimeCodeTime.CurrentTime;
    captured = info.CaptureTime;
    if (zel::Error err = commit(info, "CaptureTime update timeCodeInfo failed: ")) {
      return zel::ReplyError(err);
    }
  }
  return zel::ReplyOk(captured);
}

// ---- Events -------------------------------------------------------------------------

zel::Reply TimeCode::HandleMCUReportTimeCode(const zel::IMessage& msg) {
  const auto* frame = zel::AnyCast<protocol::udp::Frame>(msg.GetData());
  if (frame == nullptr || frame->RequestBody.empty()) {
    zel::Error err("assert zel message to udp.Frame failed");
    c_.logger->Error("%v", err);
    return zel::ReplyError(err);
  }
  model::MCUReportTime report;
  if (zel::Error err = protocol::udp::DecodeUserData(frame->RequestBody.front().Data, report)) {
    zel::Error e = zel::Errorf("udp Decode user data failed,err: %s", err.Text());
    c_.logger->Error("%v", e);
    return zel::ReplyError(e);
  }
  bool testing = false;
  {
    std::lock_guard lock(recordMu_);
    testing = timecodeTestState_;
  }
  if (testing && report.InputType != kGenerator) {
    sendEvent(api::EventTimeCodeTestResult,
              zel::Any(int64_t{report.InputSourceStatus != kNoSignal ? 1 : 0}));
    return zel::ReplyOk();
  }
  bool notice = false;
  zel::Error failed;
  {
    std::lock_guard op(opMu_);
    model::TimeCodeInfo info = Info();
    // An input type that is no source the MCU can be set to would leave the
    // record unusable (play then sends nothing, and every record sent is
    // refused): the stored source stays.
    if (report.InputType <= kLoopBackTest) {
      info.SelectedSource = report.InputType;
      badInputType_ = -1;
    } else if (badInputType_ != report.InputType) {
      badInputType_ = report.InputType;
      c_.logger->Warn("time report with the input type %d, not a time code source: the source %d is kept",
                      report.InputType, info.SelectedSource);
    }
    info.TimeCodeTime.SourceStatus = report.InputSourceStatus;
    if (report.InputSourceStatus != kNoSignal) {
      info.TimeCodeTime.CurrentTime =
          zel::Format("%02d:%02d:%02d:%02d", report.Hour, report.Min, report.Sec, report.Frame);
    }
    {
      std::lock_guard lock(recordMu_);
      timeCodeInfo_ = info;
    }
    if (zel::Error err = mvr::Push(c_.pusher, api::TagTimeCodeTime, zel::json::ToValue(info.TimeCodeTime))) {
      c_.logger->Error("push time code time failed, err: %v", err);
    }
    if (SameTime(info.TimeCodeTime.CurrentTime, info.TimeCodeStartEndTime.EndTime) &&
        info.State != kPause) {
      info.State = kPause;
      (void)commit(info, "HandleMCUReportTimeCode update timeCodeInfo failed: ");
      notice = true;
    }
    if (info.TimeCodeMemoryAttribute.IsKeepOutput == 1 && info.SelectedSource != kGenerator &&
        report.InputSourceStatus == kNoSignal) {
      model::TimeCodeInfo prepared = info;
      keepOutputSwitch(prepared, true);
      model::TimeCodeInfo sent = prepared;
      prepared.TimeCodeStartEndTime.StartTime = info.TimeCodeStartEndTime.StartTime;
      if (zel::Error err = setParam(sent, true, true, true)) {
        c_.logger->Error("HandleMCUReportTimeCode SetTimeCodeParam failed: %v", err);
        failed = err;
      } else {
        (void)commit(prepared, "HandleMCUReportTimeCode update timeCodeInfo failed: ");
        notice = true;
      }
    }
  }
  if (notice) changeNotice();
  if (failed) return zel::ReplyError(failed);
  return zel::ReplyOk();
}

zel::Reply TimeCode::TimecodeInterfaceTest(const zel::IMessage& msg) {
  const int64_t* action = IntData(msg);
  if (action == nullptr) return zel::ReplyError(zel::Error("assert message data to int failed"));
  std::lock_guard op(opMu_);
  if (*action == 1) {
    {
      std::lock_guard lock(recordMu_);
      timecodeTestState_ = true;
    }
    model::TimeCodeInfo empty;
    empty.SelectedSource = kGenerator;
    empty.Output = kDefaultOutput;
    if (zel::Error err = setParam(empty, true, true, true)) {
      c_.logger->Error("pause SetTimeCodeParam failed: %v", err);
      return zel::ReplyError(err);
    }
    empty.SelectedSource = kLoopBackTest;
    if (zel::Error err = setParam(empty, false, true, false)) {
      c_.logger->Error("setStartEndTime SetTimeCodeParam failed: %v", err);
      return zel::ReplyError(err);
    }
    return zel::ReplyOk();
  }
  {
    std::lock_guard lock(recordMu_);
    timecodeTestState_ = false;
  }
  if (zel::Error err = setParam(Info(), true, true, true)) {
    c_.logger->Error("setStartEndTime SetTimeCodeParam failed: %v", err);
    return zel::ReplyError(err);
  }
  return zel::ReplyOk();
}

}  // namespace corvane::servicehandler::trellum::smartscreen
