#include "corvane/plugin/datacenter/manager/internal/userdata/userdata.h"

#include <filesystem>

#include "corvane/plugin/datacenter/manager/internal/userdata/dboperator/cipher.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/dboperator/daos.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/sqlitedb/system_helper.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/upgrade.h"
#include "zel/format.h"

namespace corvane::datacenter::manager::internal::userdata {

UserData::UserData(ChangeNotifier notify, zel::LoggerPtr logger,
                   std::shared_ptr<sqlitedb::ISqliteDBApi> access,
                   std::vector<std::unique_ptr<sqlitedb::IUserDataHandle>> handlers)
    : notify_(std::move(notify)),
      logger_(std::move(logger)),
      access_(std::move(access)),
      handlers_(std::move(handlers)) {}

zel::Result<zel::Any> UserData::Get(tag::DataTag t, const api::Keys& keys) {
  logger_->Debug("user_data_operator GetData to db");
  for (auto& h : handlers_) {
    auto handled = h->HandleGetData(t, keys);
    if (handled.claimed) return zel::Result<zel::Any>(std::move(handled.value), handled.error);
  }
  zel::Error err = zel::Errorf("unimplemented data tag %v for %v", tag::Named(t), "GET");
  logger_->Error("%s", err.Text());
  return err;
}

zel::Result<zel::Any> UserData::SetData(tag::DataTag t, const zel::Any& value,
                                        const api::Keys& keys) {
  logger_->Debug("user_data_operator SetData to db");
  for (auto& h : handlers_) {
    auto handled = h->HandleSetData(t, value, keys);
    if (!handled.claimed) continue;
    // Only a change that was made is announced.
    if (!handled.error && notify_) {
      notify_(t, DataCenterChangeMsg{keys, api::DataCenterEventType::Add, value});
    }
    return zel::Result<zel::Any>(std::move(handled.value), handled.error);
  }
  zel::Error err = zel::Errorf("unimplemented data tag %v for %v", tag::Named(t), "SET");
  logger_->Error("%s", err.Text());
  return err;
}

zel::Result<zel::Any> UserData::Set(tag::DataTag t, zel::Any value, const api::Keys& keys) {
  return SetData(t, value, keys);
}

zel::Error UserData::InOneTransaction(const std::function<void()>& fn) {
  if (!access_ || !access_->GetDB()) {
    fn();
    return {};
  }
  zel::Error err = access_->NewTransaction([&](pellum::sql::orm::DB&) {
    fn();
    return zel::Error();
  });
  if (err) logger_->Error("user data transaction failed: %s", err.Text());
  return err;
}

zel::Error UserData::Delete(tag::DataTag t, const api::Keys& keys) {
  logger_->Debug("user_data_operator DeleteData to db");
  for (auto& h : handlers_) {
    auto handled = h->HandleDeleteData(t, keys);
    if (!handled.claimed) continue;
    if (!handled.error && notify_) {
      notify_(t, DataCenterChangeMsg{keys, api::DataCenterEventType::Delete, zel::Any()});
    }
    return handled.error;
  }
  zel::Error err = zel::Errorf("unimplemented data tag %v for %v", tag::Named(t), "DELETE");
  logger_->Error("%s", err.Text());
  return err;
}

std::unique_ptr<UserData> NewUserDataStore(ChangeNotifier notify, UserDataSettings settings) {
  return NewUserDataStore(std::move(notify), std::move(settings), zel::GetDefaultLogger());
}

std::unique_ptr<UserData> NewUserDataStore(ChangeNotifier notify, UserDataSettings settings,
                                           zel::LoggerPtr logger) {
  namespace op = dboperator;
  std::shared_ptr<sqlitedb::ISqliteDBApi> access = sqlitedb::NewSqliteDB(settings.DataBase);
  if (!access) logger->Error("user database could not be opened");

  std::shared_ptr<op::PasswordCipher> cipher;
  if (settings.DataBase.Enable && access) {
    std::string keyFile = settings.PasswordKeyFile;
    if (keyFile.empty()) {
      keyFile =
          (std::filesystem::path(settings.DataBase.Path).parent_path() / "userdata.key").string();
    }
    auto opened = op::PasswordCipher::Open(keyFile);
    if (opened.ok()) {
      cipher = *opened;
    } else {
      logger->Error("camera password key: %s", opened.error().Text());
    }
  }

  std::vector<std::unique_ptr<sqlitedb::IUserDataHandle>> chain;
  chain.push_back(std::make_unique<sqlitedb::SqliteSystemHelper>(access, logger));
  chain.push_back(op::NewLayerDao(access, logger));
  chain.push_back(op::NewPtzDao(access, logger, cipher));
  chain.push_back(op::NewEthernetDao(access, logger));
  chain.push_back(op::NewKeyManagerDao(access, logger));
  chain.push_back(op::NewSourceDao(access, logger));
  chain.push_back(op::NewSkinDao(access, logger));
  chain.push_back(op::NewStaticPictureDao(access, logger));
  chain.push_back(op::NewTimezoneDao(access, logger));
  chain.push_back(op::NewTimeCodeDao(access, logger));
  chain.push_back(op::NewMediaDao(access, logger));

  if (access && access->GetDB()) {
    DBUpgrader upgrader(access, settings.DataBase, settings.ProgramDir, logger);
    if (zel::Error err = upgrader.DBUpgradeCheck()) {
      logger->Error("DBUpgradeCheck failed: %s", err.Text());
    }
  }
  return std::make_unique<UserData>(std::move(notify), std::move(logger), std::move(access),
                                    std::move(chain));
}

}  // namespace corvane::datacenter::manager::internal::userdata
