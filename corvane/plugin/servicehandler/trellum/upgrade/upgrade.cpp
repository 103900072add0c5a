#include "corvane/plugin/servicehandler/trellum/upgrade/upgrade.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/common/util/cryption/cryption.h"
#include "corvane/common/util/fileutil/fileutil.h"
#include "corvane/common/util/serialport/serialport.h"
#include "corvane/plugin/servicehandler/trellum/upgrade/internal/package.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::upgrade {
namespace {

namespace fs = std::filesystem;
namespace model = protocol::model;
namespace tag = datacenter::api::tag;
using namespace std::chrono_literals;

constexpr int kFPGAUpgradeMaxFailNum = 3;
constexpr int kSerialCheckTries = 10;
constexpr size_t kMainMcuHeadLength = 256;  // not given to the flashing tool
constexpr int64_t kFileRates = 80;          // the share of the rate the files take

// The base name of a path (trailing separators dropped).
std::string BaseName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Each byte as one character (its code point), zero bytes left out.
std::string ReserveText(const std::array<uint8_t, 80>& reserve) {
  std::string out;
  for (uint8_t b : reserve) {
    if (b == 0) continue;
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

bool Contains(const std::string& name, std::string_view marker) {
  return name.find(marker) != std::string::npos;
}

constexpr std::string_view kMarkerFPGA = "MAIN_FPGA";
constexpr std::string_view kMarkerMidi = "MIDI_MCU";
constexpr std::string_view kMarkerTimeCode = "TIMECODE_MCU";
constexpr std::string_view kMarkerMainMcu = "MAIN_MCU";

// The texts of one MCU image step.
struct McuStepTexts {
  std::string_view start, err, failed, success;
};
constexpr McuStepTexts kMidiTexts{"upgrade MIDI MCU start! version: %s", "upgrade MIDI MCU err:%v",
                                  "upgrade MIDI MCU failed!",
                                  "upgrade MIDI MCU success! version: %s"};
constexpr McuStepTexts kTimeCodeTexts{
    "upgrade DateTimeReq Code start! version: %s", "upgrade DateTimeReq Code err:%v",
    "upgrade DateTimeReq Code failed!", "upgrade DateTimeReq Code success! version: %s"};

zel::Error WriteWhole(const std::string& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0777);
  auto fail = [&](std::string_view op) {
    std::string reason = std::strerror(errno);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
    return zel::Errorf("%s %s: %s", op, path, reason);
  };
  if (fd < 0) return fail("open");
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      zel::Error err = fail("write");
      ::close(fd);
      return err;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return fail("close");
  return {};
}

}  // namespace

Environment Environment::Default() {
  Environment env;
  env.CheckSerialComConn = [] { return util::serialport::CheckSerialComConn(); };
  env.Decrypt = util::cryption::Decrypt;
  env.Runner = platform::service::NewProcessRunner(std::chrono::minutes(10));
  env.Registry = [] { return platform::registry::Default(); };
  env.Sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return env;
}

// One run of the upgrade, on its own task: the steps from the change
// detection to "upgrade complete!". Every failing step reports and ends it.
class Manager::Run {
 public:
  Run(Manager& m, std::string path) : m_(m), path_(std::move(path)) {}

  void Execute() {
    const std::string versionFile = (fs::path(path_).parent_path() / "version.json").string();
    auto flags = m_.getHWUpgradeDetectInfo(versionFile);
    if (!flags.ok()) return Fail("getHWUpgradeDetectInfo failure " + flags.error().Text());
    changed_ = *flags;
    if (!changed_.Any()) {
      m_.report(model::UpgradeResultComplete, 100,
                "hardware version no change, do not need upgrade");
      return;
    }
    if (zel::Error err = checkSerialCom()) return Fail("checkSerialCom failure " + err.Text());
    m_.postEvent(api::EventUpgradeStart);
    m_.report(model::UpgradeResultDoing, 0, "upgrade start!");

    auto dir = internal::Unzip(path_, [this](const std::string& line) { Log().Error("%s", line); });
    if (!dir.ok()) return Fail("upgrade unzip file failed!");
    packageDir_ = *dir;
    m_.report(model::UpgradeResultDoing, 10, "upgrade unzip image file success!");

    const std::string configPath = (fs::path(packageDir_) / "Config.xml").string();
    auto text = internal::ReadFile(configPath);
    if (!text.ok()) {
      Log().Error("upgrade read config file err:%v", text.error());
      return Fail("upgrade read config file failed!");
    }
    auto cfg = internal::DecodeUpgradeConfig(*text);
    if (!cfg.ok()) {
      Log().Error("upgrade unmarshal config file err:%v", cfg.error());
      return Fail("upgrade unmarshal config file failed!");
    }
    files_ = std::vector<model::UpgradeFileInfo>(cfg->FileInfos.begin(), cfg->FileInfos.end());
    m_.report(model::UpgradeResultDoing, 20, "upgrade read config file success!");

    m_.env_.Sleep(5s);
    const int64_t n = static_cast<int64_t>(files_.size());
    for (size_t i = 0; i < files_.size(); ++i) {
      if (!File(i)) return;
      m_.setRate((kFileRates / n) * static_cast<int64_t>(i + 1));
      m_.reportUpgradeProgress();
    }
    m_.env_.Sleep(1ms);
    m_.report(model::UpgradeResultComplete, 100, "upgrade complete!");
    (void)m_.updateHWVersion(versionFile);
  }

 private:
  zel::ILogger& Log() { return *m_.logger_; }
  void Fail(const std::string& msg) { m_.report(model::UpgradeResultFailed, 0, msg); }
  void Message(const std::string& msg, bool push) {
    m_.setMessage(msg);
    if (push) m_.reportUpgradeProgress();
  }

  // Decrypts file i and flashes it where its name and the change flags say.
  bool File(size_t i) {
    const std::string& name = files_[i].FileName;
    auto input = internal::JoinInside(packageDir_, name);
    zel::Error err = input.ok() ? m_.env_.Decrypt(*input, *input + ".bin") : input.error();
    if (err) {
      Log().Error("decrypt bat file failed, file:%v, err:%v", name, err);
      Fail("decrypt file failed!");
      return false;
    }
    const std::string image = *input + ".bin";
    if (Contains(name, kMarkerFPGA) && changed_.FPGA && !FpgaStep(image, i)) return false;
    if (Contains(name, kMarkerMidi) && changed_.MidiMcu &&
        !McuStep(image, 1, model::UpgradeFileTypeMidiMcu, model::UpgradeFileIndexMidi,
                 kMidiTexts)) {
      return false;
    }
    if (Contains(name, kMarkerTimeCode) && changed_.TimeCodeMcu &&
        !McuStep(image, 2, model::UpgradeFileTypeTimeCode, model::UpgradeFileIndexTimeCode,
                 kTimeCodeTexts)) {
      return false;
    }
    if (Contains(name, kMarkerMainMcu) && changed_.MainMcu && !MainMcuStep(image)) return false;
    return true;
  }

  // Whether the main MCU is flashed in this run at file i or later: its last
  // check then decides whether the FPGA counts as upgraded.
  bool MainMcuStepFollows(size_t i) const {
    if (!changed_.MainMcu) return false;
    for (size_t j = i; j < files_.size(); ++j) {
      if (Contains(files_[j].FileName, kMarkerMainMcu)) return true;
    }
    return false;
  }

  bool FpgaStep(const std::string& image, size_t i) {
    Message(zel::Format("upgrade Main FPGA start! version: %s", FpgaVersion()), true);
    bool confirmed = false;
    for (int attempt = 0; attempt < kFPGAUpgradeMaxFailNum && !confirmed; ++attempt) {
      if (zel::Error err =
              upgradeSubBoard(image, model::UpgradeFileTypeFpga, model::UpgradeFileIndexFpga,
                              model::UpgradeFPGASinglePackageLength)) {
        Log().Error("upgrade Main FPGA err:%v", err);
        continue;
      }
      auto integrity = m_.Mcu->GetFPGAFileAttr();
      if (integrity.ok() && *integrity == 1) {
        confirmed = true;
      } else {
        Log().Error("upgrade Main FPGA err:%v , integrity:%v", integrity.error(), *integrity);
      }
    }
    if (!confirmed) {
      // An image never confirmed is a failed upgrade unless the main MCU's
      // flashing later in this run finds it intact after all.
      if (MainMcuStepFollows(i)) return true;
      Fail("upgrade Main FPGA failed!");
      return false;
    }
    fpgaConfirmed_ = true;
    Message(zel::Format("upgrade Main FPGA success! version: %s", FpgaVersion()), false);
    if (!changed_.MainMcu && !changed_.MidiMcu && !changed_.TimeCodeMcu) {
      if (zel::Error err = m_.Mcu->HWControl(2, 0, model::HWCmdRestart)) {
        Log().Error("HWControl failed, restart MCU failed: %s", err.Text());
        Fail("HWControl failed, restart MCU failed: " + err.Text());
        return false;
      }
    }
    return true;
  }

  bool McuStep(const std::string& image, uint8_t mcu, uint32_t fileType, uint16_t fileIndex,
               const McuStepTexts& texts) {
    Message(zel::Format(texts.start, McuVersion(mcu)), true);
    if (zel::Error err =
            upgradeSubBoard(image, fileType, fileIndex, model::UpgradeMCUSinglePackageLength)) {
      Log().Error(texts.err, err);
      Fail(std::string(texts.failed));
      return false;
    }
    Message(zel::Format(texts.success, McuVersion(mcu)), false);
    return true;
  }

  bool MainMcuStep(const std::string& image) {
    if (zel::Error err = sendUpgradeStateEventToSerial(true)) {
      Fail(err.Text());
      return false;
    }
    m_.report(model::UpgradeResultDoing, 0,
              zel::Format("upgrade Main MCU start! version: %s", McuVersion(0)));
    if (zel::Error err = upgradeMainMcu(image)) {
      Log().Error("upgrade Main MCU err:%v", err);
      Fail("upgrade Main MCU failed!");
      if (zel::Error reopen = sendUpgradeStateEventToSerial(false)) Fail(reopen.Text());
      return false;
    }
    Message("upgrade Main MCU reboot", true);
    m_.env_.Sleep(30s);  // waitUntilSerialNormal: the main MCU restarts
    if (zel::Error err = sendUpgradeStateEventToSerial(false)) {
      Fail(err.Text());
      return false;
    }
    Message(zel::Format("upgrade Main MCU success! version: %s", McuVersion(0)), false);
    auto integrity = m_.Mcu->GetFPGAFileAttr();
    if (integrity.ok() && *integrity == 1) fpgaConfirmed_ = true;
    if (!fpgaConfirmed_) {
      Fail("upgrade Main FPGA failed!");
      return false;
    }
    return true;
  }

  // Announces the image to the main MCU and sends it in numbered packets.
  zel::Error upgradeSubBoard(const std::string& image, uint32_t fileType, uint16_t fileIndex,
                             int64_t packetSize) {
    auto data = internal::ReadFile(image);
    if (!data.ok()) {
      Log().Error("upgrade read file failed, path:%v, err:%v", image, data.error());
      return data.error();
    }
    if (data->size() > std::numeric_limits<uint32_t>::max()) {
      // The announcement carries a 32-bit length.
      zel::Error err = zel::Errorf("image %s is too large: %d bytes", image, data->size());
      Log().Error("upgrade read file failed, path:%v, err:%v", image, err);
      return err;
    }
    const model::UpgradeDescribe describe{static_cast<uint32_t>(data->size()), fileType, fileIndex};
    if (zel::Error err = m_.Mcu->SendUpgradeDescribe(describe)) {
      Log().Error("upgrade send describe failed, type:%v, index:%v, err:%v", fileType, fileIndex,
                  err);
      return err;
    }
    const size_t size = static_cast<size_t>(packetSize);
    const size_t count = (data->size() + size - 1) / size;
    for (size_t k = 0; k < count; ++k) {
      model::UpgradeSinglePackage pkg;
      pkg.Index = static_cast<uint32_t>(k);
      const size_t begin = k * size;
      const size_t end = std::min(begin + size, data->size());
      pkg.RAM = zel::Bytes(data->begin() + static_cast<std::ptrdiff_t>(begin),
                           data->begin() + static_cast<std::ptrdiff_t>(end));
      if (zel::Error err = m_.Mcu->SendSinglePackage(std::move(pkg))) {
        zel::Error failed =
            zel::Errorf("send single package failed and end the upgrade, err:%v", err);
        Log().Error("%v", failed);
        return failed;
      }
    }
    return {};
  }

  // Cuts the image's head and has the flashing tool write the rest.
  zel::Error upgradeMainMcu(const std::string& image) {
    auto data = internal::ReadFile(image);
    if (!data.ok()) return zel::Errorf("read file error:%v", data.error());
    if (data->size() < kMainMcuHeadLength) {
      return zel::Errorf("main mcu image %s is shorter than %d bytes", image, kMainMcuHeadLength);
    }
    if (zel::Error err = WriteWhole(image, std::string_view(*data).substr(kMainMcuHeadLength))) {
      return zel::Errorf("upgradeMainMcu---WriteFile---%v", err);
    }
    std::error_code ec;
    const fs::path tool = fs::absolute(m_.env_.FlashTool, ec);
    if (ec) {
      zel::Error err(ec.message());
      Log().Error("upgradeMainMcu---Abs---%v", err);
      return err;
    }
    platform::service::CommandResult run =
        m_.env_.Runner->Run({tool.lexically_normal().string(), image});
    Log().Info("isp.exe output is:\r\n%v", run.output);
    if (run.error) {
      Log().Error("upgradeMainMcu---CombinedOutput---%v", run.error);
      return run.error;
    }
    return {};
  }

  // Event 1005 to the serial-port component: true releases the COM ports for
  // the flashing tool, false has them probed again. Its error comes back.
  zel::Error sendUpgradeStateEventToSerial(bool upgrading) {
    zel::Error err = m_.EventDispatcher ? zel::Error() : zel::Error("no event dispatcher");
    if (!err) {
      err = m_.EventDispatcher->SendEvent(
          m_.EventDispatcher->AllocEvent(api::EventUpgradeMainMCU, upgrading, m_.Source()),
          zel::AttentionErrorMsg);
    }
    if (!err) return {};
    zel::Error wrapped = zel::Errorf(
        "sendUpgradeStateEventToSerial failed: %s",
        zel::Errorf(
            "SendEvent EventUpgradeMainMCU,upgrade main mcu , failed: %s, isUpgrade state %+v",
            err.Text(), upgrading)
            .Text());
    Log().Error("%v", wrapped);
    return wrapped;
  }

  // The serial connection, with a reset of the MCU and ten more looks.
  zel::Error checkSerialCom() {
    zel::Error err = m_.env_.CheckSerialComConn();
    if (!err) return {};
    Log().Error("upgrade serialport CheckSerialComConn err :%+v", err);
    if (zel::Error reset = m_.Mcu->ResetIC()) return zel::Error("resetIC err: " + reset.Text());
    for (int i = 1; i <= kSerialCheckTries; ++i) {
      m_.env_.Sleep(1s);
      err = m_.env_.CheckSerialComConn();
      if (!err) return {};
      Log().Error("get serial number err:%v, retry %v times", err, i);
    }
    return zel::Error("upgrade reset ic failed");
  }

  std::string FpgaVersion() {
    auto info = m_.FPGA->GetFPGASelfCheckInfo();
    if (!info.ok()) {
      Log().Error("get fpga check info err:%v", info.error());
      return "";
    }
    const auto& v = info->FPGAVersionInfo;
    return zel::Format("V%x.%x.%x.%x S%xT%x %x.%x.%x.%x", v.Version3, v.Version2, v.Version1,
                       v.Version0, v.VersionSprint, v.VersionTest, v.VersionYear, v.VersionMonth,
                       v.VersionDate, v.VersionHour);
  }

  std::string McuVersion(uint8_t index) {
    auto info =
        m_.Mcu->DeviceCheckInfo({.DeviceIndex = index, .SectionType = 1, .SectionIndex = 0});
    if (!info.ok()) {
      Log().Error("get mcu check info err:%v", info.error());
      return "";
    }
    return zel::Format("%v%v%v%v%v%v-%v", info->Year, info->Month, info->Day, info->Hour,
                       info->Minute, info->Second, ReserveText(info->Reserve));
  }

  Manager& m_;
  const std::string path_;
  internal::ChangeFlags changed_;
  std::string packageDir_;
  std::vector<model::UpgradeFileInfo> files_;
  bool fpgaConfirmed_ = false;  // an FPGA image was found intact in this run
};

Manager::Manager() : env_(Environment::Default()) {}

zel::Error Manager::OnReady() {
  if (!logger_) logger_ = zel::GetDefaultLogger();
  if (!logger_) return zel::Errorf("init logger err:%v", "no default logger");
  HandleCommand(api::CommandUpgrade, &Manager::Upgrade);
  HandleCommand(api::CommandGetProgress, &Manager::GetProgress);
  HandleCommand(api::CommandGetVersion, &Manager::GetVersion);
  HandleCommand(api::CommandGetDetectionStatus, &Manager::GetDetectionStatus);
  HandleCommand(api::CommandGetFPGAFileAttr, &Manager::getFPGAFileAttr);
  return {};
}

zel::Reply Manager::SystemMessage(const zel::IMessage& message) {
  if (message.GetCode() == zel::kSystemRun) return zel::NoReply(OnRun());
  return Component::SystemMessage(message);
}

zel::Error Manager::OnRun() {
  const std::string& name = ObjName().empty() ? env_.ObjectName : ObjName();
  if (name.empty()) return zel::Errorf("get objectName err:%v", "the object has no name");
  if (!CommandDispatcher) return {};
  for (uint32_t code : {api::CommandUpgrade, api::CommandGetProgress, api::CommandGetVersion,
                        api::CommandGetDetectionStatus, api::CommandGetFPGAFileAttr}) {
    if (zel::Error err = CommandDispatcher->RegisterHandler(code, name)) {
      return zel::Errorf("register command handler err:%v", err);
    }
  }
  return {};
}

const std::string& Manager::Source() const {
  static const std::string fallback(api::ObjectName);
  return ObjName().empty() ? fallback : ObjName();
}

model::UpgradeRate Manager::Progress() const {
  std::lock_guard lock(progressMu_);
  return upgradeProgress_;
}

// ---- Commands ----

zel::Reply Manager::Upgrade(const zel::IMessage& msg) {
  // The upgrade route hands the request by address; a copy is taken as well.
  const auto* req = zel::AnyCast<model::TrellumUpgradeFilepath>(msg.GetData());
  if (req == nullptr) {
    if (const auto* p = zel::AnyCast<model::TrellumUpgradeFilepath*>(msg.GetData())) req = *p;
  }
  if (req == nullptr) {
    if (const auto* p = zel::AnyCast<const model::TrellumUpgradeFilepath*>(msg.GetData())) req = *p;
  }
  if (req == nullptr) {
    zel::Error err("assert *model.TrellumUpgradeFilepath failed");
    logger_->Error("%v", err);
    return zel::ReplyError(err);
  }
  const std::string path = req->Filepath;
  logger_->Info("in Upgrade path %s", path);
  if (zel::Error err = checkUpgradePackage(path)) {
    logger_->Error("Upgrade checkUpgradePackage failed: %v", err);
    return zel::ReplyError(err);
  }
  // Two runs must never transfer or flash at the same time.
  bool idle = false;
  if (!running_.compare_exchange_strong(idle, true)) {
    zel::Error err("upgrade is already in progress, please wait for it to finish");
    logger_->Error("Upgrade refused: %v", err);
    return zel::ReplyError(err);
  }
  zel::Error started = Exception ? Exception->Start([this, path] {
    struct Done {
      std::atomic<bool>& flag;
      ~Done() { flag.store(false); }
    } done{running_};
    upgrade(path);
  })
                                 : zel::Error("no exception manager");
  if (started) {
    running_.store(false);
    logger_->Error("Upgrade start task failed: %v", started);
    return zel::ReplyError(started);
  }
  return zel::ReplyOk(path);
}

zel::Reply Manager::GetProgress(const zel::IMessage&) { return zel::ReplyOk(Progress()); }

zel::Reply Manager::GetDetectionStatus(const zel::IMessage&) {
  api::DetectionStatus status{1};
  if (zel::Error err = env_.CheckSerialComConn()) {
    logger_->Error("checkSerialComConn err is %v", err);
    status.Status = 0;
  }
  return zel::ReplyOk(status);
}

zel::Reply Manager::GetVersion(const zel::IMessage&) {
  auto list = getCurrentVersions();
  if (!list.ok()) {
    logger_->Error("getCurrentVersions failed: %v", list.error());
    return zel::ReplyError(list.error());
  }
  api::VersionList reply;
  reply.List = zel::List<model::UpgradeVersionInfo>(list->begin(), list->end());
  return zel::ReplyOk(reply);
}

zel::Reply Manager::getFPGAFileAttr(const zel::IMessage&) {
  auto attr = Mcu->GetFPGAFileAttr();
  if (!attr.ok()) {
    logger_->Error("getFPGAFileAttr call hw err ,err =%v", attr.error());
    return zel::ReplyError(attr.error());
  }
  logger_->Info("getFPGAFileAttr fileAttr =%v", *attr);
  return zel::ReplyOk(*attr);
}

// ---- The run ----

zel::Error Manager::checkUpgradePackage(const std::string& path) {
  if (!util::fileutil::IsExist(path)) return zel::Error("upgrade img file not found");
  auto data = DataCenter->GetData(tag::DataCenterFeatureXMLConfig);
  if (!data.ok()) {
    logger_->Error("checkUpgradePackage get FeatureXMLConfig failed: %v", data.error());
    return data.error();
  }
  const auto* feature = zel::AnyCast<protocol::config::FeatureConfig>(*data);
  if (feature != nullptr && !feature->Device.Name.empty() &&
      BaseName(path).find(feature->Device.Name) == std::string::npos) {
    return zel::Error("wrong upgrade package, please check it");
  }
  return {};
}

void Manager::upgrade(const std::string& path) {
  logger_->Info("upgrade start!");
  setUpgradeFlag(true);
  Run(*this, path).Execute();
  setUpgradeFlag(false);
  postEvent(api::EventUpgradeFinished);
}

void Manager::setUpgradeFlag(bool on) {
  auto set = DataCenter->SetData(tag::DataCenterUpgradeFlag, on);
  if (!set.ok()) logger_->Error("set DataCenterUpgradeFlag %v failed: %v", on, set.error());
}

// ---- Progress ----

void Manager::updateUpgradeProgress(int64_t result, int64_t rate, const std::string& msg) {
  if (rate != 0) setRate(rate);
  if (result == model::UpgradeResultFailed) postEvent(api::EventUpgradeFailed, msg);
  std::lock_guard lock(progressMu_);
  upgradeProgress_.Msg = msg;
  upgradeProgress_.Result = result;
}

void Manager::setMessage(const std::string& msg) {
  std::lock_guard lock(progressMu_);
  upgradeProgress_.Msg = msg;
}

void Manager::setRate(int64_t rate) {
  std::lock_guard lock(progressMu_);
  upgradeProgress_.Rate = rate;
}

void Manager::report(int64_t result, int64_t rate, const std::string& msg) {
  updateUpgradeProgress(result, rate, msg);
  reportUpgradeProgress();
}

void Manager::reportUpgradeProgress() {
  const model::UpgradeRate progress = Progress();
  logger_->Info("upgrade hardware process:%+v", progress);
  model::DataChangeWarp message;
  message.Tag = api::TagUpgradeProgress;
  message.Data = zel::json::ToValue(progress);
  auto frame = protocol::uniform::Encode(message);
  zel::Error err = frame.error();
  if (!err) err = Pusher ? Pusher->Broadcast(*frame) : zel::Error("no pusher");
  if (err) logger_->Error("[reportUpgradeProgress] reportUpgradeProgress data err:%v", err);
}

void Manager::postEvent(uint32_t code, zel::Any data) {
  zel::Error err =
      EventDispatcher
          ? EventDispatcher->PostEvent(EventDispatcher->AllocEvent(code, std::move(data), Source()))
          : zel::Error("no event dispatcher");
  if (err) logger_->Error("PostEvent EventUpgradeFinished failed: %s", err);
}

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Manager>(); }

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::servicehandler::trellum::upgrade
