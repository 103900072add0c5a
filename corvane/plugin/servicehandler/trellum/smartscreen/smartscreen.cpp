#include "corvane/plugin/servicehandler/trellum/smartscreen/smartscreen.h"

#include "corvane/plugin/servicehandler/trellum/mvr/report.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::smartscreen {
namespace {

namespace tag = datacenter::api::tag;
constexpr int64_t kSmartScreenWindow = model::SmartScreenIndex;  // window 3
constexpr int64_t kNoPutSource = -1;

// The smallest enabled input above `current`, or the lowest (-1 with none).
int64_t AboveOrLowest(int64_t current, const std::vector<int64_t>& enabled) {
  if (enabled.empty()) return kNoPutSource;
  for (int64_t e : enabled) {
    if (e > current) return e;
  }
  return enabled.front();
}

bool Contains(const std::vector<int64_t>& list, int64_t v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

// ---- Component -------------------------------------------------------------------

Manager::Manager() = default;
Manager::~Manager() {
  if (timeCode_) timeCode_->StopSaver();
}

zel::Error Manager::OnInit(const std::string& initParm) {
  if (initParm.empty()) return {};
  return zel::json::Unmarshal(initParm, common_.config);
}

zel::Error Manager::OnReady() {
  if (!logger_) logger_ = zel::GetDefaultLogger();
  if (!logger_) return zel::Error("no default logger");
  common_.logger = logger_.get();
  common_.dataCenter = DataCenter.get();
  common_.pusher = Pusher.get();
  common_.mcu = Mcu.get();
  common_.fpga = Fpga.get();
  common_.exception = Exception.get();
  common_.eventdispatcher = Eventdispatcher.get();
  common_.MVR = MVR.get();
  common_.source = ObjName().empty() ? std::string(api::ObjectName) : ObjName();
  if (!picture_) picture_ = std::make_unique<Pictures>(common_);
  if (!putSource_) putSource_ = std::make_unique<PutSource>(common_);
  if (!timeCode_) timeCode_ = std::make_unique<TimeCode>(common_);

  auto window = [this](zel::Reply (PutSource::*h)(const zel::IMessage&)) {
    return [this, h](const zel::IMessage& m) { return ((*putSource_).*h)(m); };
  };
  auto picture = [this](zel::Reply (Pictures::*h)(const zel::IMessage&)) {
    return [this, h](const zel::IMessage& m) { return ((*picture_).*h)(m); };
  };
  auto time = [this](zel::Reply (TimeCode::*h)(const zel::IMessage&)) {
    return [this, h](const zel::IMessage& m) { return ((*timeCode_).*h)(m); };
  };
  HandleCommand(api::CommandPutSource, window(&PutSource::putSource));
  HandleCommand(api::CommandSetSourceLayout, window(&PutSource::setSourceLayout));
  HandleCommand(api::CommandGetStaticPictureInfo, picture(&Pictures::getStaticPictureInfo));
  HandleCommand(api::CommandUploadStaticPicture, picture(&Pictures::uploadStaticPicture));
  HandleCommand(api::CommandDelStaticPicture, picture(&Pictures::delStaticPicture));
  HandleCommand(api::CommandSetStaticPictureOrder, picture(&Pictures::setStaticPictureOrder));
  HandleCommand(api::CommandSetStaticPicturePollingSetting,
                picture(&Pictures::setStaticPicturePollingSetting));
  HandleCommand(api::CommandCutStaticPicture, picture(&Pictures::cutStaticPicture));
  HandleCommand(api::CommandGetTimeCodeSetting, time(&TimeCode::getTimeCodeSetting));
  HandleCommand(api::CommandSetTimeCodePlayState, time(&TimeCode::SetTimeCodePlayState));
  HandleCommand(api::CommandSetTimeCodeSource, time(&TimeCode::SetTimeCodeSource));
  HandleCommand(api::CommandSetTimeCodeMemoryAttribute, time(&TimeCode::SetTimeCodeMemoryAttribute));
  HandleCommand(api::CommandSetTimeCodeFPS, time(&TimeCode::SetTimeCodeFPS));
  HandleCommand(api::CommandSetTimeCodeStartEndTime, time(&TimeCode::SetTimeCodeStartEndTime));
  HandleCommand(api::CommandCaptureTime, time(&TimeCode::CaptureTime));
  HandleCommand(api::CommandResetTimeCode, time(&TimeCode::ResetTimeCode));
  HandleEvent(api::EventTimeCodeReport, time(&TimeCode::HandleMCUReportTimeCode));
  HandleEvent(api::EventSourceTiming, window(&PutSource::handleSourceTimingChange));
  HandleEvent(api::EventTimeCodeInterfaceTest, time(&TimeCode::TimecodeInterfaceTest));
  return {};
}

zel::Error Manager::OnRun() {
  picture_->Start();
  timeCode_->Start();
  putSource_->pushInputList();
  return {};
}

zel::Error Manager::OnStop() {
  logger_->Info("in smartscreen system stop , will close fpga layer and save time code db  ");
  // Each step runs whatever the one before gave.
  if (auto osd = Fpga->SetFPGASmartScreenOsd(0); !osd.ok()) {
    logger_->Error("%v", zel::Errorf("set fpga smart screen osd failed, err: %w", osd.error()));
  }
  for (int64_t window : {int64_t{0}, kSmartScreenWindow}) {
    if (zel::Error err = Mcu->CloseMCUScreenSource(window)) {
      logger_->Error("%v", zel::Errorf("close mcu screen source failed, err: %w", err));
    }
  }
  if (auto saved = DataCenter->SetData(tag::DataCenterSmartScreenTimeCode, zel::Any(timeCode_->Info()));
      !saved.ok()) {
    logger_->Error("%v",
                   zel::Errorf("set data center smart screen time code failed, err: %w", saved.error()));
  }
  return {};
}

// The time-code saver runs for the life of the program, past a stop that
// leaves it running.
zel::Error Manager::OnShutdown() {
  if (timeCode_) timeCode_->StopSaver();
  return {};
}

model::TimeCodeInfo Manager::GetTimeCodeSetting() { return timeCode_->Info(); }
zel::Error Manager::PutNextTimeCodeFPS() { return timeCode_->PutNextTimeCodeFPS(); }
zel::Error Manager::PutNextTimeCodeSource() { return timeCode_->PutNextTimeCodeSource(); }
zel::Error Manager::PutTimeCodeState() { return timeCode_->PutTimeCodeState(); }
zel::Error Manager::ResetTimeCodeToStartTime() { return timeCode_->ResetTimeCodeToStartTime(); }

// ---- Input window ----------------------------------------------------------------

int64_t PutSource::Selected() const {
  std::lock_guard lock(mu_);
  return selectSource_;
}

zel::Error PutSource::openWindow(int64_t input) {
  c_.logger->Info("openWindow sourceId %v", input);
  c_.logger->Info("openWindow layerInfo is %v", layerInfo_);
  if (zel::Error err = c_.mcu->SetMcuScreenSource(kSmartScreenWindow, input, layerInfo_)) {
    c_.logger->Error("openWindow SetMcuSmartScreenSource err :%v", err);
    // The window did not open: no input is shown, so that the next report
    // opens it again instead of finding it "equal".
    selectSource_ = kNoPutSource;
    return err;
  }
  selectSource_ = input;
  auto osd = c_.fpga->SetFPGASmartScreenOsd(1);
  return osd.error();
}

zel::Error PutSource::closeWindowAndOSD() {
  if (zel::Error err = c_.mcu->CloseMCUScreenSource(kSmartScreenWindow)) return err;
  return c_.fpga->SetFPGASmartScreenOsd(0).error();
}

void PutSource::pushInputList() {
  mvr::api::MVRStates states = c_.MVR->GetMVRStates();
  std::lock_guard lock(mu_);
  pushInputList(states);
}

void PutSource::pushInputList(const mvr::api::MVRStates& states) {
  zel::List<model::Source> list;
  for (int64_t i = 0; i < 3; ++i) {
    list.push_back(model::Source{i, states[static_cast<size_t>(i)], selectSource_ == i ? 1 : 0});
  }
  if (zel::Error err = mvr::Push(c_.pusher, api::TagInputList, zel::json::ToValue(list))) {
    c_.logger->Error("push smart screen sources failed, err: %v", err);
  }
}

zel::Error PutSource::openLayout() {
  const mvr::api::MVRStates states = c_.MVR->GetMVRStates();
  const std::vector<int64_t> enabled = c_.MVR->GetEnableSources(states);
  c_.logger->Info("openLayout availableSources is %v", enabled);
  c_.logger->Info("openLayout selectSource is %v", selectSource_);
  if (enabled.empty()) {
    selectSource_ = kNoPutSource;
    return {};
  }
  const int64_t input = Contains(enabled, selectSource_) ? selectSource_ : enabled.front();
  if (zel::Error err = openWindow(input)) return zel::Errorf("openLayout openWindow err :%+v", err);
  return {};
}

zel::Reply PutSource::setSourceLayout(const zel::IMessage& msg) {
  const auto* layer = zel::AnyCast<model::LayerParam>(msg.GetData());
  if (layer == nullptr) {
    zel::Error err("setSourceLayout assert  message.GetData().(model.LayerParam) err");
    c_.logger->Error("%v", err);
    return zel::ReplyError(err);
  }
  std::lock_guard lock(mu_);
  c_.logger->Info("setSourceLayout layerInfo is %v", zel::json::Marshal(*layer));
  layerInfo_ = *layer;
  enableLayout_ = layer->Enable;
  zel::Error err;
  if (layer->Enable == model::OpenScreenLayout) {
    err = openLayout();
    pushInputList(c_.MVR->GetMVRStates());
  } else {
    err = closeWindowAndOSD();
  }
  if (err) return zel::ReplyError(err);
  return zel::ReplyOk();
}

zel::Reply PutSource::putSource(const zel::IMessage& msg) {
  const auto* slide = zel::AnyCast<model::Slide>(msg.GetData());
  if (slide == nullptr) {
    zel::Error err("putSource assert  message.GetData().(model.Slide) err");
    c_.logger->Error("%v", err);
    return zel::ReplyError(err);
  }
  const mvr::api::MVRStates states = c_.MVR->GetMVRStates();
  const std::vector<int64_t> enabled = c_.MVR->GetEnableSources(states);
  std::lock_guard lock(mu_);
  int64_t next = kNoPutSource;
  if (enabled.size() == 1) {
    next = enabled.front();
  } else if (!enabled.empty()) {
    auto it = std::find(enabled.begin(), enabled.end(), selectSource_);
    if (it == enabled.end()) {
      next = enabled.front();
    } else {
      const size_t i = static_cast<size_t>(it - enabled.begin());
      const size_t n = enabled.size();
      next = slide->SlidingDirection == 2 ? enabled[(i + n - 1) % n] : enabled[(i + 1) % n];
    }
  }
  c_.logger->Info("putSource putSourceID is %v,curSourceID is %+v,sources is %+v", next,
                  selectSource_, states);
  if (next == kNoPutSource) {
    selectSource_ = kNoPutSource;
    if (zel::Error err = closeWindowAndOSD()) {
      c_.logger->Error("PutSource closeWindowAndOSD err :%v", err);
      return zel::ReplyError(err);
    }
    return zel::ReplyOk(int64_t{kNoPutSource});
  }
  if (zel::Error err = openWindow(next)) {
    c_.logger->Error("PutSource openWindow err :%v", err);
    return zel::ReplyError(err);
  }
  return zel::ReplyOk(next);
}

zel::Reply PutSource::handleSourceTimingChange(const zel::IMessage& msg) {
  auto timing = mvr::TimingOfReport(msg, *c_.logger);
  if (!timing.ok()) return zel::NoReply(timing.error());
  // The MVR service may or may not have taken this report yet: its states
  // with the reported input replaced.
  mvr::api::MVRStates states = c_.MVR->GetMVRStates();
  states[timing->InterfaceID] = timing->GetSignalState();
  std::lock_guard lock(mu_);
  c_.logger->Info("in putSource handleSourceTimingChange mvrStates is %+v,p.enableLayout is %+v",
                  states, enableLayout_);
  pushInputList(states);
  const std::vector<int64_t> enabled = mvr::api::EnableSources(states);
  if (enabled.empty()) {
    c_.logger->Info("handleSourceTimingChange all sources is empty, will close window and osd");
    (void)closeWindowAndOSD();
    selectSource_ = kNoPutSource;
    return zel::NoReply();
  }
  if (enableLayout_ == 0) {
    c_.logger->Info("handleSourceTimingChange choice video screen layout is disable");
    return zel::NoReply();
  }
  const int64_t next = Contains(enabled, selectSource_) ? selectSource_ : AboveOrLowest(selectSource_, enabled);
  c_.logger->Info("in wisdom ,timing change ,putSourceID is %+v,selectSource is %+v,mvrStates is %+v",
                  next, selectSource_, states);
  if (next == selectSource_) {
    c_.logger->Info("handleSourceTimingChange putSourceID is equal selectSource,not open window ");
    return zel::NoReply();
  }
  if (zel::Error err = openWindow(next)) {
    c_.logger->Error("handleSourceTimingChange openWindow err :%v", err);
    return zel::NoReply(err);
  }
  return zel::NoReply();
}

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Manager>(); }

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::servicehandler::trellum::smartscreen
