// The firmware-distribution component "go.corvane.protocolhandler.http.upgrade.upgrade"
// (type Upgrade).
#pragma once

#include <tuple>

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/protocolhandler/http/route/route.h"
#include "zel/list.h"
#include "zel/record.h"

namespace corvane::protocolhandler::http::upgrade::upgrade {

struct ReqBody {
  std::string File;
  zel::List<std::string> DeviceList;
  std::string Config;
  static constexpr std::string_view TypeName = "upgrade.reqBody";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("File", &ReqBody::File, "file"),
                      zel::Field("DeviceList", &ReqBody::DeviceList, "deviceList"),
                      zel::Field("Config", &ReqBody::Config, "config")};
  }
};

struct ConfigObj {
  std::string SN;
  std::string Config;
  bool operator==(const ConfigObj&) const = default;
  static constexpr std::string_view TypeName = "upgrade.configObj";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("SN", &ConfigObj::SN, "sn"), zel::Field("Config", &ConfigObj::Config, "config")};
  }
};

struct SubcardReqBody {
  std::string File;
  zel::List<ConfigObj> DeviceConfigList;
  static constexpr std::string_view TypeName = "upgrade.subcardReqBody";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("File", &SubcardReqBody::File, "file"),
                      zel::Field("DeviceConfigList", &SubcardReqBody::DeviceConfigList, "deviceConfigList")};
  }
};

class Upgrade final : public corvane::protocolhandler::http::route::RouteComponent {
 public:
  zel::Inject<corvane::datacenter::api::DataCenter> Datacenter{this, "datacenter"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};

  Upgrade();

 protected:
  zel::Error Routes() override;

 private:
  // Starts one task per (serial number, configuration); answers at once.
  zel::Error Distribute(platform::web::Ctx& c, const std::string& file,
                        const std::vector<std::pair<std::string, std::string>>& jobs, const char* failureData);
};

// "go.corvane.protocolhandler.http.upgrade.upgrade" 1.0.0; a new object per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::protocolhandler::http::upgrade::upgrade
