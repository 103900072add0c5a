#include "corvane/plugin/datacenter/manager/datacenter.h"

#include <utility>

#include "corvane/common/protocol/model/camera.h"
#include "corvane/common/protocol/model/device.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/common/util/fileutil/fileutil.h"
#include "corvane/plugin/datacenter/api/values.h"
#include "zel/object_manager.h"

#if defined(CORVANE_HAVE_USERDATA)
#include "corvane/plugin/datacenter/manager/internal/userdata/userdata.h"
#endif

namespace corvane::datacenter::manager {
namespace {

constexpr tag::DataTag kUserDataFirst = 10000;
constexpr tag::DataTag kSystemConfigFirst = 20000;

// Stands in for the user database where it is not built in: every call fails.
class UnavailableStore final : public internal::IStore {
 public:
  zel::Result<zel::Any> Get(tag::DataTag t, const api::Keys&) override { return Fail(t); }
  zel::Result<zel::Any> Set(tag::DataTag t, zel::Any, const api::Keys&) override { return Fail(t); }
  zel::Error Delete(tag::DataTag t, const api::Keys&) override { return Fail(t); }

 private:
  static zel::Error Fail(tag::DataTag t) {
    return zel::Errorf("user data store is not available for dataTag %v", tag::Named(t));
  }
};

// The user database as runtime.toml's [DataBase] configures it. Without a
// readable runtime.toml there is nothing to open; start-up then ends anyway
// because it cannot read tag 20001.
std::unique_ptr<internal::IStore> NewUserData(const internal::ChangeNotifier& notify,
                                              internal::sysconfig::SystemConfigStore& config) {
#if defined(CORVANE_HAVE_USERDATA)
  auto cfg = config.Runtime().GetRuntimeCfg();
  if (cfg.ok()) {
    internal::userdata::UserDataSettings settings;
    settings.DataBase = {.Path = cfg->DataBase.Path,
                         .BackUpPath = cfg->DataBase.BackUpPath,
                         .UpgradeScriptDir = cfg->DataBase.UpgradeScriptDir,
                         .Version = cfg->DataBase.Version,
                         .Enable = cfg->DataBase.Enable};
    settings.ProgramDir = corvane::util::fileutil::ProjectPath();
    if (auto store = internal::userdata::NewUserDataStore(notify, std::move(settings))) {
      return store;
    }
  }
#else
  (void)notify;
  (void)config;
#endif
  return std::make_unique<UnavailableStore>();
}

}  // namespace

void RegisterMemoryValueTypes() {
  namespace model = corvane::protocol::model;
  api::RegisterValueType<model::Device>();
  api::RegisterValueType<model::TrellumDataChange>();
  api::RegisterValueType<std::vector<model::MIDIBinding>>();
  api::RegisterValueType<zel::List<model::MIDIBinding>>();
  api::RegisterValueType<std::vector<model::PtzSignalDetail>>();
  api::RegisterValueType<zel::List<model::PtzSignalDetail>>();
}

void BroadcastChange(const std::string& source, tag::DataTag t, api::DataCenterChangeMsg msg) {
  auto message = zel::AllocMessage(zel::kMessageTypeEvent, t, std::move(msg), source);
  (void)zel::LocalBroadcast(message, zel::DeliveryPolicy::Default, std::chrono::milliseconds(0));
}

DataCenterImpl::DataCenterImpl() {
  RegisterMemoryValueTypes();
  notify_ = [this](tag::DataTag t, api::DataCenterChangeMsg msg) {
    BroadcastChange(ObjName(), t, std::move(msg));
  };
  memData_ = std::make_unique<internal::memdata::MemData>(notify_);
  auto config = std::make_unique<internal::sysconfig::SystemConfigStore>();
  userData_ = NewUserData(notify_, *config);
  systemConfig_ = std::move(config);
  systemConfigLogger_ = zel::GetDefaultLogger();
}

DataCenterImpl::DataCenterImpl(std::unique_ptr<internal::IStore> userData,
                               std::unique_ptr<internal::IStore> systemConfig,
                               internal::ChangeNotifier notify)
    : notify_(std::move(notify)),
      memData_(std::make_unique<internal::memdata::MemData>(notify_)),
      systemConfig_(std::move(systemConfig)),
      userData_(std::move(userData)),
      systemConfigLogger_(zel::GetDefaultLogger()) {
  RegisterMemoryValueTypes();
}

zel::LoggerPtr DataCenterImpl::Logger() {
  std::lock_guard lock(mu_);
  return logger_ ? logger_ : zel::GetDefaultLogger();
}

internal::IStore* DataCenterImpl::Route(tag::DataTag t) {
  if (t < kUserDataFirst) return memData_.get();
  if (t < kSystemConfigFirst) return userData_.get();
  if (t < tag::Boundary) return systemConfig_.get();
  return nullptr;
}

zel::Error DataCenterImpl::InvalidTag(tag::DataTag t) {
  zel::Error err = zel::Errorf("invalid dataTag : %v", tag::Named(t));
  Logger()->Error("%s", err.Text());
  return err;
}

zel::Result<zel::Any> DataCenterImpl::GetData(tag::DataTag t, const api::Keys& keys) {
  internal::IStore* store = Route(t);
  if (store == nullptr) return InvalidTag(t);
  return store->Get(t, keys);
}

zel::Result<zel::Any> DataCenterImpl::SetData(tag::DataTag t, zel::Any value, const api::Keys& keys) {
  internal::IStore* store = Route(t);
  if (store == nullptr) return InvalidTag(t);
  return store->Set(t, std::move(value), keys);
}

zel::Error DataCenterImpl::DeleteData(tag::DataTag t, const api::Keys& keys) {
  internal::IStore* store = Route(t);
  if (store == nullptr) return InvalidTag(t);
  if (store == systemConfig_.get()) {
    // The configuration files are never deleted through the data center.
    systemConfigLogger_->Error("non-supported");
    return {};
  }
  return store->Delete(t, keys);
}

zel::Error DataCenterImpl::InOneTransaction(const std::function<void()>& fn) {
  return userData_->InOneTransaction(fn);
}

zel::Reply DataCenterImpl::HandleMessage(const zel::IMessage& message) {
  switch (message.GetType()) {
    case zel::kMessageTypeSystem:
      return SystemMessage(message);
    case zel::kMessageTypeCommand:
      return zel::NoReply(zel::Error("commandMessage code is not defined"));
    default:
      return zel::NoReply(zel::Error("message type is not defined"));
  }
}

zel::Error DataCenterImpl::OnReady() {
  auto name = zel::GetObjectName(this);
  if (!name.ok()) return name.error();
  auto logger = zel::GetLogger(api::ComponentID, *name);
  if (!logger.ok()) return logger.error();
  {
    std::lock_guard lock(mu_);
    logger_ = *logger;
  }
  memData_->SetLogger(*logger);
  return {};
}

std::shared_ptr<DataCenterImpl> Instance() {
  // Never destroyed: other objects may use it until the process ends.
  static auto* one = new std::shared_ptr<DataCenterImpl>(std::make_shared<DataCenterImpl>());
  return *one;
}

}  // namespace corvane::datacenter::manager
