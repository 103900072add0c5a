// The data-access objects of the user database, one per package, in the
// order of the user-data store's chain. Each takes the current master handle
// from the access object at every operation.
#pragma once

#include <memory>

#include "corvane/plugin/datacenter/manager/internal/userdata/dboperator/dao.h"

namespace corvane::datacenter::manager::internal::userdata::dboperator {

using HandlePtr = std::unique_ptr<sqlitedb::IUserDataHandle>;

// 10012 lights, 10013 light initialisation.
HandlePtr NewLayerDao(Access access, zel::LoggerPtr logger);
// 10018 cameras, 10019 camera presets. `cipher` keeps the passwords at rest.
class PasswordCipher;
HandlePtr NewPtzDao(Access access, zel::LoggerPtr logger, std::shared_ptr<PasswordCipher> cipher);
// 10015 Ethernet mode.
HandlePtr NewEthernetDao(Access access, zel::LoggerPtr logger);
// 10016 key bindings, 10025 media-program bindings, 10026 take layer,
// 10027 bar calibration.
HandlePtr NewKeyManagerDao(Access access, zel::LoggerPtr logger);
// 10008 smart-screen sources.
HandlePtr NewSourceDao(Access access, zel::LoggerPtr logger);
// 10009 key skin.
HandlePtr NewSkinDao(Access access, zel::LoggerPtr logger);
// 10010 picture polling setting, 10011 static pictures.
HandlePtr NewStaticPictureDao(Access access, zel::LoggerPtr logger);
// 10014 time zone and hour mode.
HandlePtr NewTimezoneDao(Access access, zel::LoggerPtr logger);
// 10017 time code.
HandlePtr NewTimeCodeDao(Access access, zel::LoggerPtr logger);
// 10021 media servers, 10022 programs, 10023 KVM presets, 10024 KVM screens.
HandlePtr NewMediaDao(Access access, zel::LoggerPtr logger);

}  // namespace corvane::datacenter::manager::internal::userdata::dboperator
